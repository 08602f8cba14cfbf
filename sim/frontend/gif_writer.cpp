// Animated GIF output (see gif_writer.h), with Debian's giflib.
#include "sim/frontend/gif_writer.h"

#include <gif_lib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace {

constexpr int GIF_COLOURS = 255; // a frame's colours; a 256th entry may be needed for "as before"

bool gif_failed(int code, const char *what, std::string *error) {
    const char *why = GifErrorString(code);
    *error = std::string(what) + ": " + (why != nullptr ? why : "GIF error");
    return false;
}

// Mean of each factor x factor block, 0x00RRGGBB.
void scale_down(const uint32_t *page, int stride, int factor, std::vector<uint32_t> *out) {
    out->resize(static_cast<size_t>(GIF_WIDTH) * GIF_HEIGHT);
    const unsigned n = static_cast<unsigned>(factor * factor);
    for (int y = 0; y < GIF_HEIGHT; ++y)
        for (int x = 0; x < GIF_WIDTH; ++x) {
            unsigned r = 0, g = 0, b = 0;
            for (int dy = 0; dy < factor; ++dy) {
                const uint32_t *src = page + static_cast<ptrdiff_t>(y * factor + dy) * stride + x * factor;
                for (int dx = 0; dx < factor; ++dx) {
                    r += src[dx] >> 16 & 0xFF;
                    g += src[dx] >> 8 & 0xFF;
                    b += src[dx] & 0xFF;
                }
            }
            (*out)[static_cast<size_t>(y) * GIF_WIDTH + x] = (r + n / 2) / n << 16 | (g + n / 2) / n << 8 | (b + n / 2) / n;
        }
}

int distance(uint32_t a, uint32_t b) {
    const int dr = static_cast<int>(a >> 16 & 0xFF) - static_cast<int>(b >> 16 & 0xFF);
    const int dg = static_cast<int>(a >> 8 & 0xFF) - static_cast<int>(b >> 8 & 0xFF);
    const int db = static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF);
    // Green counts most and blue least, roughly as the eye weighs them.
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

// The most used colours as the table, every pixel as its index in it.
void quantise(const std::vector<uint32_t> &px, std::vector<uint32_t> *table, std::vector<uint8_t> *index) {
    std::unordered_map<uint32_t, uint32_t> uses;
    uses.reserve(4096);
    for (uint32_t c : px) uses[c]++;
    std::vector<std::pair<uint32_t, uint32_t>> by_use(uses.begin(), uses.end());
    std::sort(by_use.begin(), by_use.end(), [](const auto &a, const auto &b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    table->clear();
    for (size_t i = 0; i < by_use.size() && i < GIF_COLOURS; ++i) table->push_back(by_use[i].first);
    // Each colour's entry: its own, or the nearest.
    for (auto &[colour, slot] : uses) {
        int best = 0, best_d = -1;
        for (size_t i = 0; i < table->size(); ++i) {
            const int d = distance(colour, (*table)[i]);
            if (best_d < 0 || d < best_d) {
                best = static_cast<int>(i);
                best_d = d;
                if (d == 0) break;
            }
        }
        slot = static_cast<uint32_t>(best);
    }
    index->resize(px.size());
    for (size_t i = 0; i < px.size(); ++i) (*index)[i] = static_cast<uint8_t>(uses[px[i]]);
}

int gif_output(GifFileType *gif, const GifByteType *bytes, int len) {
    FILE *stream = static_cast<SafeFile *>(gif->UserData)->stream;
    return static_cast<int>(fwrite(bytes, 1, static_cast<size_t>(len), stream));
}

} // namespace

bool gif_open(GifOut *g, const std::string &path, uint32_t every_ms, std::string *error) {
    *g = GifOut{};
    g->path = path;
    g->every_ms = every_ms;
    if (!safe_file_open(&g->out, path, error)) return false;
    int code = 0;
    // giflib writes through the buffered stream of the temporary; the file
    // stays ours to flush, sync and rename when giflib has finished.
    g->gif = EGifOpen(&g->out, gif_output, &code);
    if (g->gif == nullptr) {
        safe_file_discard(&g->out);
        return gif_failed(code, "cannot start the GIF", error);
    }
    EGifSetGifVersion(g->gif, true); // GIF89a: frame delays and transparency
    // Loop for ever (the NETSCAPE2.0 application extension, count 0).
    const unsigned char loop[3] = {1, 0, 0};
    if (EGifPutScreenDesc(g->gif, GIF_WIDTH, GIF_HEIGHT, 8, 0, nullptr) == GIF_ERROR ||
        EGifPutExtensionLeader(g->gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(g->gif, 11, "NETSCAPE2.0") == GIF_ERROR ||
        EGifPutExtensionBlock(g->gif, 3, loop) == GIF_ERROR || EGifPutExtensionTrailer(g->gif) == GIF_ERROR) {
        const int err = g->gif->Error;
        std::string ignored;
        gif_close(g, false, &ignored);
        return gif_failed(err, "cannot write", error);
    }
    return true;
}

bool gif_add_frame(GifOut *g, const uint32_t *page, int stride, int width, int height, std::string *error) {
    if (g->gif == nullptr) {
        *error = "the GIF is not open";
        return false;
    }
    const int factor = width / GIF_WIDTH;
    if (factor < 1 || width != factor * GIF_WIDTH || height != factor * GIF_HEIGHT || stride < width) {
        *error = "a " + std::to_string(width) + "x" + std::to_string(height) + " page does not scale to 640x360";
        return false;
    }
    std::vector<uint32_t> px;
    scale_down(page, stride, factor, &px);
    std::vector<uint32_t> table;
    std::vector<uint8_t> index;
    quantise(px, &table, &index);

    // The rectangle of pixels that look different from what is shown now.
    int left = 0, top = 0, right = GIF_WIDTH - 1, bottom = GIF_HEIGHT - 1;
    const bool first = g->shown.empty();
    if (!first) {
        left = GIF_WIDTH;
        top = GIF_HEIGHT;
        right = -1;
        bottom = -1;
        for (int y = 0; y < GIF_HEIGHT; ++y)
            for (int x = 0; x < GIF_WIDTH; ++x) {
                const size_t i = static_cast<size_t>(y) * GIF_WIDTH + x;
                if (table[index[i]] == g->shown[i]) continue;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        if (right < 0) left = right = top = bottom = 0; // nothing changed: one transparent pixel
    }
    const int w = right - left + 1, h = bottom - top + 1;

    // Each frame lasts its share of the time, in hundredths of a second,
    // without the rounding adding up over the frames.
    const uint64_t k = g->frames;
    const int delay = static_cast<int>(((k + 1) * g->every_ms + 5) / 10 - (k * g->every_ms + 5) / 10);
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.UserInputFlag = false;
    gcb.DelayTime = delay;
    GifByteType ext[4];

    // The colour table holds just the colours the stored pixels use, and the
    // transparent entry last: few colours change from one frame to the next,
    // so small tables and short codes are the rule.
    int remap[256];
    for (int &r : remap) r = -1;
    std::vector<uint32_t> colours;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            const size_t i = static_cast<size_t>(y) * GIF_WIDTH + x;
            if ((first || table[index[i]] != g->shown[i]) && remap[index[i]] < 0) {
                remap[index[i]] = static_cast<int>(colours.size());
                colours.push_back(table[index[i]]);
            }
        }
    int size = 2;
    while (size < static_cast<int>(colours.size()) + 1) size *= 2;
    const int transparent = size - 1;
    gcb.TransparentColor = first ? NO_TRANSPARENT_COLOR : transparent;
    EGifGCBToExtension(&gcb, ext);
    ColorMapObject *map = GifMakeMapObject(size, nullptr);
    if (map == nullptr) {
        *error = "out of memory";
        return false;
    }
    for (int i = 0; i < size; ++i) {
        const uint32_t c = i < static_cast<int>(colours.size()) ? colours[static_cast<size_t>(i)] : 0;
        map->Colors[i] = GifColorType{static_cast<GifByteType>(c >> 16), static_cast<GifByteType>(c >> 8),
                                      static_cast<GifByteType>(c)};
    }
    bool ok = EGifPutExtension(g->gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) != GIF_ERROR &&
              EGifPutImageDesc(g->gif, left, top, w, h, false, map) != GIF_ERROR;
    GifFreeMapObject(map);
    std::vector<GifPixelType> row(static_cast<size_t>(w));
    if (g->shown.empty()) g->shown.assign(px.size(), 0);
    for (int y = top; ok && y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            const size_t i = static_cast<size_t>(y) * GIF_WIDTH + x;
            const uint32_t c = table[index[i]];
            if (!first && c == g->shown[i]) {
                row[static_cast<size_t>(x - left)] = static_cast<GifPixelType>(transparent);
            } else {
                row[static_cast<size_t>(x - left)] = static_cast<GifPixelType>(remap[index[i]]);
                g->shown[i] = c;
            }
        }
        ok = EGifPutLine(g->gif, row.data(), w) != GIF_ERROR;
    }
    if (!ok) return gif_failed(g->gif->Error, "cannot write", error);
    g->frames++;
    return true;
}

bool gif_close(GifOut *g, bool keep, std::string *error) {
    if (g->gif == nullptr) return true;
    int code = 0;
    const bool closed = EGifCloseFile(g->gif, &code) == GIF_OK;
    g->gif = nullptr;
    if (!closed || !keep) {
        safe_file_discard(&g->out);
        return keep ? gif_failed(code, "cannot finish", error) : true;
    }
    return safe_file_commit(&g->out, error);
}
