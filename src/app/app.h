// Process entry of nrxbrikfall: command line, start-up order, shutdown and the
// exit status.
#pragma once

// The whole program: start-up, main loop, shutdown. Returns the exit status.
int app_main(int argc, const char *const *argv);
