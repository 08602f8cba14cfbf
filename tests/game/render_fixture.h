// Shared pieces of the rendering tests: a page of our own (stride 1920) for
// either panel, the game record put into known scenes, a plain sky, and
// checks that a region of the page shows a given text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "src/display/canvas.h"
#include "src/display/font.h"
#include "src/game/game.h"
#include "src/game/render.h"
#include "tests/support/game_scenes.h"

namespace render_test {

constexpr uint32_t kSky = 0xFF05070Eu;        // the cleared page
constexpr uint32_t kPanel = 0xFF101828u;      // pause and game-over panels
constexpr uint32_t kUntouched = 0xDEADBEEFu;  // what the page holds before a frame

struct RenderPage {
    explicit RenderPage(int panel_lines = 720)
        : panel(panel_lines), mem(1920u * 1080u, kUntouched),
          canvas{mem.data(), 1920, panel_lines == 720 ? 1280 : 1920, panel_lines, panel_lines == 720 ? 1.0 : 1.5} {
        font_init(&font);
    }
    uint32_t at(int x, int y) const { return mem[static_cast<size_t>(y) * 1920u + static_cast<size_t>(x)]; }
    void render(int32_t elapsed_ms) { game_render(&canvas, &font, elapsed_ms); }

    int panel;
    std::vector<uint32_t> mem;
    Canvas canvas;
    Font font;
};

// True when every pixel of the virtual rectangle (at 720, one pixel each) is
// `colour`.
inline ::testing::AssertionResult is_plain(const RenderPage &page, int x, int y, int w, int h, uint32_t colour) {
    for (int py = y; py < y + h; ++py)
        for (int px = x; px < x + w; ++px)
            if (page.at(px, py) != colour)
                return ::testing::AssertionFailure() << "pixel (" << px << ", " << py << ") is 0x" << std::hex
                                                     << page.at(px, py) << ", not 0x" << colour;
    return ::testing::AssertionSuccess();
}

// True when the cells of `text` at (x, y) hold exactly what font_draw_text
// blends over a plain `background` (720 page).
inline ::testing::AssertionResult shows_text(const RenderPage &page, int x, int y, const char *text, int size,
                                             uint32_t colour, uint32_t background) {
    RenderPage expected(720);
    gfx_clear(&expected.canvas, background);
    font_draw_text(&expected.canvas, &expected.font, text, x, y, size, colour);
    const int w = font_text_width(&page.font, text, size);
    const int s = size < 1 ? 0 : size > 4 ? 3 : size - 1;
    const int h = page.font.cell_heights[s];
    for (int py = y; py < y + h; ++py)
        for (int px = x; px < x + w; ++px)
            if (page.at(px, py) != expected.at(px, py))
                return ::testing::AssertionFailure()
                       << "\"" << text << "\" at (" << x << ", " << y << "): pixel (" << px << ", " << py << ") is 0x"
                       << std::hex << page.at(px, py) << ", expected 0x" << expected.at(px, py);
    return ::testing::AssertionSuccess();
}

inline int centred_x(const RenderPage &page, const char *text, int size) {
    return 640 - font_text_width(&page.font, text, size) / 2;
}

} // namespace render_test
