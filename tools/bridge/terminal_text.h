// Text from a command line or a device, made safe for the terminal it is
// reported on: every control byte (0x00-0x1F, 0x7F, and the C1 controls
// U+0080-U+009F, which some terminals take as escapes too) and every byte
// that is not part of well-formed UTF-8 as \xHH; printable ASCII and UTF-8
// letters (a file named "café") as they are. An argument like $'\x1b]0;x\x07' would otherwise set the terminal's
// title, or clear its screen; a NUL no longer cuts the line. Text that is
// already escaped (a script's messages) has no control byte left, so it
// passes unchanged. Used by the bridge and the simulator for every line that
// can carry a name or a value given to them.
#pragma once

#include <cstdio>
#include <string>

// The length of the well-formed UTF-8 sequence of a code point from U+00A0
// up at `at`, 0 when there is none.
inline size_t terminal_text_letter(const std::string &text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char c = byte(at);
    const size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (len == 0 || at + len > text.size()) return 0;
    unsigned long cp = c & (len == 2 ? 0x1Fu : len == 3 ? 0x0Fu : 0x07u);
    for (size_t i = 1; i < len; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(at + i) & 0x3Fu);
    }
    const unsigned long lowest[] = {0, 0, 0xA0, 0x800, 0x10000};
    if (cp < lowest[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

inline std::string terminal_text(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c >= 0x20 && c < 0x7F) {
            out += text[at++];
        } else if (const size_t len = c >= 0x80 ? terminal_text_letter(text, at) : 0; len > 0) {
            out.append(text, at, len);
            at += len;
        } else {
            char hex[5];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
            ++at;
        }
    }
    return out;
}
