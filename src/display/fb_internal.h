// The overlay's one layout in numbers, for fb.cpp and the frame bench (which
// builds the framebuffer state without a device).
#pragma once

constexpr unsigned FB_LINE_LENGTH = 7680;    // bytes: 1920 pixels on both panels
constexpr unsigned FB_PAGE_LINES = 1080;     // three pages: the goggles', then the game's two
constexpr unsigned FB_VIRTUAL_HEIGHT = 3 * FB_PAGE_LINES;
constexpr unsigned FB_MIN_SMEM = FB_VIRTUAL_HEIGHT * FB_LINE_LENGTH; // 24883200 bytes
