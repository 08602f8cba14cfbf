// The one sysfs write below the buzzer operations, for buzzer.cpp and its
// tests; the rest of the product uses buzzer.h only.
#pragma once

// Opens write-only, writes the value's characters (no newline, no NUL) and
// closes; a failed open or write is ignored. Writes nothing once
// buzzer_emergency_off has run.
void pwm_write_attr(const char *path, const char *value);
