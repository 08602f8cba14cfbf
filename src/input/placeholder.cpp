// PLACEHOLDER: temporary definitions until the input modules land.
#include <cerrno>

#include "input/controller.h"
#include "input/keys.h"

// Stubs that act as if no input device existed: both open calls fail, reads and polls report
// nothing, and axis_deadzone returns its value unchanged.
int keys_open() { return -1; }
int keys_read() { return KEY_NONE; }
int controller_open(ControllerLink *link) {
    *link = ControllerLink{};
    // Set after the clearing, which leaves 0, a valid descriptor number.
    link->fd = -1;
    link->state = LINK_ERROR;
    link->open_failed = 1;
    link->open_errno = ENOSYS;
    return -1;
}
int controller_poll(ControllerLink *) { return 0; }
int controller_active(const ControllerLink *link) { return link != nullptr && link->state == LINK_ACTIVE; }
void controller_close(ControllerLink *) {}
int axis_deadzone(int value, int) { return value; }
