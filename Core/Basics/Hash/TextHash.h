// The Core's text hash: lookup3's little-endian hash with its state starting at length + seed, and
// a form that folds A to Z first, so that keys differing only in letter case hash alike.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/Basics/Text/TextRange.h"

inline constexpr uint32_t kTextHashSeed = 0x18273645;

uint32_t TextHash(const void* text, size_t length, uint32_t seed);
// Pieces of at most 256 bytes, each folded and hashed with the previous piece's hash as its seed.
void TextHashNoCase(uint32_t* hash, TextRange text);
