// brikfall-emu-frame: pages captured from the emulated goggles' panel, on the
// PC: written as PNG files, and compared with what the host draws for the
// same screen.
//
//   brikfall-emu-frame png RAW PANEL OUT.png
//   brikfall-emu-frame title RAW META PANEL HOST.png
//   brikfall-emu-frame serve RAW META PANEL HOST.png
//
// RAW is a captured page: PANEL lines (720 or 1080) of 1920 pixels, each a
// little-endian 0xAARRGGBB word, as the arfb driver copies it at a pan. META
// is the driver's line about it ("done pan=N yoffset=Y t=NS").
//
// `title` draws the title screen on the host as the game draws its frame
// number N (the Nth pan: every frame is flipped once): the star field seeded
// as at start-up and moved N times, the record as at start-up. The prompt
// that blinks every 500 ms depends on the time the game read, which the page
// does not tell, so both phases are drawn and the page must equal one of
// them in every visible pixel. Writes the matching host frame (or the
// closer one, on a mismatch) to HOST.png. Exit status 0 on a match.
//
// `serve` does the same for the serve screen of a new game started from the
// title with the launch key and nothing else pressed: the frame at which the
// game took the key press (and drew its capsule places from the generator
// that also places the stars) is not told by the page either, so every frame
// before the captured one is tried, with both phases of the serve prompt.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/frontend/png_writer.h"
#include "src/display/canvas.h"
#include "src/display/font.h"
#include "src/game/game.h"
#include "src/game/render.h"
#include "src/game/state.h"
#include "src/input/keys.h"

namespace {

constexpr int LINE_PIXELS = 1920;

struct Page {
    int panel = 0;
    int width = 0;
    std::vector<uint32_t> px;
};

bool panel_from(const char *text, Page *page) {
    const int panel = atoi(text);
    if (panel != 720 && panel != 1080) {
        fprintf(stderr, "brikfall-emu-frame: panel %s: 720 or 1080\n", text);
        return false;
    }
    page->panel = panel;
    page->width = panel == 720 ? 1280 : 1920;
    return true;
}

bool load_raw(const char *path, Page *page) {
    FILE *f = fopen(path, "rb");
    if (!f) {
        perror(path);
        return false;
    }
    const size_t words = static_cast<size_t>(page->panel) * LINE_PIXELS;
    page->px.assign(words, 0);
    const size_t got = fread(page->px.data(), 4, words, f);
    fclose(f);
    if (got != words) {
        fprintf(stderr, "brikfall-emu-frame: %s holds %zu pixels, not %d lines of %d\n", path, got, page->panel,
                LINE_PIXELS);
        return false;
    }
    // The file is little-endian words; so is every machine we build for.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pages are little-endian words");
    return true;
}

bool write_png(const char *path, const Page &page) {
    return png_write_page(path, page.px.data(), LINE_PIXELS, page.width, page.panel);
}

// Frame `frame` of a fresh run in which the launch key reached the game at
// frame `key_frame` (0: never) and nothing else happened; the last frame is
// drawn `elapsed_ms` after the start (only the blinking prompts look at it).
Page host_run(const Page &like, long frame, long key_frame, int32_t elapsed_ms) {
    Page page = like;
    page.px.assign(page.px.size(), 0);
    Canvas canvas{page.px.data(), LINE_PIXELS, page.width, page.panel, page.width / 1280.0};
    static Font font;
    font_init(&font);
    game = Game{};
    game.paddle_x = 640.0f;
    srand(1337);
    starfield_init();
    for (long i = 1; i <= frame; ++i) {
        GameInput in{};
        in.held_key = KEY_NONE;
        in.fire_pressed = i == key_frame;
        game_step(&in, 0.033f, static_cast<int32_t>(i * 33));
        game_render(&canvas, &font, i == frame ? elapsed_ms : 0);
    }
    return page;
}

struct Difference {
    long pixels = 0;
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
};

Difference compare(const Page &a, const Page &b) {
    Difference d;
    for (int y = 0; y < a.panel; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const size_t i = static_cast<size_t>(y) * LINE_PIXELS + static_cast<size_t>(x);
            if (a.px[i] == b.px[i]) continue;
            if (d.pixels++ == 0) {
                d.x0 = d.x1 = x;
                d.y0 = d.y1 = y;
            }
            if (x < d.x0) d.x0 = x;
            if (x > d.x1) d.x1 = x;
            if (y > d.y1) d.y1 = y;
        }
    }
    return d;
}

int usage() {
    fprintf(stderr, "Usage: brikfall-emu-frame png RAW PANEL OUT.png\n"
                    "       brikfall-emu-frame title|serve RAW META PANEL HOST.png\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) return usage();
    const std::string cmd = argv[1];
    Page page;
    if (cmd == "png" && argc == 5) {
        if (!panel_from(argv[3], &page) || !load_raw(argv[2], &page)) return 1;
        return write_png(argv[4], page) ? 0 : 1;
    }
    if ((cmd != "title" && cmd != "serve") || argc != 6) return usage();
    if (!panel_from(argv[4], &page) || !load_raw(argv[2], &page)) return 1;
    FILE *m = fopen(argv[3], "r");
    long frame = 0;
    if (!m || fscanf(m, "done pan=%ld", &frame) != 1 || frame < 1) {
        fprintf(stderr, "brikfall-emu-frame: %s does not name the captured pan\n", argv[3]);
        if (m) fclose(m);
        return 1;
    }
    fclose(m);

    // The prompts blink with periods of 500 ms (title) and 400 ms (serve):
    // a time in each phase.
    const int32_t phase_ms[2] = {0, cmd == "title" ? 500 : 400};
    const long first_key = cmd == "title" ? 0 : 1, last_key = cmd == "title" ? 0 : frame;
    Page best;
    Difference best_d;
    long best_key = -1;
    int best_phase = 0;
    for (long key = first_key; key <= last_key && (best_key < 0 || best_d.pixels > 0); ++key) {
        for (int phase = 0; phase < 2; ++phase) {
            Page host = host_run(page, frame, key, phase_ms[phase]);
            const Difference d = compare(page, host);
            if (best_key < 0 || d.pixels < best_d.pixels) {
                best = std::move(host);
                best_d = d;
                best_key = key;
                best_phase = phase;
            }
            if (d.pixels == 0) break;
        }
    }
    if (!write_png(argv[5], best)) return 1;
    char how[96];
    if (cmd == "title")
        snprintf(how, sizeof how, "prompt %s", best_phase ? "shown" : "hidden");
    else
        snprintf(how, sizeof how, "the key taken at frame %ld, prompt %s", best_key, best_phase ? "shown" : "hidden");
    if (best_d.pixels == 0) {
        printf("%s frame %ld at %dx%d: every pixel as the host draws it (%s)\n", cmd.c_str(), frame, page.width,
               page.panel, how);
        return 0;
    }
    printf("%s frame %ld at %dx%d: %ld pixels differ from the host's closest (%s), within x %d..%d, y %d..%d\n",
           cmd.c_str(), frame, page.width, page.panel, best_d.pixels, how, best_d.x0, best_d.x1, best_d.y0,
           best_d.y1);
    return 1;
}
