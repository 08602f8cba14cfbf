// brikfall-logogen: draws the game's logo, a 103 x 100 coverage mask
// (assets/logo.bin, one byte per pixel, row-major from the top-left), from a
// few simple shapes: a row of bricks above a pair of goggles with a ball in
// the left lens, and a paddle underneath.
//
// Each pixel is sampled 16 x 16 times, so edges are smooth at full size and
// the strokes (at least 5 px) stay solid when the game shows the logo at half
// size by taking every second pixel of every second row. The --check mode
// proves that the committed mask is exactly what this tool draws.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int LOGO_W = 103;
constexpr int LOGO_H = 100;
constexpr int SUB = 16; // samples per pixel in each direction

// A rounded rectangle [x0, x1] x [y0, y1] with corner radius r.
struct RoundRect {
    double x0, y0, x1, y1, r;
    bool contains(double x, double y) const {
        if (x < x0 || x > x1 || y < y0 || y > y1) return false;
        const double cx = std::fmin(std::fmax(x, x0 + r), x1 - r);
        const double cy = std::fmin(std::fmax(y, y0 + r), y1 - r);
        const double dx = x - cx, dy = y - cy;
        return dx * dx + dy * dy <= r * r;
    }
};

struct Ellipse {
    double cx, cy, rx, ry;
    bool contains(double x, double y) const {
        const double dx = (x - cx) / rx, dy = (y - cy) / ry;
        return dx * dx + dy * dy <= 1.0;
    }
};

// Three bricks along the top.
constexpr RoundRect BRICKS[] = {
    {6, 4, 32, 18, 2.5},
    {38, 4, 65, 18, 2.5},
    {71, 4, 97, 18, 2.5},
};
// The goggles: a rounded frame with two lens openings and a notch for the
// nose, with strap stubs at the sides.
constexpr RoundRect GOGGLE_FRAME = {4, 27, 99, 73, 16};
constexpr RoundRect GOGGLE_LENSES[] = {
    {11, 34, 46, 65, 10},
    {57, 34, 92, 65, 10},
};
constexpr Ellipse GOGGLE_NOSE = {51.5, 78, 10.5, 13};
constexpr RoundRect GOGGLE_STRAPS[] = {
    {0, 43, 6, 57, 1.5},
    {97, 43, 103, 57, 1.5},
};
// The ball, resting in the left lens, and the paddle below.
constexpr Ellipse BALL = {28.5, 49.5, 7, 7};
constexpr RoundRect PADDLE = {28, 83, 75, 94, 5};

bool inked(double x, double y) {
    for (const RoundRect &b : BRICKS)
        if (b.contains(x, y)) return true;
    if (BALL.contains(x, y) || PADDLE.contains(x, y)) return true;
    for (const RoundRect &s : GOGGLE_STRAPS)
        if (s.contains(x, y)) return true;
    if (!GOGGLE_FRAME.contains(x, y) || GOGGLE_NOSE.contains(x, y)) return false;
    for (const RoundRect &l : GOGGLE_LENSES)
        if (l.contains(x, y)) return false;
    return true;
}

std::vector<uint8_t> draw() {
    std::vector<uint8_t> mask(static_cast<size_t>(LOGO_W) * LOGO_H);
    for (int py = 0; py < LOGO_H; ++py) {
        for (int px = 0; px < LOGO_W; ++px) {
            int hits = 0;
            for (int sy = 0; sy < SUB; ++sy)
                for (int sx = 0; sx < SUB; ++sx)
                    hits += inked(px + (sx + 0.5) / SUB, py + (sy + 0.5) / SUB);
            mask[static_cast<size_t>(py) * LOGO_W + px] =
                static_cast<uint8_t>((hits * 255 + SUB * SUB / 2) / (SUB * SUB));
        }
    }
    return mask;
}

int usage() {
    fprintf(stderr,
            "usage: brikfall-logogen OUT.bin            write the logo mask\n"
            "       brikfall-logogen --check MASK.bin   compare MASK.bin with a fresh mask\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
    if (!check && argc != 2) return usage();
    const char *path = argv[check ? 2 : 1];
    const std::vector<uint8_t> mask = draw();

    if (check) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            fprintf(stderr, "logogen: cannot read %s\n", path);
            return 1;
        }
        const std::vector<uint8_t> old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (old.size() != mask.size()) {
            fprintf(stderr, "logogen: %s has %zu bytes, a fresh mask has %zu\n", path, old.size(), mask.size());
            return 1;
        }
        for (size_t k = 0; k < mask.size(); ++k) {
            if (old[k] != mask[k]) {
                fprintf(stderr, "logogen: %s differs from a fresh mask at pixel (%zu, %zu): %u, fresh %u\n", path,
                        k % LOGO_W, k / LOGO_W, old[k], mask[k]);
                return 1;
            }
        }
        printf("logogen: %s matches a fresh mask (%zu bytes)\n", path, mask.size());
        return 0;
    }

    const std::string tmp = std::string(path) + ".tmp";
    FILE *out = fopen(tmp.c_str(), "wb");
    if (out == nullptr) {
        fprintf(stderr, "logogen: cannot create %s\n", tmp.c_str());
        return 1;
    }
    const bool written = fwrite(mask.data(), 1, mask.size(), out) == mask.size();
    if (fclose(out) != 0 || !written || std::rename(tmp.c_str(), path) != 0) {
        fprintf(stderr, "logogen: cannot write %s\n", path);
        std::remove(tmp.c_str());
        return 1;
    }
    printf("logogen: wrote %s (%zu bytes)\n", path, mask.size());
    return 0;
}
