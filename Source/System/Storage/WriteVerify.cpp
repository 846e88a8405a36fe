#include "System/Storage/WriteVerify.h"

#include <zlib.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace Vexmoor::Storage {
namespace {

constexpr size_t kAlignment = 4096;
constexpr size_t kStackLimit = 0x4FFF;

struct AlignedFree {
    void operator()(void* p) const { free(p); }
};

#if defined(__x86_64__)
constexpr uint32_t kAdlerModulus = 65521;
// The most 32-byte steps whose sums stay within the 32-bit lanes before they are reduced.
constexpr size_t kStepsPerReduction = 5536 / 32;

__attribute__((target("avx2"))) uint64_t LaneSum(__m256i v) {
    alignas(32) uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
    uint64_t sum = 0;
    for (uint32_t lane : lanes) sum += lane;
    return sum;
}

// The same sums as zlib's, 32 bytes a step: a gains each byte, b gains a after each byte, so one
// step adds 32 × (a before it) plus byte i weighted 32 − i to b.
__attribute__((target("avx2"))) uint32_t Adler32Wide(uint32_t start, const uint8_t* p, size_t n) {
    uint64_t a = start & 0xFFFF, b = start >> 16;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17,
                                             16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m256i ones = _mm256_set1_epi16(1);
    while (n >= 32) {
        const size_t steps = std::min(n / 32, kStepsPerReduction);
        __m256i bytes = zero, before = zero, weighted = zero;
        for (size_t k = 0; k < steps; ++k, p += 32) {
            const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            before = _mm256_add_epi32(before, bytes);
            bytes = _mm256_add_epi32(bytes, _mm256_sad_epu8(d, zero));
            weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(d, weights), ones));
        }
        n -= steps * 32;
        b = (b + a * steps * 32 + 32 * LaneSum(before) + LaneSum(weighted)) % kAdlerModulus;
        a = (a + LaneSum(bytes)) % kAdlerModulus;
    }
    const uint32_t packed = uint32_t((b << 16) | a);
    return n == 0 ? packed : uint32_t(adler32_z(packed, p, n));
}

bool HasWideSteps() {
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide;
}
#endif

}  // namespace

uint32_t Adler32From0(const void* data, size_t length) {
    // zlib's running form takes the two sums packed as (b << 16) | a: a start of 0 is a = b = 0.
    // A null buffer asks zlib for its own start value (1), so nothing to sum is answered here.
    if (length == 0) return 0;
#if defined(__x86_64__)
    // Every written unit is summed: a megabyte at a time, zlib's byte loop is most of the check.
    if (HasWideSteps()) return Adler32Wide(0, static_cast<const uint8_t*>(data), length);
#endif
    return uint32_t(adler32_z(0, static_cast<const Bytef*>(data), length));
}

void RecordUnitChecksum(WriteVerifyState* state, uint32_t unitIndex, uint32_t checksum) {
    const size_t group = unitIndex / 32;
    if (group >= state->groups.size()) {
        size_t count = std::max<size_t>(state->groups.size(), 1);
        while (count <= group) count *= 2;
        state->groups.resize(count);
    }
    state->groups[group].pending |= 0x80000000u >> (unitIndex % 32);
    state->groups[group].checksums[unitIndex % 32] = checksum;
}

bool IsUnitPending(const WriteVerifyState* state, uint32_t unitIndex) {
    const size_t group = unitIndex / 32;
    return group < state->groups.size() && (state->groups[group].pending & (0x80000000u >> (unitIndex % 32)));
}

void TruncateUnits(WriteVerifyState* state, uint32_t units) {
    const size_t groups = (size_t(units) + 31) / 32;
    if (state->groups.size() > groups) state->groups.resize(groups);
    const uint32_t kept = units % 32;
    if (kept == 0 || groups > state->groups.size()) return;
    UnitGroup& last = state->groups[groups - 1];
    last.pending &= ~(0xFFFFFFFFu >> kept);
    std::fill(last.checksums + kept, last.checksums + 32, 0u);
}

bool WriteVerified(WriteVerifyState* state, WriteVerifyTarget* target, const void* data, int64_t offset,
                   uint32_t length) {
    const uint32_t unit = state->unitSize;
    if (unit == 0 || offset < state->dataStart || (offset - state->dataStart) % unit != 0) return false;
    if (offset + int64_t(length) >= state->size)
        state->size = offset + int64_t(length);
    else if (length % unit != 0)
        return false;
    if (!target->Write(data, offset, length)) return false;

    char stackBuffer[kStackLimit + 1];
    std::unique_ptr<void, AlignedFree> heapBuffer;
    void* buffer;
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
        const uint32_t part = std::min(unit, length - i * unit);
        const uint32_t checksum = Adler32From0(bytes + size_t(i) * unit, part);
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
