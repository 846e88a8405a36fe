#include "Agent/AgentInstaller/Source/Jobs/PatchJob.h"

#include <cstdio>
#include <cstring>

#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Jobs/PatchRecordApply.h"
#include "System/Hash/MD5.h"

namespace {

std::string Hex(const uint8_t* digest) {
    std::string text;
    char pair[3];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", digest[i]);
        text += pair;
    }
    return text;
}

bool Fail(PatchJob& job, const InstallerStatus& status) {
    job.ReportStatus(status);
    return false;
}

}  // namespace

bool PatchJob::Run() {
    const JobBytes* old = GetJobBytes(*this, 0);
    const JobBytes* record = GetJobBytes(*this, 1);
    const auto* params = GetJobInput<PatchJobParams>(*this, 2);
    if (!old || !record || !params) {
        return Fail(*this,
                    InstallerStatus::Error(InstallerUtil::FormatLocalized(
                                               "{InstallFailed} {ContactTechSupport} (PatchJob::Execute)"),
                                           {kCodeFileFailure, {}}));
    }
    Vexmoor::Jobs::RefPtr<InstallerBuffer> result(new InstallerBuffer(0));
    const InstallerStatus status = OrvlUpdate::PTCApply(
        params->name.c_str(), old->bytes.empty() ? nullptr : old->bytes.data(), uint32_t(old->bytes.size()),
        record->bytes.data(), uint32_t(record->bytes.size()), result->bytes);
    // Warnings are not reported: the new data stands.
    if (status.Severity() >= kSeverityError) return Fail(*this, status);
    if (params->expectedMd5) {
        // The new file is checked before anything writes it.
        uint8_t actual[16];
        MD5Digest(result->bytes.data(), result->bytes.size(), actual);
        if (std::memcmp(actual, params->expectedMd5->data(), 16) != 0) {
            return Fail(*this,
                        InstallerStatus::Error(
                            InstallerUtil::FormatLocalized("{ErrorApplyingPatch%s} ", params->name.c_str()) +
                                InstallerUtil::FormatLocalized("(MD5 mismatch: expected 0x%s, actual 0x%s.) "
                                                               "{ContactTechSupport} (PatchJob::Execute)",
                                                               Hex(params->expectedMd5->data()).c_str(),
                                                               Hex(actual).c_str()),
                            {kCodeFileFailure, {}}));
        }
    }
    SetOutput(result.get());
    return true;
}
