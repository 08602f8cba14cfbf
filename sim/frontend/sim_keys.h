// The goggle keys as the simulator presses them: every source (keyboard,
// script, autoplay) says which key went down or up, and the stand-in ADC
// shows the level of the key pressed last among those still held, as one
// line with one resistor ladder would: 0 mV when none is held.
//
// The level reaches the ADC page only in sim_keys_apply, which the
// simulator calls on the game's thread between its turns: the page is the
// game's memory, read with plain loads, so no other thread writes it.
#pragma once

constexpr int SIM_KEY_CODES = 8;

// The nominal level of a KeyCode 0..7 in millivolts; 0 for anything else.
int sim_key_millivolts(int code);
// Key down / up (codes outside 0..7 are ignored); any thread.
void sim_keys_down(int code);
void sim_keys_up(int code);
// Every key up (the window lost the focus, a run starts).
void sim_keys_clear();
// The key the ADC is to show; KEY_NONE (8) when none.
int sim_keys_current();
// Puts the current key's level on the stand-in ADC (the game's thread).
void sim_keys_apply();
// The keys held now, oldest first, into `out`; returns how many.
int sim_keys_held(int out[SIM_KEY_CODES]);
