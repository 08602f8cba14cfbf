// A frame of the main loop timed on one golden scene, the same code in the
// browser (the scene page) and natively (brikfall-web-bench-native): what
// docs/web.md compares. A frame is loop_frame's: controller poll, input,
// game step, draw, pan; the clock the game sees moves 33 ms a frame.
#pragma once

// Opens the overlay (on the panel the backend was given), puts the scene
// `name` (the golden scenes of tests/support/game_scenes.h) into the record:
// 0, or -1 for an unknown scene or an overlay that did not open.
int bench_begin(const char *name);
// One frame; its milliseconds by now_ms.
double bench_frame(double (*now_ms)());
