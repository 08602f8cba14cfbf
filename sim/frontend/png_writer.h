// Writes pages of 0xAARRGGBB pixels as RGB PNG files, so that frames of the
// simulator and of the tests can be looked at (host only: libpng).
#pragma once

#include <cstdint>
#include <string>

// Writes the width x height pixels at `pixels` (stride pixels from one row to
// the next) as an 8-bit RGB PNG; the alpha byte is dropped. The file is
// written beside `path` and renamed into place by the rules of safe_file.h
// (a name held by anything but a regular file is refused). Returns false
// with errno set and the reason in words in `why` (when given) when the file
// cannot be written (EINVAL: nothing to write); the caller says so in its own
// words.
bool png_write_page(const char *path, const uint32_t *pixels, int stride, int width, int height,
                    std::string *why = nullptr);

// Writes the page the stand-in framebuffer shows now (its pan offset, its
// panel size) as a PNG; errno ENODATA when it shows none.
bool png_write_shown_page(const char *path, std::string *why = nullptr);
