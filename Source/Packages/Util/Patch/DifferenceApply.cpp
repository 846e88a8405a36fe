#include "Packages/Util/Patch/DifferenceApply.h"

namespace Vexmoor::Patch::Detail {

namespace {

// Written with vector types: at -O2 the compiler leaves the byte loop scalar
// (the buffers may overlap), which made the add three times memcpy.
using Lane = uint8_t __attribute__((vector_size(32)));
constexpr size_t kLaneBytes = sizeof(Lane);

}  // namespace

__attribute__((target_clones("avx2", "default"))) void AddBytes(uint8_t* out, const uint8_t* diff,
                                                                const uint8_t* source, size_t n) {
    // Stores aligned to the lane, so that none of them straddles two cache lines (with a
    // misaligned destination every other one did); memcpy aligns its stores too.
    size_t i = std::min(n, (kLaneBytes - reinterpret_cast<uintptr_t>(out) % kLaneBytes) % kLaneBytes);
    for (size_t k = 0; k < i; ++k) out[k] = uint8_t(diff[k] + source[k]);
    for (; i + 2 * kLaneBytes <= n; i += 2 * kLaneBytes) {
        Lane d0, d1, s0, s1;
        std::memcpy(&d0, diff + i, sizeof d0);
        std::memcpy(&d1, diff + i + kLaneBytes, sizeof d1);
        std::memcpy(&s0, source + i, sizeof s0);
        std::memcpy(&s1, source + i + kLaneBytes, sizeof s1);
        d0 += s0;
        d1 += s1;
        std::memcpy(__builtin_assume_aligned(out + i, kLaneBytes), &d0, sizeof d0);
        std::memcpy(__builtin_assume_aligned(out + i + kLaneBytes, kLaneBytes), &d1, sizeof d1);
    }
    for (; i < n; ++i) out[i] = uint8_t(diff[i] + source[i]);
}

}  // namespace Vexmoor::Patch::Detail
