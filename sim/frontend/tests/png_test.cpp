// The PNG writer of the host build: a page written and read back gives the
// same colours, and the stand-in framebuffer's shown page is the one panned
// to, at the panel's size; a page that cannot be written leaves errno for
// the caller's message.
#include <gtest/gtest.h>

#ifdef BRIKFALL_HAVE_PNG

#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/fake_fb.h"
#include "sim/frontend/png_writer.h"
#include "sim/standin.h"

namespace {

// Pixels lie as three bytes each, red first, in rows without padding. at() packs them into
// 0xRRGGBB, the low 24 bits of a framebuffer word, so a test can compare it with pattern() masked
// by 0xFFFFFF. It does no bounds check: x and y must lie inside the picture.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    uint32_t at(int x, int y) const {
        const uint8_t *p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    }
};

bool read_png(const std::string &path, Picture *pic) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Set after the header is read, because that call fills in the file's own format. This one
    // makes libpng convert to RGB and PNG_IMAGE_SIZE count three bytes a pixel.
    image.format = PNG_FORMAT_RGB;
    pic->width = static_cast<int>(image.width);
    pic->height = static_cast<int>(image.height);
    pic->rgb.resize(PNG_IMAGE_SIZE(image));
    // Row stride 0 means rows packed tight, which is the layout at() computes with.
    return png_image_finish_read(&image, nullptr, pic->rgb.data(), 0, nullptr) != 0;
}

std::string temp_path(const char *name) { return (std::filesystem::path(::testing::TempDir()) / name).string(); }

// The top byte is a constant 0x5A that must not show up in the picture. Blue shifts by 40 from one
// page to the next, so the wrong page is noticed: pattern(3, 5, 2) has blue 80 + 6 = 86 and gives
// 0x5A030556.
uint32_t pattern(int x, int y, int page) {
    return 0x5A000000u | static_cast<uint32_t>(x & 0xFF) << 16 | static_cast<uint32_t>(y & 0xFF) << 8 |
           static_cast<uint32_t>(page * 40 + (x ^ y)) % 256u;
}

TEST(PngWriter, PageRoundTripsAsRgbWithoutAlpha) {
    const int stride = 1920, width = 300, height = 200;
    // Columns 300 to 1919 stay white, so a writer that took the width for the stride would read
    // wrong pixels from the second row on.
    std::vector<uint32_t> page(static_cast<size_t>(stride) * height, 0xFFFFFFFFu);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) page[static_cast<size_t>(y) * stride + x] = pattern(x, y, 0);
    const std::string path = temp_path("brikfall-png-roundtrip.png");
    ASSERT_TRUE(png_write_page(path.c_str(), page.data(), stride, width, height));
    Picture pic;
    ASSERT_TRUE(read_png(path, &pic));
    ASSERT_EQ(pic.width, width);
    ASSERT_EQ(pic.height, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) ASSERT_EQ(pic.at(x, y), pattern(x, y, 0) & 0xFFFFFFu) << x << "," << y;
    std::remove(path.c_str());

    // A failure leaves errno for the caller's message, and no file behind.
    errno = 0;
    EXPECT_FALSE(png_write_page(path.c_str(), nullptr, stride, width, height));
    EXPECT_EQ(errno, EINVAL);
    // A stride of 100 is shorter than the 300 pixels of a row.
    EXPECT_FALSE(png_write_page(path.c_str(), page.data(), 100, width, height));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(png_write_page("/nonexistent-folder/frame.png", page.data(), stride, width, height));
    EXPECT_EQ(errno, ENOENT);
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0); // a folder where the file goes
    std::string why;
    EXPECT_FALSE(png_write_page(path.c_str(), page.data(), stride, width, height, &why));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(why, "not a regular file (a folder); not replaced");
    rmdir(path.c_str());
    EXPECT_FALSE(std::ifstream(path).good());
}

TEST(PngWriter, ShownPageOfTheStandInFramebuffer) {
    for (int panel : {720, 1080}) {
        // The second pass needs this too: the memory filled for the first panel would otherwise
        // fail the "no memory mapped yet" check.
        standin_reset();
        fakefb_set_panel(panel);
        const std::string path = temp_path("brikfall-png-shown.png");
        EXPECT_FALSE(png_write_shown_page(path.c_str())) << "no memory mapped yet";

        FakeFb &fb = fakefb();
        // smem_len is in bytes, mem in 32-bit words. The loops below fill 3 * 1080 * 1920 =
        // 6220800 words, so smem_len must be at least 24883200.
        fb.mem.assign(fb.fix.smem_len / 4, 0);
        for (int page = 0; page < 3; ++page)
            for (int y = 0; y < 1080; ++y)
                for (int x = 0; x < 1920; ++x)
                    fb.mem[(static_cast<size_t>(page) * 1080 + y) * 1920 + x] = pattern(x, y, page);
        // Pages are 1080 rows apart on the 720 panel as well, so 2 * 1080 selects page 2 for both
        // sizes.
        fb.var.yoffset = 2160; // the third page

        ASSERT_TRUE(png_write_shown_page(path.c_str()));
        Picture pic;
        ASSERT_TRUE(read_png(path, &pic));
        EXPECT_EQ(pic.width, panel == 720 ? 1280 : 1920);
        EXPECT_EQ(pic.height, panel);
        for (int y = 0; y < pic.height; y += 7)
            for (int x = 0; x < pic.width; x += 5)
                ASSERT_EQ(pic.at(x, y), pattern(x, y, 2) & 0xFFFFFFu) << panel << ": " << x << "," << y;
        std::remove(path.c_str());
    }
    standin_reset();
}

} // namespace

#endif
