// The stand-in clock. Real by default. A test may switch it to a manual clock
// that advances only when the thread that switched it sleeps or when the test
// moves it; sleeps on other threads are real sleeps and move nothing. So 3 s
// holds and 1600 ms pauses run in microseconds.
//
// Clock hooks are called on the driving thread after every manual advance
// (the simulator feeds scripted input and takes shots at their times from
// one, a stand-in applies a change it was asked to make at the next sleep).
// They are a list, not one slot: each owner adds its own and removes its own,
// so no stand-in and no test silently drops another's hook. A hook added
// twice is called once per advance and stays until each owner has removed
// it. The list is fixed at the start of an advance: a hook added or removed
// by a hook takes effect from the next advance on.
#pragma once

#include <cstdint>

using StandinClockHook = void (*)(int64_t now_ns);
constexpr int STANDIN_CLOCK_HOOKS = 8;

void standin_clock_manual(bool on, int64_t start_ns = 1000ll * 1000000000ll);
bool standin_clock_is_manual();
void standin_clock_advance_us(uint64_t us);
int64_t standin_clock_now_ns();
// Adds the hook to the list, after the ones there; false (and a line on
// standard error) when STANDIN_CLOCK_HOOKS different hooks are there already.
bool standin_clock_add_hook(StandinClockHook hook);
// Takes one owner's use of the hook off the list; a hook not there is ignored.
void standin_clock_remove_hook(StandinClockHook hook);
// The hook of whoever drives the clock (the test, the simulator's run), one
// at a time: takes the one this call set before off the list and adds this
// one (nullptr: none), and leaves every other owner's hook where it is.
void standin_clock_set_hook(StandinClockHook hook);
// Empties the list: for standin_reset, once the stand-ins have taken their
// own hooks off with their reset.
void standin_clock_clear_hooks();
// Makes the calling thread the driving thread of the real clock: the hooks are
// then called after each of its (real) sleeps as well, so that the
// simulator's window can take frames and input between the game's turns on
// the game's own thread. Switching the manual clock on or off ends it.
void standin_clock_drive_real();
