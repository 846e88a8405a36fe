#include "Packages/Util/Patch/DifferenceApply.h"

namespace Vexmoor::Patch::Detail {

namespace {

// Written with vector types: at -O2 the compiler leaves the byte loop scalar
// (the buffers may overlap), which made the add three times memcpy.
using Lane = uint8_t __attribute__((vector_size(32)));

}  // namespace

__attribute__((target_clones("avx2", "default"))) void AddBytes(uint8_t* out, const uint8_t* diff,
                                                                const uint8_t* source, size_t n) {
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        Lane d0, d1, s0, s1;
        std::memcpy(&d0, diff + i, sizeof d0);
        std::memcpy(&d1, diff + i + 32, sizeof d1);
        std::memcpy(&s0, source + i, sizeof s0);
        std::memcpy(&s1, source + i + 32, sizeof s1);
        d0 += s0;
        d1 += s1;
        std::memcpy(out + i, &d0, sizeof d0);
        std::memcpy(out + i + 32, &d1, sizeof d1);
    }
    for (; i < n; ++i) out[i] = uint8_t(diff[i] + source[i]);
}

}  // namespace Vexmoor::Patch::Detail
