#include "Agent/AgentInstaller/Source/Jobs/PatchRecordApply.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Data/InstallerOgg.h"
#include "Packages/Util/Patch/Difference.h"
#include "Packages/Util/Patch/Patch.h"

using Vexmoor::Patch::Patch;

namespace {

constexpr const char* kLead = "{ErrorApplyingPatch%s} ";

InstallerStatus Failure(const char* name, const std::string& tail) {
    return InstallerStatus::Error(InstallerUtil::FormatLocalized(kLead, name) + tail, {kCodeFileFailure, {}});
}

// A record that shows a patch container's signature but did not parse is a
// damaged patch; taking it as the new file's content would install garbage.
bool CarriesPatchSignature(const uint8_t* record, uint32_t length, const std::string& parseError) {
    if (parseError.rfind("New style patch", 0) == 0) return true;
    return length >= Vexmoor::Patch::kLegacyHeaderSize && record[0] == Vexmoor::Patch::kLegacyHeaderSize &&
           record[1] == 0 && record[2] == 4;
}

uint32_t ReadLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The most a difference can make, read from its own length header: a flat "BSDIFF40" difference
// holds every diff and extra byte of the target, and a packed one declares its unpacked length
// (header, control block and target together). Zero when the data cannot be a difference.
uint64_t DifferenceTargetBound(Patch& patch) {
    constexpr uint32_t kHeader = 32;
    int32_t length = 0;
    const uint8_t* data = patch.GetTransformData(length);
    if (!data || length < 0) return 0;
    const uint32_t dataLength = uint32_t(length);
    switch (patch.GetTransformType()) {
        case Vexmoor::Patch::kTransformBsdp:
            return dataLength >= kHeader ? dataLength - kHeader : 0;
        case Vexmoor::Patch::kTransformBsd0: {
            if (dataLength < 4) return 0;
            // A legacy record counts its own header in the packed length.
            const uint32_t bias =
                std::strcmp(patch.GetFormatName(), "legacy") == 0 ? Vexmoor::Patch::kLegacyHeaderSize : 0;
            const uint32_t unpacked = ReadLE32(data);
            return unpacked >= bias + kHeader ? unpacked - bias - kHeader : 0;
        }
        default:
            return 0;  // no difference this build can apply
    }
}

InstallerStatus ApplyDifference(const char* name, Patch& patch, std::vector<uint8_t>& output,
                                const uint8_t* source, uint32_t sourceLength, uint32_t targetSize) {
    const auto failed = [&](const std::string& detail) {
        std::vector<uint8_t>().swap(output);
        return Failure(name,
                       detail + InstallerUtil::FormatLocalized(
                                    "(PTCApply_BSDiff failed.) {ContactTechSupport} (OrvlUpdate::PTCApply)"));
    };
    // The record's target size is only a claim: the source must be the one the record was made
    // from, and the difference must be able to make that much, before the output is sized.
    std::string detail;
    if (!patch.VerifySource(source, sourceLength, detail)) return failed(detail);
    const bool legacy = std::strcmp(patch.GetFormatName(), "legacy") == 0;
    if (legacy && sourceLength != patch.GetSourceSize()) return failed("");
    if (targetSize > DifferenceTargetBound(patch)) return failed("");
    int32_t length = 0;
    const uint8_t* data = patch.GetTransformData(length);
    // The packed length is a claim as well: the runs must make the target from this source
    // before the output is sized for it.
    if (patch.GetTransformType() == Vexmoor::Patch::kTransformBsd0 &&
        !Vexmoor::Patch::PackedDifferenceMakes(
            data, size_t(length), legacy ? Vexmoor::Patch::kLegacyHeaderSize : 0, targetSize, sourceLength))
        return failed("");
    // A target that the difference does make may still not fit this process.
    try {
        output.assign(targetSize, 0);
    } catch (const std::bad_alloc&) {
        return failed("");
    }
    // The source was checked above, so the difference is applied without hashing it again.
    const bool ok =
        legacy ? Vexmoor::Patch::ApplyLegacyDifference(data - Vexmoor::Patch::kLegacyHeaderSize,
                                                       size_t(length) + Vexmoor::Patch::kLegacyHeaderSize,
                                                       output.data(), output.size(), source, sourceLength)
               : Vexmoor::Patch::ApplyTransform(data - Vexmoor::Patch::kXfrmHeaderSize, output.data(),
                                                output.size(), source, sourceLength);
    if (!ok) return failed("");
    return InstallerStatus::Ok();
}

InstallerStatus ApplyCopy(const char* name, Patch& patch, std::vector<uint8_t>& output, uint32_t targetSize) {
    int32_t length = 0;
    const uint8_t* payload = patch.GetTransformData(length);
    if (!payload || length < 0 || uint32_t(length) < targetSize) {
        return Failure(
            name, InstallerUtil::FormatLocalized(
                      "(COPY payload shorter than the target.) {ContactTechSupport} (OrvlUpdate::PTCApply)"));
    }
    output.assign(payload, payload + targetSize);
    return InstallerStatus::Ok();
}

InstallerStatus ApplyOgg(const char* name, Patch& patch, std::vector<uint8_t>& output) {
    int32_t length = 0;
    const uint8_t* payload = patch.GetTransformData(length);
    if (!payload || length < 0) {
        return Failure(name, InstallerUtil::FormatLocalized(
                                 "(PTCApply_BSDiff failed.) {ContactTechSupport} (OrvlUpdate::PTCApply)"));
    }
    // The decoder sizes the output itself, whatever the header's target size.
    output.clear();
    return InstallerDecompressOgg(payload, uint32_t(length), output);
}

}  // namespace

namespace OrvlUpdate {

InstallerStatus PTCApply(const char* name, const uint8_t* source, uint32_t sourceLength,
                         const uint8_t* record, uint32_t recordLength, std::vector<uint8_t>& output) {
    if (!name) name = "";
    if (!record) recordLength = 0;
    if (!source) sourceLength = 0;
    std::string parseError;
    std::unique_ptr<Patch> patch(
        Vexmoor::Patch::ParsePatch(new Vexmoor::Patch::PatchReader(record, recordLength), parseError));
    if (!patch) {
        if (CarriesPatchSignature(record, recordLength, parseError)) {
            return Failure(name, InstallerUtil::FormatLocalized(
                                     "(Damaged patch: %s.) {ContactTechSupport} (OrvlUpdate::PTCApply)",
                                     parseError.c_str()));
        }
        output.assign(record, record + recordLength);
        return InstallerStatus::Ok();
    }
    const uint32_t targetSize = patch->GetTargetSize();
    if (targetSize == 0) return InstallerStatus::Ok();
    output.clear();

    InstallerStatus result;
    switch (patch->GetTransformType()) {
        case Vexmoor::Patch::kTransformBsd0:
        case Vexmoor::Patch::kTransformBsdp:
        case Vexmoor::Patch::kTransformCoup:
            result.Merge(ApplyDifference(name, *patch, output, source, sourceLength, targetSize));
            break;
        case Vexmoor::Patch::kTransformCpog:
            result.Merge(ApplyOgg(name, *patch, output));
            break;
        case Vexmoor::Patch::kTransformCopy:
            result.Merge(ApplyCopy(name, *patch, output, targetSize));
            break;
        default:
            result.Merge(
                Failure(name, InstallerUtil::FormatLocalized(
                                  "(Unknown patch type: %d.) {ContactTechSupport} (OrvlUpdate::PTCApply)",
                                  int32_t(patch->GetTransformType()))));
            break;
    }
    return result;
}

}  // namespace OrvlUpdate

bool PTCRecordNeedsSource(const uint8_t* record, uint32_t recordLength) {
    if (!record) return false;
    std::unique_ptr<Patch> patch(Vexmoor::Patch::ParsePatchBuffer(record, recordLength));
    if (!patch) return false;
    const uint32_t type = patch->GetTransformType();
    return type != Vexmoor::Patch::kTransformCopy && type != Vexmoor::Patch::kTransformCpog;
}
