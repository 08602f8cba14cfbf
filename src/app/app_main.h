// Process entry of nrxbrikfall on Linux (the goggles, and the PC's simulator
// and tests): command line, start-up, the main loop, shutdown and the exit
// status.
#pragma once

// The whole program: start-up, main loop, shutdown. Returns the exit status.
int app_main(int argc, const char *const *argv);
