// The stand-in clock. Real by default. A test may switch it to a manual clock
// that advances only when the thread that switched it sleeps or when the test
// moves it; sleeps on other threads are real sleeps and move nothing. So 3 s
// holds and 1600 ms pauses run in microseconds.
#pragma once

#include <cstdint>

void standin_clock_manual(bool on, int64_t start_ns = 1000ll * 1000000000ll);
bool standin_clock_is_manual();
void standin_clock_advance_us(uint64_t us);
int64_t standin_clock_now_ns();
// Called on the driving thread after every manual advance (the simulator uses
// it to feed scripted input and to take shots at their times). nullptr: none.
void standin_clock_set_hook(void (*hook)(int64_t now_ns));
// Makes the calling thread the driving thread of the real clock: the hook is
// then called after each of its (real) sleeps as well, so that the
// simulator's window can take frames and input between the game's turns on
// the game's own thread. Switching the manual clock on or off ends it.
void standin_clock_drive_real();
