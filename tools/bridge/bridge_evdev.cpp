// A Linux gamepad through libevdev as a bridge source (see bridge_evdev.h).
#include "tools/bridge/bridge_evdev.h"

#include <dirent.h>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

// Feeds a BridgeInput from an evdev device. bridge_evdev_find picks a path; bridge_evdev_open
// checks the device, loads its axis ranges into the map and copies its present state.
// bridge_evdev_read then drains the queued events through the same bridge_evdev_apply. From a
// successful open until close, the BridgeEvdev owns both the descriptor and the libevdev handle.
// Open starts by resetting the struct without closing anything, so a device still held there has
// to be closed first.
const bool bridge_evdev_available = true;

namespace {

// The ranges hold until a device reports its own. evdev's vertical axes grow downwards, hence the
// inversion: hat up is -1, which scales to -10000 and goes out as 10000.
constexpr BridgeAbsMap ABS_DEFAULTS[BRIDGE_ABS_MAPPED] = {
    {ABS_X, BRIDGE_AXIS_LEFT_X, false, -32768, 32767},
    {ABS_Y, BRIDGE_AXIS_LEFT_Y, true, -32768, 32767},
    {ABS_RX, BRIDGE_AXIS_RIGHT_X, false, -32768, 32767},
    {ABS_RY, BRIDGE_AXIS_RIGHT_Y, true, -32768, 32767},
    {ABS_Z, BRIDGE_AXIS_LEFT_TRIGGER, false, -32768, 32767},
    {ABS_RZ, BRIDGE_AXIS_RIGHT_TRIGGER, false, -32768, 32767},
    {ABS_HAT0X, BRIDGE_AXIS_HAT_X, false, -1, 1},
    {ABS_HAT0Y, BRIDGE_AXIS_HAT_Y, true, -1, 1},
};

struct ButtonMap {
    unsigned code;
    int bit;
};

constexpr ButtonMap GAMEPAD_BUTTONS[] = {
    {BTN_SOUTH, BRIDGE_BTN_A},       {BTN_EAST, BRIDGE_BTN_B},        {BTN_WEST, BRIDGE_BTN_X},
    {BTN_NORTH, BRIDGE_BTN_Y},       {BTN_TL, BRIDGE_BTN_L1},         {BTN_TR, BRIDGE_BTN_R1},
    {BTN_TL2, BRIDGE_BTN_L2},        {BTN_TR2, BRIDGE_BTN_R2},        {BTN_SELECT, BRIDGE_BTN_SELECT},
    {BTN_START, BRIDGE_BTN_START},   {BTN_THUMBL, BRIDGE_BTN_L3},     {BTN_THUMBR, BRIDGE_BTN_R3},
    {BTN_MODE, BRIDGE_BTN_MODE},
};

// An X axis alone is not enough, since touchpads have one too; a gamepad or joystick button must
// be there as well.
bool looks_like_gamepad(libevdev *dev) {
    if (!libevdev_has_event_code(dev, EV_ABS, ABS_X)) return false;
    return libevdev_has_event_code(dev, EV_KEY, BTN_SOUTH) || libevdev_has_event_code(dev, EV_KEY, BTN_TRIGGER) ||
           libevdev_has_event_code(dev, EV_KEY, BTN_THUMB);
}

} // namespace

void bridge_evdev_init(BridgeEvdev *e) {
    e->fd = -1;
    e->dev = nullptr;
    e->path.clear();
    e->name.clear();
    std::copy(std::begin(ABS_DEFAULTS), std::end(ABS_DEFAULTS), e->abs);
}

// The two code ranges do not overlap, but they share bits: BTN_THUMB, the second joystick code,
// gives bit 1, just as BTN_EAST does.
int bridge_evdev_button_bit(unsigned code) {
    for (const ButtonMap &m : GAMEPAD_BUTTONS)
        if (m.code == code) return m.bit;
    // Joysticks number their buttons from BTN_TRIGGER (BTN_JOYSTICK) on.
    if (code >= BTN_JOYSTICK && code < BTN_JOYSTICK + 12) return static_cast<int>(code - BTN_JOYSTICK);
    return -1;
}

void bridge_evdev_apply(const BridgeEvdev *e, unsigned type, unsigned code, int value, BridgeInput *in) {
    if (type == EV_KEY) {
        const int bit = bridge_evdev_button_bit(code);
        if (bit >= 0 && value != 2) bridge_input_button(in, bit, value != 0); // 2 is autorepeat
        return;
    }
    if (type != EV_ABS) return;
    for (const BridgeAbsMap &m : e->abs) {
        if (m.code != code) continue;
        // On an inverted axis with range 0..255, raw 0 scales to -10000 and is stored as 10000.
        const int v = bridge_scale_axis(value, m.min, m.max);
        bridge_input_axis(in, m.axis, m.invert ? -v : v);
        return;
    }
}

bool bridge_evdev_open(BridgeEvdev *e, const std::string &path, BridgeInput *in, std::string *error) {
    bridge_evdev_init(e);
    // O_NONBLOCK is what lets bridge_evdev_read end with -EAGAIN once the queue is empty; without
    // it the read would wait for the next event.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Saved first, because building the message may change errno before the EACCES test.
        const int err = errno;
        *error = "cannot open " + path + ": " + strerror(err);
        if (err == EACCES) *error += " (is this user in the 'input' group?)";
        return false;
    }
    libevdev *dev = nullptr;
    const int rc = libevdev_new_from_fd(fd, &dev);
    if (rc < 0) {
        *error = path + " is not an input device: " + strerror(-rc);
        close(fd);
        return false;
    }
    if (!looks_like_gamepad(dev)) {
        *error = path + " (" + libevdev_get_name(dev) + ") is not a gamepad or joystick";
        // The message already holds a copy of the name, which is freed here. libevdev_free leaves
        // the descriptor open, so it needs its own close.
        libevdev_free(dev);
        close(fd);
        return false;
    }
    e->fd = fd;
    e->dev = dev;
    e->path = path;
    e->name = libevdev_get_name(dev);

    // Take the ranges, then the state the device is in right now.
    bridge_input_reset(in, in->type);
    // The reset keeps the caller's type but clears this flag, and bridge_encode sends zeros for a
    // controller that is not live.
    in->live = true;
    for (BridgeAbsMap &m : e->abs) {
        const input_absinfo *info = libevdev_get_abs_info(dev, m.code);
        // An axis the device lacks keeps its default range and stays at 0.
        if (info == nullptr) continue;
        m.min = info->minimum;
        m.max = info->maximum;
        // The range must be stored before this call, which scales the value with this same map
        // entry.
        bridge_evdev_apply(e, EV_ABS, m.code, info->value, in);
    }
    // BTN_JOYSTICK is the lowest code that has a bit. A button already held at this point counts
    // as one press, since the reset left it released.
    for (unsigned code = BTN_JOYSTICK; code < KEY_MAX; ++code) {
        if (bridge_evdev_button_bit(code) < 0 || !libevdev_has_event_code(dev, EV_KEY, code)) continue;
        int value = 0;
        if (libevdev_fetch_event_value(dev, EV_KEY, code, &value) && value != 0)
            bridge_input_button(in, bridge_evdev_button_bit(code), true);
    }
    return true;
}

std::string bridge_evdev_find() {
    DIR *d = opendir("/dev/input");
    if (d == nullptr) return "";
    std::vector<std::string> names;
    while (dirent *ent = readdir(d))
        if (strncmp(ent->d_name, "event", 5) == 0) names.push_back(ent->d_name);
    closedir(d);
    // event2 before event10.
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    for (const std::string &n : names) {
        const std::string path = "/dev/input/" + n;
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // Nodes this user may not open are skipped, so missing permissions look the same as no
        // gamepad.
        if (fd < 0) continue;
        libevdev *dev = nullptr;
        const bool pad = libevdev_new_from_fd(fd, &dev) == 0 && looks_like_gamepad(dev);
        if (dev != nullptr) libevdev_free(dev);
        close(fd);
        if (pad) return path;
    }
    return "";
}

bool bridge_evdev_read(BridgeEvdev *e, BridgeInput *in) {
    if (e->dev == nullptr) return false;
    for (;;) {
        input_event ev {};
        int rc = libevdev_next_event(e->dev, LIBEVDEV_READ_FLAG_NORMAL, &ev);
        if (rc == LIBEVDEV_READ_STATUS_SYNC) {
            // Events were dropped: libevdev replays the differences to the
            // device's present state.
            while (rc == LIBEVDEV_READ_STATUS_SYNC) {
                // The first pass carries the SYN_DROPPED marker itself, which is neither a key nor
                // an axis event and so changes nothing.
                bridge_evdev_apply(e, ev.type, ev.code, ev.value, in);
                rc = libevdev_next_event(e->dev, LIBEVDEV_READ_FLAG_SYNC, &ev);
            }
            // In sync mode -EAGAIN only means that the differences are used up, so normal reading
            // goes on.
            continue;
        }
        if (rc == LIBEVDEV_READ_STATUS_SUCCESS) {
            bridge_evdev_apply(e, ev.type, ev.code, ev.value, in);
            continue;
        }
        if (rc == -EAGAIN) return true;
        if (rc == -EINTR) continue;
        // ENODEV and anything else: the device has gone.
        bridge_evdev_close(e);
        // The input keeps its last state here, live flag included; nothing in this function clears
        // it.
        return false;
    }
}

// The resets at the end make a second call do nothing. Path, name and ranges stay as they were.
void bridge_evdev_close(BridgeEvdev *e) {
    if (e->dev != nullptr) libevdev_free(e->dev);
    if (e->fd >= 0) close(e->fd);
    e->dev = nullptr;
    e->fd = -1;
}
