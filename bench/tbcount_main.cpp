// Instructions executed by an ARM program under qemu-arm-static, from its
// log of `-d in_asm,exec,nochain`: every translated block is printed once
// ("IN:" and one line per guest instruction) right before its first run, and
// with chaining off every run of a block prints one "Trace" line naming the
// block by its address in the translation cache. The sum over the Trace
// lines of the block's instruction count is the number of guest
// instructions executed, exactly and the same on every run (conditional
// instructions count whether or not their condition held, as they take
// their issue slot on the core as well).
//
//   brikfall-tbcount [LOG]     reads LOG (a file or a fifo) or standard input;
//                              prints "instructions=N blocks=M"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

int main(int argc, char **argv) {
    FILE *in = argc > 1 ? std::fopen(argv[1], "r") : stdin;
    if (in == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::unordered_map<unsigned long long, unsigned long long> size_of; // block -> instructions
    unsigned long long instructions = 0, blocks = 0, pending = 0, unknown = 0;
    bool in_block = false, have_pending = false;
    char line[4096];
    while (std::fgets(line, sizeof line, in) != nullptr) {
        if (std::strncmp(line, "IN:", 3) == 0) {
            in_block = true;
            have_pending = true;
            pending = 0;
            continue;
        }
        if (in_block) {
            if (std::strncmp(line, "0x", 2) == 0) {
                ++pending;
                continue;
            }
            in_block = false;
        }
        if (std::strncmp(line, "Trace ", 6) == 0) {
            const char *colon = std::strchr(line, ':');
            if (colon == nullptr) continue;
            const unsigned long long block = std::strtoull(colon + 1, nullptr, 16);
            if (have_pending) {
                size_of[block] = pending; // the block just translated (or translated anew at this place)
                have_pending = false;
            }
            const auto it = size_of.find(block);
            if (it == size_of.end()) {
                ++unknown;
                continue;
            }
            instructions += it->second;
            ++blocks;
        }
    }
    if (unknown != 0) {
        std::fprintf(stderr, "brikfall-tbcount: %llu runs of blocks that were never listed\n", unknown);
        return 1;
    }
    std::printf("instructions=%llu blocks=%llu\n", instructions, blocks);
    return 0;
}
