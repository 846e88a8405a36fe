// The Core's random generator: a lagged sum over a fixed table of 61 words, the same sequence for
// the same seed in every run. Not for secrets.
#pragma once

#include <cstddef>
#include <cstdint>

struct CoreRandomState {
    uint32_t value;
    uint32_t offsets;  // four byte offsets into the table, o3 in the top byte down to o0
};

void CoreRandomSeed(CoreRandomState* state, uint32_t seed);
uint32_t CoreRandomNext(CoreRandomState* state);
// Shuffles the bytes in place; fewer than 2 are left as they are.
void CoreRandomShuffle(uint8_t* bytes, size_t length, CoreRandomState* state);
