// Animated GIF output of the shown page, for --gif: a short moving picture
// of a run that any browser shows (the README's demo is one).
//
// Each frame is the panel scaled down to 640x360 (each output pixel the
// mean of a 2x2 block of a 1280x720 panel or a 3x3 block of a 1920x1080 one),
// with a colour table of its own: the 255 colours that cover most of the
// frame, every other colour drawn as the nearest of them. The game's picture
// is a few flat colours on a dark field, so that loses little but the edges
// of small text. A pixel that looks as it did in the previous frame is left
// transparent, and only the rectangle around the changed ones is stored:
// with LZW coding that keeps a second of play at 640x360 to some tens of
// kilobytes. The file is written beside its name and renamed when complete
// (safe_file.h), so a failed run leaves no half GIF.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/frontend/safe_file.h"

struct GifFileType;

constexpr int GIF_WIDTH = 640;
constexpr int GIF_HEIGHT = 360;

struct GifOut {
    GifFileType *gif = nullptr;
    std::string path;
    SafeFile out;
    uint32_t every_ms = 0;
    unsigned frames = 0;
    std::vector<uint32_t> shown; // 0x00RRGGBB as the viewer shows it after the last frame
};

// Creates the temporary beside `path`; false with the reason in `error`.
bool gif_open(GifOut *g, const std::string &path, uint32_t every_ms, std::string *error);
// Adds a frame of a panel of `width` x `height` pixels (1280x720 or
// 1920x1080) with lines of `stride` pixels.
bool gif_add_frame(GifOut *g, const uint32_t *page, int stride, int width, int height, std::string *error);
// Finishes the file and renames it into place (`keep` false: removes it).
bool gif_close(GifOut *g, bool keep, std::string *error);
