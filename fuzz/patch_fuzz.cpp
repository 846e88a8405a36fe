// Fuzzes the patch parser and every apply path over damaged patch bytes: parse either container,
// from memory and through a reader that fetches what it does not hold (from a stream that may stop
// short), query it, verify and apply it, and run the difference and run-length code directly on
// the raw patch bytes. The input is a source and a patch:
//   source length (2 bytes, little-endian), reader mode (1 byte), source, patch
// The mode's low four bits say how much of the patch the fetching reader holds at first (in
// fifteenths), bit 4 that its stream fails past three quarters of the patch.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "Packages/Util/Patch/Difference.h"
#include "Packages/Util/Patch/Patch.h"

namespace {

using namespace Vexmoor::Patch;

constexpr uint32_t kMaxOutput = 4u << 20;

uint32_t Low32(const uint8_t* data, size_t size, size_t offset) {
    if (offset + 4 > size) return 0;
    return uint32_t(data[offset]) | uint32_t(data[offset + 1]) << 8 | uint32_t(data[offset + 2]) << 16 |
           uint32_t(data[offset + 3]) << 24;
}

// The patch bytes a reader does not hold, up to a limit.
class InputStream final : public IStream {
public:
    InputStream(const uint8_t* data, uint32_t length, uint32_t limit)
        : data_(data), length_(length), limit_(limit) {}
    uint32_t GetLength() override { return length_; }
    bool Read(uint32_t offset, uint8_t* destination, uint32_t length) override {
        if (uint64_t(offset) + length > limit_) return false;
        if (length) std::memcpy(destination, data_ + offset, length);
        return true;
    }

private:
    const uint8_t* data_;
    uint32_t length_;
    uint32_t limit_;
};

void Exercise(Patch* patch, const uint8_t* source, uint32_t sourceLength) {
    std::string error;
    patch->GetSourceSize();
    patch->GetTransformType();
    patch->GetTransformDataOffset();
    int32_t dataLength = 0;
    const uint8_t* transform = patch->GetTransformData(dataLength);
    patch->VerifySource(source, sourceLength, error);
    const uint32_t target = patch->GetTargetSize();
    if (target > kMaxOutput) return;
    std::vector<uint8_t> out(target);
    patch->Apply(source, sourceLength, out.data(), target);
    if (!transform) return;
    // Past the source check: the transform on its own.
    if (patch->GetFormatName()[0] == 'v')
        ApplyTransform(transform - kXfrmHeaderSize, out.data(), target, source, sourceLength);
    else
        ApplyLegacyDifference(transform - kLegacyHeaderSize, size_t(dataLength) + kLegacyHeaderSize,
                              out.data(), target, source, sourceLength);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;  // keeps unpacked output (128x) small
    Fuzz::Input in(data, size);
    const uint16_t wanted = in.Take<uint16_t>();
    const uint8_t mode = in.Take<uint8_t>();
    const std::string sourceText = in.TakeString(wanted);
    const std::string patchText(in.Rest());
    const auto* source = reinterpret_cast<const uint8_t*>(sourceText.data());
    const auto sourceLength = uint32_t(sourceText.size());
    const auto* patchBytes = reinterpret_cast<const uint8_t*>(patchText.data());
    const auto length = uint32_t(patchText.size());

    std::string error;
    uint32_t parsedTarget = UINT32_MAX;
    if (std::unique_ptr<Patch> patch{ParsePatch(new PatchReader(patchBytes, length), error)}) {
        parsedTarget = patch->GetTargetSize();
        Exercise(patch.get(), source, sourceLength);
    }
    if (parsedTarget <= kMaxOutput) {
        std::vector<uint8_t> out(parsedTarget);
        ApplyPatchBuffer(patchBytes, length, out.data(), parsedTarget, source, sourceLength);
    }

    // The same bytes through a reader that holds their first part and fetches the rest.
    const uint32_t held = uint32_t(uint64_t(length) * (mode & 15) / 15);
    InputStream stream(patchBytes, length, (mode & 16) ? length - length / 4 : length);
    auto* buffer = static_cast<uint8_t*>(std::malloc(length ? length : 1));
    if (buffer) {
        if (held) std::memcpy(buffer, patchBytes, held);
        if (std::unique_ptr<Patch> patch{
                ParsePatch(new PatchReader(buffer, held, length, true, &stream), error)})
            Exercise(patch.get(), source, sourceLength);
    }

    // The difference and the packed form straight from the patch bytes.
    const uint32_t target = Low32(patchBytes, length, 24) & 0x7FFFFFFF;
    if (target <= kMaxOutput) {
        std::vector<uint8_t> out(target);
        ApplyBsdiff(patchBytes, length, out.data(), target, source, sourceLength);
    }
    size_t unpacked = length;
    if (UniqueBytes bytes =
            UnpackRle(patchBytes, unpacked, length ? patchBytes[length - 1] % 32 : 0, kMaxOutput)) {
        const uint32_t packedTarget = Low32(bytes.get(), unpacked, 24) & 0x7FFFFFFF;
        if (packedTarget <= kMaxOutput) {
            std::vector<uint8_t> out(packedTarget);
            ApplyPackedBsdiff(patchBytes, length, out.data(), packedTarget, source, sourceLength);
        }
    }
    return 0;
}
