// The controller's log lines (see link_log.h).
#include "src/app/link_log.h"

#include <cstdio>

void link_log_reset(LinkLog *log) {
    log->state = -1;
    log->active = false;
    log->type = -1;
}

void link_log_update(LinkLog *log, const ControllerLink *link, bool active) {
    // An inactive link compares as type -1, so a new type while inactive writes no line.
    const int shown_type = active ? link->type : -1;
    // had_signal is not compared: a change in it alone writes nothing.
    if (link->state == log->state && active == log->active && shown_type == log->type) return;
    log->state = link->state;
    log->active = active;
    log->type = shown_type;
    // Activity goes before state: an active link logs its controller type even when its state is
    // LINK_ERROR.
    if (active)
        fprintf(stderr, "controller: ACTIVE %s\n", link->type == CONTROLLER_GAMEPAD ? "gamepad" : "rc");
    else if (link->state == LINK_ERROR)
        fprintf(stderr, "controller: ERROR\n");
    else if (link->state == LINK_NO_BRIDGE)
        fprintf(stderr, "controller: NO_BRIDGE\n");
    else
        fprintf(stderr, "controller: IDLE%s\n", link->had_signal ? " (signal lost)" : "");
}
