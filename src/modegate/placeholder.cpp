// PLACEHOLDER: temporary definition until the video-mode gate lands.
#include "modegate/mode_gate.h"

int mode_gate(int) { return 1; }
