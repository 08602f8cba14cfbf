// What a frame costs the goggles, counted instead of timed: physical pixels
// stored into the page, physical pixels read back from it, and the virtual
// pixels blended (the floor of the reads). The goggles map the framebuffer
// write-combined, so stores stream out cheaply while every read from the page
// waits for memory; a PC's caches hide that, a count does not.
//
// How: the canvas, the font and the renderer are compiled a second time for
// this program only, with the compiler's address-sanitizer instrumentation in
// its "kernel" form and every check an out-of-line call (bench/CMakeLists.txt),
// so every load and store the optimised code makes calls one of the
// __asan_*_noabort hooks below with its address and width. No runtime is
// linked: the hooks are ours and only count the bytes that fall inside the
// page. The virtual pixels blended are counted by wrappers of
// font_draw_text and font_draw_text_around (the linker's --wrap) that apply
// the font's rule to each text, plus the logo's pixels at or above its
// coverage cut.
//
//   brikfall-counts        prints key=value lines for bench/run.sh
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "assets/assets.h"
#include "bench/bench_scenes.h"

namespace {

constexpr size_t PAGE_STRIDE_WORDS = 1920u * 1080u;
uintptr_t page_begin = 0, page_end = 0;
bool counting = false;
uint64_t stored_bytes = 0, read_bytes = 0, blended = 0;
// Which page pixels were read in the frame, and how many of them more than
// once: a blend reads its block's first pixel once, so a pixel read twice
// is a pixel blended twice (or a read that is no blend's).
uint8_t read_seen[PAGE_STRIDE_WORDS];
uint64_t reread = 0;

inline void note(uintptr_t address, uint64_t size, uint64_t &bytes) {
    if (!counting || address + size <= page_begin || address >= page_end) return;
    // Only the part inside the page (no access of ours straddles its ends).
    const uintptr_t lo = address < page_begin ? page_begin : address;
    const uintptr_t hi = address + size > page_end ? page_end : address + size;
    bytes += hi - lo;
    if (&bytes == &read_bytes)
        for (uintptr_t w = (lo - page_begin) / 4; w < (hi - page_begin + 3) / 4; ++w)
            if (read_seen[w]++ == 1) ++reread;
}

} // namespace

extern "C" {
#define BRIKFALL_COUNT_HOOKS(n)                                                                                        \
    void __asan_load##n##_noabort(uintptr_t a) { note(a, n, read_bytes); }                                             \
    void __asan_store##n##_noabort(uintptr_t a) { note(a, n, stored_bytes); }
BRIKFALL_COUNT_HOOKS(1)
BRIKFALL_COUNT_HOOKS(2)
BRIKFALL_COUNT_HOOKS(4)
BRIKFALL_COUNT_HOOKS(8)
BRIKFALL_COUNT_HOOKS(16)
#undef BRIKFALL_COUNT_HOOKS
void __asan_loadN_noabort(uintptr_t a, uintptr_t n) { note(a, n, read_bytes); }
void __asan_storeN_noabort(uintptr_t a, uintptr_t n) { note(a, n, stored_bytes); }
void __asan_handle_no_return() {}

void __real__Z14font_draw_textPK6CanvasPK4FontPKciiij(const Canvas *, const Font *, const char *, int, int, int,
                                                       uint32_t);
void __real__Z21font_draw_text_aroundPK6CanvasPK4FontPKciiijRK8FontHole(const Canvas *, const Font *, const char *,
                                                                         int, int, int, uint32_t, const FontHole &);
}

namespace {

// The font's rule: every covered glyph pixel inside the virtual page (and
// outside the hole) is one blend; size clamped to 1..4, one cell per byte,
// printable bytes only.
void count_text(const Font *font, const char *text, int x, int y, int size, const FontHole &hole) {
    if (!counting || font == nullptr || text == nullptr) return;
    const int s = size < 1 ? 0 : size > 4 ? 3 : size - 1;
    const int w = font->cell_widths[s], h = font->cell_heights[s];
    int cx = x;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != 0; ++p, cx += w) {
        if (*p < 0x20 || *p >= 0x20 + font->glyph_count) continue;
        const uint8_t *g = font->glyphs + (static_cast<size_t>(s) * font->glyph_count + (*p - 0x20)) *
                                              static_cast<size_t>(font->glyph_bytes);
        for (int r = 0; r < h; ++r)
            for (int j = 0; j < w; ++j) {
                const int px = cx + j, py = y + r;
                const bool holed = px >= hole.x0 && px < hole.x1 && py >= hole.y0 && py < hole.y1;
                if (g[r * w + j] != 0 && px >= 0 && px < CANVAS_VIRTUAL_W && py >= 0 && py < CANVAS_VIRTUAL_H && !holed)
                    ++blended;
            }
    }
}

} // namespace

extern "C" {
void __wrap__Z14font_draw_textPK6CanvasPK4FontPKciiij(const Canvas *canvas, const Font *font, const char *text, int x,
                                                       int y, int size, uint32_t colour) {
    count_text(font, text, x, y, size, FontHole{0, 0, 0, 0});
    __real__Z14font_draw_textPK6CanvasPK4FontPKciiij(canvas, font, text, x, y, size, colour);
}
void __wrap__Z21font_draw_text_aroundPK6CanvasPK4FontPKciiijRK8FontHole(const Canvas *canvas, const Font *font,
                                                                         const char *text, int x, int y, int size,
                                                                         uint32_t colour, const FontHole &hole) {
    count_text(font, text, x, y, size, hole);
    __real__Z21font_draw_text_aroundPK6CanvasPK4FontPKciiijRK8FontHole(canvas, font, text, x, y, size, colour, hole);
}
}

namespace {

using namespace bench;

constexpr unsigned LOGO_CUT = 25; // logo pixels below this coverage are not drawn

// Logo pixels drawn: full size on the title, every second pixel of every
// second row (51 x 50) on the game screens; all of them inside the page.
uint64_t logo_pixels(bool title) {
    const int step = title ? 1 : 2, w = title ? ASSET_LOGO_W : 51, h = title ? ASSET_LOGO_H : 50;
    uint64_t n = 0;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) n += brikfall_logo[j * step * ASSET_LOGO_W + i * step] >= LOGO_CUT;
    return n;
}

struct Counted {
    uint64_t stores, reads, blends, reread;
};

template <typename Draw> Counted count(Page &page, Draw draw) {
    stored_bytes = read_bytes = blended = reread = 0;
    std::memset(read_seen, 0, sizeof read_seen);
    page_begin = reinterpret_cast<uintptr_t>(page.mem);
    page_end = page_begin + sizeof(uint32_t) * PAGE_STRIDE * PAGE_LINES;
    begin_frame(page);
    counting = true;
    draw();
    counting = false;
    return {stored_bytes / 4, read_bytes / 4, blended, reread};
}

void print(const char *scene, int panel, const Counted &c) {
    printf("count_%s_%d_stores=%llu\ncount_%s_%d_reads=%llu\ncount_%s_%d_blends=%llu\n", scene, panel,
           static_cast<unsigned long long>(c.stores), scene, panel, static_cast<unsigned long long>(c.reads), scene,
           panel, static_cast<unsigned long long>(c.blends));
    printf("count_%s_%d_reread=%llu\n", scene, panel, static_cast<unsigned long long>(c.reread));
}

} // namespace

int main() {
    for (int panel : {720, 1080}) {
        Page page(panel);
        printf("count_page_%d=%d\n", panel, page.canvas.width * page.canvas.height);
        print("clear", panel, count(page, [&] { gfx_clear(&page.canvas, SKY); }));
        // Fills and single pixels alone, every size and place, over a cleared
        // page: they must never read it.
        print("fills", panel, count(page, [&] {
                  gfx_clear(&page.canvas, SKY);
                  for (int k = 0; k < 4000; ++k) {
                      const int x = (k * 7919) % 1400 - 60, y = (k * 104729) % 800 - 40;
                      gfx_fill_rect(&page.canvas, x, y, 1 + k % 97, 1 + k % 31, 0xFF000000u | static_cast<uint32_t>(k));
                      gfx_put_block(&page.canvas, static_cast<unsigned>(x), static_cast<unsigned>(y), 0xFF123456u);
                  }
              }));
        for (const SceneDef &scene : SCENES) {
            seed_stars();
            scene.setup();
            begin_frame(page);
            game_render(&page.canvas, &page.font, scene.elapsed_ms); // the frame before
            Counted c = count(page, [&] { game_render(&page.canvas, &page.font, scene.elapsed_ms); });
            const uint64_t logo = logo_pixels(game.state == STATE_TITLE);
            c.blends += logo;
            char name[32];
            snprintf(name, sizeof name, "%s", scene.name);
            for (char *p = name; *p != 0; ++p)
                if (*p == ' ') *p = '-';
            print(name, panel, c);
            printf("count_%s_%d_logo_blends=%llu\n", name, panel, static_cast<unsigned long long>(logo));
        }
    }
    return 0;
}
