// Every sound effect of the game, frequency in Hz and duration in ms, and the
// push onto the sound queue (a full queue drops the tone).
#pragma once

#include <cstddef>

#include "src/sound/sfx_queue.h"

constexpr Tone TONE_LAUNCH = {520, 30};
constexpr Tone TONE_WALL = {240, 16}; // side and top walls, gold bricks
constexpr Tone TONE_PADDLE = {330, 24};
constexpr Tone TONE_BRICK_DAMAGED = {440, 18};
constexpr Tone TONE_BRICK_DESTROYED = {620, 20};
constexpr Tone TONES_LIFE_LOST[] = {{300, 120}, {200, 160}, {140, 220}};
constexpr Tone TONES_GAME_OVER[] = {{500, 130}, {380, 130}, {280, 130}, {180, 260}};
constexpr Tone TONES_LEVEL_CLEAR[] = {{523, 70}, {659, 70}, {784, 70}, {1047, 140}};
constexpr Tone TONE_LASER = {980, 28};
constexpr Tone TONES_EXTRA_LIFE[] = {{880, 60}, {1320, 90}};
constexpr Tone TONES_CAPSULE[] = {{700, 24}, {1050, 24}};

inline void push_tone(const Tone &t) { sfx_push(t.freq_hz, t.duration_ms); }

template <size_t N> void push_tones(const Tone (&tones)[N]) {
    for (const Tone &t : tones) push_tone(t);
}
