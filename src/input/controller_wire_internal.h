// The two steps below datagram_decode, for controller_wire.cpp, its tests and
// the fuzzers; the link decodes whole datagrams only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "src/input/controller_wire.h"

constexpr size_t CONTROLLER_FRAME_SIZE = 56;

// Decodes and checks one 56-byte input frame; 0, or -1 leaving *out untouched.
// A frame flagged "no signal" comes out with no buttons and centred sticks.
int frame_decode(const uint8_t *bytes, size_t length, ControllerFrame *out);
// CRC-16/CCITT-FALSE (poly 0x1021, init 0xFFFF, no reflection, no final XOR).
uint16_t frame_crc16(const uint8_t *bytes, size_t count);
