// State of the aligned-unit cache layer (stack kind bit 0x100): whole 1 MiB
// units at unit-aligned offsets in four buffers aligned to 64 KiB, most
// recently used first, written back lazily.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace Vexmoor::Pakvane {

inline constexpr uint32_t kAlignUnitSize = 0x100000;
inline constexpr uint32_t kAlignUnitAlignment = 0x10000;

struct AlignUnitBlock {
    int64_t offset = -1;  // the unit held, -1 for none
    bool dirty = false;
    uint8_t* buffer = nullptr;
    // The buffer's bytes from here to the unit's end hold nothing yet and stand for zeros: they are
    // cleared only when a read or a write-back needs them, not before writes that cover them.
    uint32_t filled = 0;
};

struct AlignUnitState {
    int64_t start = 0;
    int64_t end = 0;           // the end of the data as the cache knows it
    int64_t physicalSize = 0;  // what exists below; bytes at or beyond it read as zeros
    uint32_t unitSize = kAlignUnitSize;
    bool wholeUnits = true;  // direct transfers of all whole units in one piece
    bool directTail = true;  // reads ending at the end go below; write-backs stop at the end
    uint32_t alignment = kAlignUnitAlignment;
    bool noFlushBeforeDirectWrite = true;
    int32_t blockCount = 4;
    std::vector<AlignUnitBlock> blocks;
    std::unique_ptr<uint8_t[]> area;
};

}  // namespace Vexmoor::Pakvane
