// An independent reading of the controller bridge's wire format, for the fuzz
// targets' oracles: which frames and datagrams the link has to accept.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/support/test_bridge.h"

namespace wire_check {

inline uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// A 56-byte input frame that the decoder must accept.
inline bool frame_valid(const uint8_t *f, size_t size) {
    if (size != 56) return false;
    if (memcmp(f, "NXI\x01\x01", 5) != 0) return false;
    if (f[5] > 3) return false;
    if (le32(&f[8]) == 0) return false;
    if (le16(&f[54]) != test_bridge::crc16(f, 54)) return false;
    for (size_t i = 0; i < 12; ++i) {
        const int v = static_cast<int16_t>(le16(&f[12 + 2 * i]));
        if (v < -10000 || v > 10000) return false;
    }
    return true;
}
inline bool frame_valid(const std::vector<uint8_t> &f) { return frame_valid(f.data(), f.size()); }

// A 64-byte input datagram with a valid header and frame.
inline bool datagram_valid(const std::vector<uint8_t> &d) {
    return d.size() == 64 && memcmp(d.data(), "NXU\x01", 4) == 0 && frame_valid(d.data() + 8, 56);
}

} // namespace wire_check
