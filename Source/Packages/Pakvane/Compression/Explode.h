// The fixed code tables of the PKWARE DCL format, for the decoder and for
// tests that build streams.
#pragma once

#include <cstdint>
#include <span>

namespace System_SComp::Detail {

// Code lengths in compact form: each byte stands for ((b >> 4) + 1)
// consecutive symbols whose code is (b & 15) bits long. Codes are canonical
// (shorter codes first, then by symbol) and are stored bit-inverted, first
// bit first, in a stream read from the low bit of each byte.
std::span<const uint8_t> LiteralCodeLengths();   // 256 coded literals
std::span<const uint8_t> LengthCodeLengths();    // 16 length symbols
std::span<const uint8_t> DistanceCodeLengths();  // 64 distance symbols

// Length symbol s means LengthBase(s) + LengthExtraBits(s) further bits.
// The length 519 ends the stream.
uint16_t LengthBase(unsigned symbol);
uint8_t LengthExtraBits(unsigned symbol);
inline constexpr unsigned kEndLength = 519;

}  // namespace System_SComp::Detail
