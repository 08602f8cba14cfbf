// Golden frames: every screen of the game at both panel sizes, compared with
// a committed checksum (64-bit FNV-1a over the visible pixels, each pixel's
// bytes low to high). Each scene is deterministic: the star field seeded as
// at start-up, the record set directly, a fixed time since start.
//
// A changed frame fails with its new checksum and, on the host, the path of
// a PNG of it. To refresh the pictures in docs/frames, run the suite with
// BRIKFALL_WRITE_FRAMES=<folder> (host build): every frame is written there.
// docs/changing.md has the whole refresh.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>

#include "src/display/canvas_internal.h"
#include "tests/game/render_fixture.h"

#ifdef BRIKFALL_HAVE_PNG
#include "sim/frontend/png_writer.h"
#endif

namespace {

using namespace render_test;

struct Golden {
    const char *scene;
    int panel;
    uint64_t checksum;
};

const Golden kGolden[] = {
    {"title", 720, 0xe1cdb646a3ba698eull},
    {"title", 1080, 0x7e46b96f7fe6c595ull},
    {"serve", 720, 0x46faee2ba55d0204ull},
    {"serve", 1080, 0x6e3c91132155f019ull},
    {"play-full-wall", 720, 0x41926512cf4a7224ull},
    {"play-full-wall", 1080, 0xd543a7f296fb1607ull},
    {"play-capsules-bolts", 720, 0x673f4bc36911ba60ull},
    {"play-capsules-bolts", 1080, 0x0966b1adbbd5226dull},
    {"pause", 720, 0x21d1c8b4b9a40dc7ull},
    {"pause", 1080, 0x03640a9bc32059bfull},
    {"level-clear", 720, 0xf962b3c3e8aaf0c5ull},
    {"level-clear", 1080, 0xbe66ba310054b86dull},
    {"game-over", 720, 0x2ed9906cf65d3c9eull},
    {"game-over", 1080, 0xc16aadba8b8d3596ull},
};

void PrintTo(const Golden &golden, std::ostream *os) { *os << golden.scene << " at " << golden.panel; }

uint64_t page_checksum(const RenderPage &page) {
    uint64_t h = 14695981039346656037ull;
    for (int y = 0; y < page.canvas.height; ++y) {
        for (int x = 0; x < page.canvas.width; ++x) {
            const uint32_t p = page.at(x, y);
            for (int shift = 0; shift < 32; shift += 8) {
                h ^= (p >> shift) & 0xFFu;
                h *= 1099511628211ull;
            }
        }
    }
    return h;
}

const Scene &scene_named(const char *name) {
    for (const Scene &s : kScenes)
        if (std::strcmp(s.name, name) == 0) return s;
    std::abort();
}

std::string frame_file(const Scene &scene, int panel) {
    return std::string(scene.name) + "-" + std::to_string(panel) + ".png";
}

// Writes the frame where people can look at it; returns the path, or a note
// why there is none.
std::string write_frame([[maybe_unused]] const RenderPage &page, [[maybe_unused]] const std::string &folder,
                        [[maybe_unused]] const std::string &file) {
#ifdef BRIKFALL_HAVE_PNG
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string path = std::filesystem::absolute(std::filesystem::path(folder) / file).string();
    if (!png_write_page(path.c_str(), page.mem.data(), 1920, page.canvas.width, page.canvas.height))
        return "(the PNG could not be written)";
    return path;
#else
    return "(no PNG support in this build)";
#endif
}

class GoldenFrame : public ::testing::TestWithParam<Golden> {};

TEST_P(GoldenFrame, MatchesItsChecksum) {
    const Golden &golden = GetParam();
    const Scene &scene = scene_named(golden.scene);
    seed_stars();
    scene.setup();
    const Game before = game;
    RenderPage page(golden.panel);
    page.render(scene.elapsed_ms);

    // Drawing reads the record and never changes it.
    EXPECT_EQ(std::memcmp(&before, &game, sizeof game), 0);

    if (const char *folder = std::getenv("BRIKFALL_WRITE_FRAMES"); folder != nullptr && folder[0] != '\0')
        write_frame(page, folder, frame_file(scene, golden.panel));

    const uint64_t sum = page_checksum(page);
    if (sum != golden.checksum) {
        const std::string where = write_frame(page, "render-failures", frame_file(scene, golden.panel));
        char line[160];
        snprintf(line, sizeof line, "{\"%s\", %d, 0x%016" PRIx64 "ull},", golden.scene, golden.panel, sum);
        ADD_FAILURE() << "frame " << golden.scene << " at " << golden.panel << " changed; new entry: " << line
                      << "\n  picture: " << where;
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, GoldenFrame, ::testing::ValuesIn(kGolden),
                         [](const ::testing::TestParamInfo<Golden> &param_info) {
                             std::string name = std::string(param_info.param.scene) + "_" +
                                                std::to_string(param_info.param.panel);
                             for (char &c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

// Once a page has been cleared whole, the canvas blends each block once and
// stores the result into all its pixels; by the per-pixel rule every pixel
// of the block is blended from its own value. Every screen at 1.5, both
// ways, from the same record and stars: the same picture, pixel for pixel.
TEST(BlockInvariant, BothBlendPathsDrawTheSameScreens) {
    for (const Scene &scene : kScenes) {
        RenderPage pages[2] = {RenderPage(1080), RenderPage(1080)};
        for (int k = 0; k < 2; ++k) {
            canvas_whole_block_shortcut = k == 0;
            seed_stars();
            scene.setup();
            pages[k].render(scene.elapsed_ms);
        }
        canvas_whole_block_shortcut = true;
        size_t differ = 0;
        for (size_t k = 0; k < pages[0].mem.size(); ++k) differ += pages[0].mem[k] != pages[1].mem[k];
        EXPECT_EQ(differ, 0u) << scene.name << ": pixels that differ between the two blend paths";
    }
}

} // namespace
