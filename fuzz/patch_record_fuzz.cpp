// Fuzzes the installer's patch-record application over arbitrary records and sources, and the
// question whether a record needs its old file. The input is:
//   source length (2 bytes, little-endian), source, record
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Jobs/PatchRecordApply.h"
#include "FuzzInput.h"
#include "Packages/Util/Patch/Patch.h"

namespace {
// The archive's own index bounds a target size before a record is applied; here the bound is ours.
constexpr uint32_t kMaxTarget = 4u << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    Fuzz::Input in(data, size);
    const uint16_t wanted = in.Take<uint16_t>();
    const std::string source = in.TakeString(wanted);
    const std::string record(in.Rest());
    const auto* recordBytes = reinterpret_cast<const uint8_t*>(record.data());
    const auto recordLength = uint32_t(record.size());

    if (std::unique_ptr<Vexmoor::Patch::Patch> patch{
            Vexmoor::Patch::ParsePatchBuffer(recordBytes, recordLength)}) {
        if (patch->GetTargetSize() > kMaxTarget) return 0;
    }
    PTCRecordNeedsSource(recordBytes, recordLength);
    std::vector<uint8_t> out;
    const InstallerStatus status =
        OrvlUpdate::PTCApply("fuzz", reinterpret_cast<const uint8_t*>(source.data()), uint32_t(source.size()),
                             recordBytes, recordLength, out);
    if (status.IsFailure() && status.Code() != kCodeFileFailure) __builtin_trap();
    return 0;
}
