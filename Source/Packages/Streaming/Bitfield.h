// Chunk bitmaps of partial files and the process-wide factory that makes
// them. Bit i is bit (i & 7) of byte (i >> 3), least significant first.
#pragma once

#include <cstdint>

namespace Vexmoor::Storage {

struct Bitfield {
    std::uint8_t* data = nullptr;
    std::int32_t bits = 0;
    std::int32_t bytes = 0;  // (bits + 7) / 8
    void* owner = nullptr;
    void (*release)(void* owner) = nullptr;  // frees what `owner` holds
};

class IBitfieldFactory {
public:
    virtual ~IBitfieldFactory() = default;
    // May replace `bitfield` by one that other processes share for `path`
    // (then `bitfield` is released); answers the bitfield to keep.
    virtual Bitfield* Share(const char* path, std::int32_t bits, Bitfield* bitfield) = 0;
    // A zeroed bitfield of `bits` bits; null when memory is short.
    virtual Bitfield* Create(std::int32_t bits) = 0;
    virtual void FreeBitfield(Bitfield* bitfield) = 0;
};

// Private bitmaps in this process's memory; Share keeps what it is given.
class LocalBitfieldFactory : public IBitfieldFactory {
public:
    Bitfield* Share(const char* path, std::int32_t bits, Bitfield* bitfield) override;
    Bitfield* Create(std::int32_t bits) override;
    void FreeBitfield(Bitfield* bitfield) override;
};

// The process-wide factory (a static LocalBitfieldFactory at start; null
// after DisableSharedBitfields).
IBitfieldFactory* GetBitfieldFactory();
// The static default (private bitmaps), which is never destroyed.
IBitfieldFactory* GetDefaultBitfieldFactory();
// Makes `factory` the process-wide one, destroying the previous one unless
// it is the static default.
void InstallBitfieldFactory(IBitfieldFactory* factory);
// Destroys the process-wide factory unless it is the static default and
// leaves none installed.
void DisableSharedBitfields();
void ClearBitfield(Bitfield* bitfield);

inline bool TestBit(const std::uint8_t* data, std::int64_t bit) {
    return (data[bit >> 3] >> (bit & 7)) & 1;
}
inline void SetBit(std::uint8_t* data, std::int64_t bit) {
    data[bit >> 3] = static_cast<std::uint8_t>(data[bit >> 3] | (1u << (bit & 7)));
}
inline void ClearBit(std::uint8_t* data, std::int64_t bit) {
    data[bit >> 3] = static_cast<std::uint8_t>(data[bit >> 3] & ~(1u << (bit & 7)));
}
// True when bits 0 to count - 1 are all set.
bool AllBitsSet(const std::uint8_t* data, std::int64_t count);
// Number of set bits of the first `bytes` bytes.
std::int64_t CountSetBits(const std::uint8_t* data, std::int64_t bytes);

}  // namespace Vexmoor::Storage
