/*
 * Creates and frees bitmaps and tests or counts their bits. Callers reach the current factory
 * through one process-wide pointer, which starts at a static default, can be replaced, and is null
 * once sharing is disabled. Each bitmap carries its own release callback and owner, so it is freed
 * by whatever means it was given at creation.
 */
#include "Packages/Streaming/Bitfield.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace Vexmoor::Storage {

namespace {

LocalBitfieldFactory g_default;
// Owned by this file unless it points at `g_default`, which is static and must never be deleted.
IBitfieldFactory* g_factory = &g_default;

void FreeOwner(void* owner) {
    std::free(owner);
}

}  // namespace

Bitfield* LocalBitfieldFactory::Share(const char*, std::int32_t, Bitfield* bitfield) {
    return bitfield;
}

Bitfield* LocalBitfieldFactory::Create(std::int32_t bits) {
    if (bits < 0) return nullptr;
    auto* bitfield = new (std::nothrow) Bitfield;
    if (!bitfield) return nullptr;
    bitfield->bits = bits;
    // Rounds up, 9 bits to 2 bytes; the 64-bit sum keeps counts near the 32-bit limit from
    // overflowing.
    bitfield->bytes = static_cast<std::int32_t>((static_cast<std::int64_t>(bits) + 7) / 8);
    // At least one byte, so that an empty file's bitmap still has storage.
    bitfield->data = static_cast<std::uint8_t*>(std::calloc(bitfield->bytes ? bitfield->bytes : 1, 1));
    if (!bitfield->data) {
        delete bitfield;
        return nullptr;
    }
    bitfield->owner = bitfield->data;
    bitfield->release = &FreeOwner;
    return bitfield;
}

void LocalBitfieldFactory::FreeBitfield(Bitfield* bitfield) {
    if (!bitfield) return;
    // Without a callback only the Bitfield itself is deleted and its storage is left alone.
    if (bitfield->release) bitfield->release(bitfield->owner);
    delete bitfield;
}

IBitfieldFactory* GetBitfieldFactory() {
    return g_factory;
}

IBitfieldFactory* GetDefaultBitfieldFactory() {
    return &g_default;
}

// Takes ownership of `factory`. Installing the current one again must not delete it, hence the
// first test.
void InstallBitfieldFactory(IBitfieldFactory* factory) {
    if (g_factory != factory && g_factory != &g_default) delete g_factory;
    g_factory = factory;
}

void DisableSharedBitfields() {
    if (g_factory != &g_default) delete g_factory;
    g_factory = nullptr;
}

void ClearBitfield(Bitfield* bitfield) {
    if (bitfield && bitfield->data) std::memset(bitfield->data, 0, static_cast<std::size_t>(bitfield->bytes));
}

// Goes by words, then bytes, then bits: 77 bits are one word, one byte and 5 single bits. A count
// of 0 gives true.
bool AllBitsSet(const std::uint8_t* data, std::int64_t count) {
    std::int64_t i = 0;
    for (; i + 64 <= count; i += 64) {
        std::uint64_t word;
        // memcpy, because `data` need not be aligned for a 64-bit load.
        std::memcpy(&word, data + (i >> 3), 8);
        if (word != ~0ull) return false;
    }
    for (; i + 8 <= count; i += 8) {
        if (data[i >> 3] != 0xFF) return false;
    }
    for (; i < count; ++i) {
        if (!TestBit(data, i)) return false;
    }
    return true;
}

// Counts whole bytes, so set bits past the bitmap's last valid bit are included.
std::int64_t CountSetBits(const std::uint8_t* data, std::int64_t bytes) {
    std::int64_t count = 0;
    for (std::int64_t i = 0; i < bytes; ++i) count += __builtin_popcount(data[i]);
    return count;
}

}  // namespace Vexmoor::Storage
