// The PWM controller's rules (see pwm_rules.h): the sysfs stores of the
// kernel's PWM core and its pwm_apply_state, over the buzzer driver.
#include "devices/pwm_rules.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Turns a sysfs path into an attribute and a channel, answers opens, and runs writes and reads on
// a PwmrChip that the caller passes in; it keeps no state of its own. A write goes from
// pwmr_write, which checks the channel, to store, which parses the text and either flips the
// exported flag or edits a copy of the channel. apply checks that copy as a whole before it
// replaces the channel, so a refused write leaves the chip as it was. The inner functions return a
// positive errno, which pwmr_write negates.
constexpr const char *CHIP_DIR = "/sys/class/pwm/pwmchip0/";
// Indexed by PwmrAttr, so the order must follow the enum; pwmr_path also relies on the two
// chip-wide names coming before the channel's three.
constexpr const char *ATTR_NAMES[PWMR_ATTRS] = {"export", "unexport", "period", "duty_cycle", "enable"};

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Above every radix in use, so the digit loop stops at any other character, the NUL included.
    return 99;
}

// The store's text: the bytes written up to the first NUL, as sysfs hands
// them over (a copy ended by a NUL).
struct Text {
    const char *p;
    const char *end;
    // Past the end this gives a NUL, so the parser needs no length checks and the caller's buffer
    // needs no terminator.
    char at(size_t i) const { return p + i < end ? p[i] : '\0'; }
    Text from(size_t i) const { return Text{p + i < end ? p + i : end, end}; }
};

// The kernel's _kstrtoull with base 0: the radix from the prefix, the digits,
// one newline, the end. 0 or the errno.
int parse_unsigned(Text s, uint64_t *out) {
    unsigned base = 10;
    if (s.at(0) == '0') {
        const char x = s.at(1);
        // The prefix counts only when a hexadecimal digit follows. A bare "0x" is read as octal:
        // the digit 0, then a stray x, hence EINVAL. "08" fails the same way at the 8.
        base = (x == 'x' || x == 'X') && digit_value(s.at(2)) < 16 ? 16 : 8;
        if (base == 16) s = s.from(2);
    }
    uint64_t value = 0;
    bool overflow = false;
    size_t digits = 0;
    for (; digit_value(s.at(digits)) < static_cast<int>(base); ++digits) {
        const uint64_t d = static_cast<uint64_t>(digit_value(s.at(digits)));
        // Tested before the multiplication, which may then wrap harmlessly. The loop still runs
        // over the remaining digits, and ERANGE wins over any rubbish after them.
        if (value > (UINT64_MAX - d) / base) overflow = true;
        value = value * base + d;
    }
    if (overflow) return ERANGE;
    if (digits == 0) return EINVAL;
    s = s.from(digits);
    // Just one newline is skipped, so "1000\n\n" still has one left and is EINVAL.
    if (s.at(0) == '\n') s = s.from(1);
    if (s.at(0) != '\0') return EINVAL;
    *out = value;
    return 0;
}

// Only one plus is skipped; a minus or a second plus is no digit and ends in EINVAL.
int parse_u64(Text s, uint64_t *out) { return parse_unsigned(s.at(0) == '+' ? s.from(1) : s, out); }

int parse_uint(Text s, uint32_t *out) {
    uint64_t v = 0;
    if (const int error = parse_u64(s, &v)) return error;
    if (v > UINT32_MAX) return ERANGE;
    *out = static_cast<uint32_t>(v);
    return 0;
}

int parse_int(Text s, int32_t *out) {
    uint64_t v = 0;
    int64_t signed_value = 0;
    if (s.at(0) == '-') {
        if (const int error = parse_unsigned(s.from(1), &v)) return error;
        if (v > static_cast<uint64_t>(INT64_MAX) + 1) return ERANGE;
        // The magnitude 2^63 has no positive int64_t, so negating it would overflow; it is mapped
        // to INT64_MIN directly.
        signed_value = v == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(v);
    } else {
        if (const int error = parse_u64(s, &v)) return error;
        if (v > static_cast<uint64_t>(INT64_MAX)) return ERANGE;
        signed_value = static_cast<int64_t>(v);
    }
    if (signed_value < INT32_MIN || signed_value > INT32_MAX) return ERANGE;
    *out = static_cast<int32_t>(signed_value);
    return 0;
}

// pwm_apply_state and the buzzer driver's apply.
int apply(PwmrChannel *ch, const PwmrChannel &want, bool *changed) {
    // This comes before the comparison below, so a fresh channel with period 0 refuses even enable
    // 0, which would change nothing.
    if (want.period_ns == 0 || want.duty_ns > want.period_ns) return EINVAL;
    // An unchanged state succeeds without setting *changed.
    if (want.period_ns == ch->period_ns && want.duty_ns == ch->duty_ns && want.enabled == ch->enabled) return 0;
    if (want.period_ns > UINT32_MAX) return EINVAL;
    *ch = want;
    *changed = true;
    return 0;
}

// For period, duty_cycle and enable the channel must be a valid index, which pwmr_write has
// checked; export and unexport take theirs from the text instead.
int store(PwmrChip *chip, PwmrAttr attr, int channel, Text text, bool *changed) {
    switch (attr) {
    case PWMR_EXPORT:
    case PWMR_UNEXPORT: {
        uint32_t n = 0;
        if (const int error = parse_uint(text, &n)) return error;
        if (n >= PWMR_CHANNELS) return ENODEV;
        PwmrChannel &ch = chip->channel[n];
        if (attr == PWMR_EXPORT) {
            if (ch.exported) return EBUSY;
            ch.exported = true;
        } else {
            if (!ch.exported) return ENODEV;
            // Only the flag goes. Period, duty cycle and enable stay, and a later export finds
            // them again.
            ch.exported = false;
        }
        return 0;
    }
    case PWMR_PERIOD:
    case PWMR_DUTY_CYCLE: {
        uint64_t v = 0;
        if (const int error = parse_u64(text, &v)) return error;
        PwmrChannel want = chip->channel[channel];
        (attr == PWMR_PERIOD ? want.period_ns : want.duty_ns) = v;
        return apply(&chip->channel[channel], want, changed);
    }
    case PWMR_ENABLE: {
        int32_t v = 0;
        if (const int error = parse_int(text, &v)) return error;
        if (v != 0 && v != 1) return EINVAL;
        PwmrChannel want = chip->channel[channel];
        want.enabled = v == 1;
        return apply(&chip->channel[channel], want, changed);
    }
    case PWMR_ATTRS:
        break;
    }
    return EINVAL;
}

} // namespace

bool pwmr_path(const char *path, PwmrAttr *attr, int *channel) {
    const size_t dir = strlen(CHIP_DIR);
    if (path == nullptr || strncmp(path, CHIP_DIR, dir) != 0) return false;
    const char *rest = path + dir;
    for (int a = PWMR_EXPORT; a <= PWMR_UNEXPORT; ++a) {
        if (strcmp(rest, ATTR_NAMES[a]) == 0) {
            *attr = static_cast<PwmrAttr>(a);
            *channel = -1;
            return true;
        }
    }
    // The tests run left to right, so no character is read past the string's NUL. One digit is all
    // that fits: "pwm10/period" has a 0 where the slash must be.
    if (strncmp(rest, "pwm", 3) != 0 || rest[3] < '0' || rest[3] >= '0' + PWMR_CHANNELS || rest[4] != '/') return false;
    for (int a = PWMR_PERIOD; a < PWMR_ATTRS; ++a) {
        if (strcmp(rest + 5, ATTR_NAMES[a]) == 0) {
            *attr = static_cast<PwmrAttr>(a);
            *channel = rest[3] - '0';
            return true;
        }
    }
    return false;
}

const char *pwmr_attr_name(PwmrAttr attr) { return attr >= 0 && attr < PWMR_ATTRS ? ATTR_NAMES[attr] : "?"; }

int pwmr_open(const PwmrChip &chip, int channel, bool for_reading) {
    // A negative channel stands for export and unexport, which exist whatever is exported.
    if (channel >= 0 && (channel >= PWMR_CHANNELS || !chip.channel[channel].exported)) return ENOENT;
    if (channel < 0 && for_reading) return EACCES;
    return 0;
}

long pwmr_write(PwmrChip *chip, PwmrAttr attr, int channel, const char *text, size_t len, bool *changed) {
    bool change = false;
    if (changed != nullptr) *changed = false;
    if (len == 0) return 0;
    if (channel >= PWMR_CHANNELS || (attr >= PWMR_PERIOD && (channel < 0 || !chip->channel[channel].exported)))
        return -ENODEV; // the folder went away under an open file
    // The store sees one page of the text, ended by a NUL.
    const size_t n = len < PWMR_STORE_MAX ? len : PWMR_STORE_MAX;
    if (const int error = store(chip, attr, channel, Text{text, text + n}, &change)) return -error;
    if (changed != nullptr) *changed = change;
    // Counts the bytes handed over, not those the number used: 5000 bytes give 4096, and text
    // after a NUL is counted too.
    return static_cast<long>(n);
}

size_t pwmr_read(const PwmrChip &chip, PwmrAttr attr, int channel, char *out) {
    out[0] = '\0';
    if (channel < 0 || channel >= PWMR_CHANNELS) return 0;
    const PwmrChannel &ch = chip.channel[channel];
    switch (attr) {
    case PWMR_PERIOD:
        // The longest value has 20 digits, so with newline and NUL it takes 22 of the 24 bytes.
        return static_cast<size_t>(snprintf(out, 24, "%llu\n", static_cast<unsigned long long>(ch.period_ns)));
    case PWMR_DUTY_CYCLE:
        return static_cast<size_t>(snprintf(out, 24, "%llu\n", static_cast<unsigned long long>(ch.duty_ns)));
    case PWMR_ENABLE:
        return static_cast<size_t>(snprintf(out, 24, "%d\n", ch.enabled ? 1 : 0));
    default:
        return 0;
    }
}
