// The goggle keys as the simulator presses them: every source (keyboard,
// script, autoplay) says which key went down or up, and the stand-in ADC
// shows the level of the key pressed last among those still held, as one
// line with one resistor ladder would: 0 mV when none is held.
//
// The level reaches the ADC page only in sim_keys_apply, which the
// simulator calls on the game's thread between its turns: the page is the
// game's memory, read with plain loads, so no other thread writes it.
//
// The line keeps still while the game reads it. A read that finds a key
// waits 9 ms for the line to settle and converts again, and the clock hook
// also runs in that wait; a key changed there would be half in the poll (the
// first conversion without it, the second with it). The simulator does not
// apply changes in that wait: they reach the ADC at the hook after the poll,
// before the next one. So every change is on the line for whole polls, and
// the poll a recording names for it is the first that reads it, which is the
// one before which its replay applies it: the replay plays the same game.
//
// A quick tap counts. The game takes a key only when two polls in a row (40 ms
// apart) read it, so a key pressed and let go between two polls, as a quick
// finger or `xdotool key` does on a PC keyboard, would never be seen. The key
// shown on the ADC is therefore kept down after its release until two of the
// game's polls have read it; a key that another press covers is let go at
// once (the ADC shows only the top one anyway).
#pragma once

constexpr int SIM_KEY_CODES = 8;

// The nominal level of a KeyCode 0..7 in millivolts; 0 for anything else.
int sim_key_millivolts(int code);
// Key down / up (codes outside 0..7 are ignored); any thread. A release of
// the key on top takes effect in sim_keys_apply, once two polls have read it.
void sim_keys_down(int code);
void sim_keys_up(int code);
// Every key up (the window lost the focus, a run starts).
void sim_keys_clear();
// The key the ADC is to show; KEY_NONE (8) when none.
int sim_keys_current();
// Puts the current key's level on the stand-in ADC (the game's thread).
// `polls` is the number of key polls the game has made so far (the main
// loop's count): the releases held back end when two more have been made
// since their key went on the ADC.
void sim_keys_apply(int polls);
// The keys held now (a held-back release still held), oldest first, into
// `out`; returns how many.
int sim_keys_held(int out[SIM_KEY_CODES]);
// The keys as the last sim_keys_apply put them on the ADC (the held list it
// applied, in the same form): what a recording writes.
int sim_keys_applied(int out[SIM_KEY_CODES]);
// Whether the game is inside its key read (sim_key_read.cpp): true in the
// read's settle wait, where the hook must leave the line as it is.
bool sim_keys_read_in_progress();
