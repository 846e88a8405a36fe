#include "Agent/AgentInstaller/Source/Jobs/PatchRecordApply.h"

#include <cstring>
#include <memory>
#include <string>

#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Data/InstallerOgg.h"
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

InstallerStatus ApplyDifference(const char* name, Patch& patch, std::vector<uint8_t>& output,
                                const uint8_t* source, uint32_t sourceLength, uint32_t targetSize) {
    // The library's apply checks the source itself; the check is asked again
    // only to word a failure, so the old file is hashed once on the good path.
    output.assign(targetSize, 0);
    const bool ok = patch.Apply(source, sourceLength, output.data(), uint32_t(output.size()));
    std::string detail;
    if (!ok) patch.VerifySource(source, sourceLength, detail);
    if (ok) return InstallerStatus::Ok();
    return Failure(name,
                   detail + InstallerUtil::FormatLocalized(
                                "(PTCApply_BSDiff failed.) {ContactTechSupport} (OrvlUpdate::PTCApply)"));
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
