#include "Core/Basics/Util/CoreRandom.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<uint32_t, 61> MakeTable() {
    std::array<uint32_t, 61> table{};
    table[0] = 0x9927148E;
    table[1] = 0x08C7AAFD;
    table[2] = 0x1F3EE6D5;
    table[3] = 0xDA55BBF6;
    // The words between are fixed too: a multiplicative walk from the fourth.
    uint64_t x = 0xDA55BBF6;
    for (size_t i = 4; i < 60; ++i) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        table[i] = uint32_t(x >> 32);
    }
    table[60] = 0xB5E9B0C8;
    return table;
}
constexpr std::array<uint32_t, 61> kTable = MakeTable();

uint32_t RotateLeft(uint32_t word, int bits) {
    return (word << bits) | (word >> (32 - bits));
}

// An offset (a byte offset, a multiple of 4) stepped back by `words` within a table of `length`.
uint32_t StepBack(uint32_t offset, uint32_t words, uint32_t length) {
    return ((offset / 4 + length - words) % length) * 4;
}

}  // namespace

void CoreRandomSeed(CoreRandomState* state, uint32_t seed) {
    state->value = seed;
    const uint32_t o0 = (seed % 61) * 4, o1 = (seed % 59) * 4, o2 = (seed % 53) * 4, o3 = (seed % 47) * 4;
    state->offsets = o3 << 24 | o2 << 16 | o1 << 8 | o0;
}

uint32_t CoreRandomNext(CoreRandomState* state) {
    const uint32_t o0 = StepBack(state->offsets & 0xFF, 7, 61);
    const uint32_t o1 = StepBack((state->offsets >> 8) & 0xFF, 6, 59);
    const uint32_t o2 = StepBack((state->offsets >> 16) & 0xFF, 3, 53);
    const uint32_t o3 = StepBack(state->offsets >> 24, 1, 47);
    state->offsets = o3 << 24 | o2 << 16 | o1 << 8 | o0;
    state->value += RotateLeft(kTable[o3 / 4], 1) ^ kTable[o0 / 4] ^ RotateLeft(kTable[o2 / 4], 2) ^
                    RotateLeft(kTable[o1 / 4], 3);
    return state->value;
}

void CoreRandomShuffle(uint8_t* bytes, size_t length, CoreRandomState* state) {
    for (size_t i = 1; i < length; ++i) {
        const uint32_t r = CoreRandomNext(state);
        const size_t j = size_t((uint64_t(r) * (i + 1)) >> 32);
        std::swap(bytes[i], bytes[j]);
    }
}
