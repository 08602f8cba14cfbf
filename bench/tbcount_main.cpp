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
//   brikfall-tbcount [--by-function] [LOG]
//       reads LOG (a file or a fifo) or standard input; prints
//       "instructions=N blocks=M", with --by-function also one line per
//       function, "INSTRUCTIONS STORES NAME", most first: the instructions
//       run in it and how many of them were store instructions (str, strb,
//       strh, strd, stm, and the VFP's vstr, vstm, from the disassembly of each block). The function
//       of a block is the symbol qemu names for it from the program's
//       symbol table; inlined code counts in the function it is inlined
//       into.
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Whether a line of a block's listing ("0x00010714:  f04f 0b00  mov.w fp, #0")
// is a store: its mnemonic, after the address and the instruction's hex
// halfwords (or word), starts with "str" or "stm".
bool is_store(const char *line) {
    const char *p = std::strchr(line, ':');
    if (p == nullptr) return false;
    ++p;
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        const char *t = p;
        while (*p != 0 && *p != ' ' && *p != '\t' && *p != '\n') ++p;
        const size_t n = static_cast<size_t>(p - t);
        bool hex = n == 4 || n == 8;
        for (size_t k = 0; hex && k < n; ++k) hex = std::strchr("0123456789abcdef", t[k]) != nullptr;
        if (hex) continue;
        return n >= 3 && (std::strncmp(t, "str", 3) == 0 || std::strncmp(t, "stm", 3) == 0 ||
                          (n >= 4 && std::strncmp(t, "vst", 3) == 0));
    }
}

} // namespace

int main(int argc, char **argv) {
    bool by_function = false;
    int arg = 1;
    if (arg < argc && std::strcmp(argv[arg], "--by-function") == 0) by_function = true, ++arg;
    FILE *in = arg < argc ? std::fopen(argv[arg], "r") : stdin;
    if (in == nullptr) {
        std::perror(argv[arg]);
        return 1;
    }
    struct Counts {
        unsigned long long instructions = 0, stores = 0;
    };
    std::unordered_map<std::string, Counts> per_function;
    std::unordered_map<unsigned long long, Counts> size_of; // block -> its instructions and stores
    unsigned long long instructions = 0, blocks = 0, unknown = 0;
    Counts pending;
    bool in_block = false, have_pending = false;
    char line[4096];
    while (std::fgets(line, sizeof line, in) != nullptr) {
        if (std::strncmp(line, "IN:", 3) == 0) {
            in_block = true;
            have_pending = true;
            pending = Counts{};
            continue;
        }
        if (in_block) {
            if (std::strncmp(line, "0x", 2) == 0) {
                ++pending.instructions;
                if (is_store(line)) ++pending.stores;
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
            instructions += it->second.instructions;
            ++blocks;
            if (by_function) {
                const char *name = std::strchr(colon, ']');
                std::string fn = name == nullptr ? "" : name + 1;
                while (!fn.empty() && (fn.back() == '\n' || fn.back() == ' ')) fn.pop_back();
                while (!fn.empty() && fn.front() == ' ') fn.erase(0, 1);
                Counts &c = per_function[fn.empty() ? "?" : fn];
                c.instructions += it->second.instructions;
                c.stores += it->second.stores;
            }
        }
    }
    if (unknown != 0) {
        std::fprintf(stderr, "brikfall-tbcount: %llu runs of blocks that were never listed\n", unknown);
        return 1;
    }
    std::printf("instructions=%llu blocks=%llu\n", instructions, blocks);
    if (by_function) {
        std::vector<std::pair<unsigned long long, std::string>> order;
        for (const auto &[fn, c] : per_function) order.emplace_back(c.instructions, fn);
        std::sort(order.rbegin(), order.rend());
        for (const auto &[n, fn] : order) std::printf("%llu %llu %s\n", n, per_function[fn].stores, fn.c_str());
    }
    return 0;
}
