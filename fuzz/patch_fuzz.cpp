// Fuzzes the patch parser and every apply path over damaged patch bytes: parse
// either container, query it, verify and apply it, and run the difference and
// run-length code directly on the raw input.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Packages/Util/Patch/Difference.h"
#include "Packages/Util/Patch/Patch.h"

namespace {

constexpr uint32_t kMaxOutput = 4u << 20;

uint32_t Low32(const uint8_t* data, size_t size, size_t offset) {
    if (offset + 4 > size) return 0;
    return uint32_t(data[offset]) | uint32_t(data[offset + 1]) << 8 | uint32_t(data[offset + 2]) << 16 |
           uint32_t(data[offset + 3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Vexmoor::Patch;
    if (size > (1u << 16)) return 0;  // keeps unpacked output (128x) small
    const uint32_t length = uint32_t(size);
    // The patch bytes double as the source; its length varies with the first byte.
    const uint8_t* source = data;
    const uint32_t sourceLength = size ? uint32_t(size * (data[0] & 3) / 3) : 0;

    std::string error;
    std::unique_ptr<Patch> patch(ParsePatch(new PatchReader(data, length), error));
    if (patch) {
        patch->GetSourceSize();
        patch->GetFormatName();
        patch->GetTransformDataOffset();
        int32_t dataLength = 0;
        const uint8_t* transform = patch->GetTransformData(dataLength);
        patch->VerifySource(source, sourceLength, error);
        uint32_t target = patch->GetTargetSize();
        if (target <= kMaxOutput) {
            std::vector<uint8_t> out(target);
            patch->Apply(source, sourceLength, out.data(), target);
            if (patch->GetFormatName()[0] == 'v') {
                // Past the source check: the transform on its own.
                ApplyTransform(transform - kXfrmHeaderSize, out.data(), target, source, sourceLength);
            } else {
                ApplyLegacyDifference(data, size, out.data(), target, source, sourceLength);
            }
        }
    }

    // The difference and the packed form straight from the input.
    uint32_t target = Low32(data, size, 24) & 0x7FFFFFFF;
    if (target <= kMaxOutput) {
        std::vector<uint8_t> out(target);
        ApplyBsdiff(data, size, out.data(), target, source, sourceLength);
    }
    size_t unpacked = size;
    if (UniqueBytes bytes = UnpackRle(data, unpacked, data && size ? data[size - 1] % 32 : 0, kMaxOutput)) {
        uint32_t packedTarget = Low32(bytes.get(), unpacked, 24) & 0x7FFFFFFF;
        if (packedTarget <= kMaxOutput) {
            std::vector<uint8_t> out(packedTarget);
            ApplyPackedBsdiff(data, size, out.data(), packedTarget, source, sourceLength);
        }
    }
    return 0;
}
