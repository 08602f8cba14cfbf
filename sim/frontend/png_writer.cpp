// PNG output of framebuffer pages (see png_writer.h). The files carry no
// time stamp or other varying chunk, so the same frame always gives the same
// bytes and committed pictures only change when the picture does.
#include "sim/frontend/png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sim/fake_fb.h"
#include "sim/frontend/safe_file.h"

namespace {

// Encodes the page as 8-bit RGB, one row at a time. The stream stays open on success and failure
// alike; the caller commits or discards it.
bool write_png(FILE *file, const uint32_t *pixels, int stride, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Constructed before setjmp, so a jump back from libpng does not skip its destructor.
    std::vector<png_byte> row(static_cast<size_t>(width) * 3);
    // libpng reports errors by jumping back here, so a failure in any later png_ call ends in this
    // branch.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        const uint32_t *src = pixels + static_cast<ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            // The casts keep the low 8 bits: 0x00FF8040 gives FF, 80, 40, and the top byte is
            // dropped.
            row[3 * x + 0] = static_cast<png_byte>(src[x] >> 16);
            row[3 * x + 1] = static_cast<png_byte>(src[x] >> 8);
            row[3 * x + 2] = static_cast<png_byte>(src[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool png_write_page(const char *path, const uint32_t *pixels, int stride, int width, int height, std::string *why) {
    std::string ignored;
    // Lets the code below write a reason without testing for null.
    std::string *error = why != nullptr ? why : &ignored;
    if (path == nullptr || pixels == nullptr || width < 1 || height < 1 || stride < width) {
        *error = strerror(EINVAL);
        errno = EINVAL;
        return false;
    }
    SafeFile out;
    if (!safe_file_open(&out, path, error)) return false;
    // Cleared so that a nonzero value after a failure comes from the encoding; EIO stands in when
    // libpng failed without setting errno.
    errno = 0;
    if (!write_png(out.stream, pixels, stride, width, height)) {
        // Saved before the discard, whose own file calls may change errno.
        const int err = errno != 0 ? errno : EIO;
        safe_file_discard(&out);
        *error = strerror(err);
        errno = err;
        return false;
    }
    return safe_file_commit(&out, error);
}

bool png_write_shown_page(const char *path, std::string *why) {
    // The shown page is 1080 lines of 1920 pixels; the panel uses its top-left
    // xres x yres.
    constexpr int PAGE_STRIDE = 1920;
    constexpr int PAGE_LINES = 1080;
    const FakeFb &fb = fakefb();
    const uint32_t *page = fakefb_shown_page();
    if (page == nullptr) {
        if (why != nullptr) *why = strerror(ENODATA);
        errno = ENODATA;
        return false;
    }
    // Clamped to the page so no row is read past its end. At xres 1280 the width is 1280, but the
    // stride stays 1920 to reach the next line.
    const int width = fb.var.xres < PAGE_STRIDE ? static_cast<int>(fb.var.xres) : PAGE_STRIDE;
    const int height = fb.var.yres < PAGE_LINES ? static_cast<int>(fb.var.yres) : PAGE_LINES;
    return png_write_page(path, page, PAGE_STRIDE, width, height, why);
}
