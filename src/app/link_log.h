// One log line for each change of the controller link's state, activity or
// controller type.
#pragma once

#include "src/input/controller.h"

struct LinkLog {
    int state;   // LinkState last logged, -1 before the first line
    bool active;
    int type;    // ControllerType last logged while active, -1 otherwise
};

// Nothing logged yet: the first call always writes a line.
void link_log_reset(LinkLog *log);
// Writes "controller: ..." when what the link shows differs from the last line.
void link_log_update(LinkLog *log, const ControllerLink *link, bool active);
