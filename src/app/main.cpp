// nrxbrikfall: a brick-breaking game on the goggles' overlay framebuffer.
#include "src/app/app_main.h"

int main(int argc, char **argv) { return app_main(argc, argv); }
