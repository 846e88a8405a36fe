// Write verification: every unit written is read back from the layers below and compared by its
// Adler-32 checksum (started with 0). Units whose read-back failed stay marked pending.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vexmoor::Storage {

struct UnitGroup {
    uint32_t pending = 0;  // unit k of the group is bit 0x80000000 >> k
    uint32_t checksums[32] = {};
};

struct WriteVerifyState {
    int64_t dataStart = 0;
    uint32_t unitSize = 0;
    int64_t size = 0;  // the file size at open, grown by writes
    std::vector<UnitGroup> groups;
};

// The layers below the verification layer.
class WriteVerifyTarget {
public:
    virtual ~WriteVerifyTarget() = default;
    virtual bool Write(const void* data, int64_t offset, uint32_t length) = 0;
    // Reads up to length bytes at offset; *read gets the count actually read.
    virtual bool Read(void* buffer, int64_t offset, uint32_t length, uint32_t* read) = 0;
};

// Adler-32 started with 0 instead of 1 (the sector checksum form).
uint32_t Adler32From0(const void* data, size_t length);

// Grows the groups (by doubling) to hold the unit, sets its pending bit and stores its checksum.
void RecordUnitChecksum(WriteVerifyState* state, uint32_t unitIndex, uint32_t checksum);
bool IsUnitPending(const WriteVerifyState* state, uint32_t unitIndex);
// Keeps the marks and checksums of the first `units` units only: the groups
// beyond are dropped and, in the group that holds the new end, the units from
// the end on are cleared (their bytes are gone or no longer what was written).
void TruncateUnits(WriteVerifyState* state, uint32_t units);

// Writes through the target and verifies every unit written. False when the offset is not a whole
// number of units past the data start, a write short of the end is not a whole number of units, the
// write fails, or a unit reads back wrong.
bool WriteVerified(WriteVerifyState* state, WriteVerifyTarget* target, const void* data, int64_t offset,
                   uint32_t length);

}  // namespace Vexmoor::Storage
