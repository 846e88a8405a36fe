/*
 * Sends a write to the target, then reads it back unit by unit and compares it with the data
 * given. Each unit's checksum is recorded with a pending bit first, and the bit is cleared only
 * when the read-back agrees. Bits and checksums live in the caller's state in groups of 32 units.
 * Nothing here locks that state, so calls that share one must not overlap.
 */
#include "System/Storage/WriteVerify.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace Vexmoor::Storage {
namespace {

constexpr size_t kAlignment = 4096;
constexpr size_t kStackLimit = 0x4FFF;

// Memory from posix_memalign must go back through free, not delete.
struct AlignedFree {
    void operator()(void* p) const { free(p); }
};

}  // namespace

uint32_t Adler32From0(const void* data, size_t length) {
    // The running form takes the two sums packed as (b << 16) | a: a start of 0 is a = b = 0. Every
    // written unit is summed, a megabyte at a time, so the sum runs on libdeflate's vector code,
    // which picks the widest steps the processor has.
    if (length == 0) return 0;
    return libdeflate_adler32(0, data, length);
}

void RecordUnitChecksum(WriteVerifyState* state, uint32_t unitIndex, uint32_t checksum) {
    const size_t group = unitIndex / 32;
    if (group >= state->groups.size()) {
        // Starting from at least 1 keeps the doubling from sticking at 0. Unit 163 is in group 5,
        // so an empty state grows 1, 2, 4, 8.
        size_t count = std::max<size_t>(state->groups.size(), 1);
        while (count <= group) count *= 2;
        state->groups.resize(count);
    }
    state->groups[group].pending |= 0x80000000u >> (unitIndex % 32);
    state->groups[group].checksums[unitIndex % 32] = checksum;
}

// A unit beyond the stored groups counts as not pending.
bool IsUnitPending(const WriteVerifyState* state, uint32_t unitIndex) {
    const size_t group = unitIndex / 32;
    return group < state->groups.size() && (state->groups[group].pending & (0x80000000u >> (unitIndex % 32)));
}

void TruncateUnits(WriteVerifyState* state, uint32_t units) {
    const size_t groups = (size_t(units) + 31) / 32;
    if (state->groups.size() > groups) state->groups.resize(groups);
    const uint32_t kept = units % 32;
    // With kept at 0 the cut falls between groups and nothing is left to clear; a missing last
    // group has nothing to clear either.
    if (kept == 0 || groups > state->groups.size()) return;
    UnitGroup& last = state->groups[groups - 1];
    // For 40 units, kept is 8: the mask 0x00FFFFFF drops units 40 to 63 and leaves the bits of 32
    // to 39.
    last.pending &= ~(0xFFFFFFFFu >> kept);
    std::fill(last.checksums + kept, last.checksums + 32, 0u);
}

bool WriteVerified(WriteVerifyState* state, WriteVerifyTarget* target, const void* data, int64_t offset,
                   uint32_t length) {
    const uint32_t unit = state->unitSize;
    if (unit == 0 || offset < state->dataStart || (offset - state->dataStart) % unit != 0) return false;
    // A write that reaches the end may finish with a partial unit, as no older bytes follow it in
    // that unit.
    if (offset + int64_t(length) >= state->size)
        state->size = offset + int64_t(length);
    else if (length % unit != 0)
        return false;
    if (!target->Write(data, offset, length)) return false;

    char stackBuffer[kStackLimit + 1];
    std::unique_ptr<void, AlignedFree> heapBuffer;
    void* buffer;
    // Rounding up to the alignment can skip up to 4095 bytes, so the stack serves units up to
    // 16384 bytes (16384 + 4095 = 0x4FFF); larger ones go to the heap.
    if (unit + kAlignment - 1 <= kStackLimit) {
        buffer = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(stackBuffer) + kAlignment - 1) &
                                         ~uintptr_t(kAlignment - 1));
    } else {
        void* p = nullptr;
        if (posix_memalign(&p, kAlignment, unit) != 0) return false;
        heapBuffer.reset(p);
        buffer = p;
    }

    const auto* bytes = static_cast<const uint8_t*>(data);
    const uint32_t first = uint32_t((offset - state->dataStart) / unit);
    const uint32_t units = (length + unit - 1) / unit;
    for (uint32_t i = 0; i < units; ++i) {
        // Only the last unit can be shorter: 1100 bytes in units of 512 give 512, 512 and 76.
        const uint32_t part = std::min(unit, length - i * unit);
        const uint32_t checksum = Adler32From0(bytes + size_t(i) * unit, part);
        // Marked before the read, so any early return below leaves this unit pending.
        RecordUnitChecksum(state, first + i, checksum);
        const int64_t unitOffset = offset + int64_t(i) * unit;
        const uint32_t toRead = uint32_t(std::min<int64_t>(unit, state->size - unitOffset));
        uint32_t read = 0;
        if (!target->Read(buffer, unitOffset, toRead, &read)) return false;
        if (read < part) return false;
        // Equal bytes have equal sums: only bytes that differ need the read-back's own sum.
        if (std::memcmp(buffer, bytes + size_t(i) * unit, part) != 0 &&
            Adler32From0(buffer, part) != checksum)
            return false;
        state->groups[(first + i) / 32].pending &= ~(0x80000000u >> ((first + i) % 32));
    }
    return true;
}

}  // namespace Vexmoor::Storage
