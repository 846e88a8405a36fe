#include "Agent/AgentInstaller/Source/Jobs/CopyPatchJob.h"

#include <memory>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Jobs/ArchiveJobCalls.h"
#include "Agent/AgentInstaller/Source/Jobs/FileJobs.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Util/Patch/Patch.h"
#include "System/File/File.h"

using InstallerUtil::FormatLocalized;
using namespace Vexmoor::Pakvane;

void CopyPatchJob::Fail(const InstallerStatus& status) {
    if (target_->IsStreamed())
        LogWarning(status.Message());
    else
        ReportStatus(status);
}

bool CopyPatchJob::Run() {
    const auto* input = GetJobInput<HSFileJobData>(*this, 0);
    SFileHandle file = input ? input->GetFile() : nullptr;
    if (!file || !target_) {
        ReportStatus(InstallerStatus::Error(
            FormatLocalized("{InstallFailed} {ContactTechSupport} (CopyPatchJob::Execute)")));
        return false;
    }
    const std::string patchName = InstallerUtil::ToPosixPath(SFileGetFileName(file));
    const int64_t size = SFileGetFileSize(file);
    if (size < 0 || (uint64_t(size) >> 32) != 0) {
        // The targets take 32-bit sizes; a larger file cannot be installed through them.
        ReportStatus(InstallerStatus::Error(
            FormatLocalized("{File%sIsOver4GB} (CopyPatchJob::Execute)", patchName), {kCodeFileFailure, {}}));
        return false;
    }

    RepackTarget::FileHandle handle = nullptr;
    InstallerStatus opened =
        target_->Open(destination_, std::string(), uint32_t(size), std::string(), 0, &handle);
    if (opened.Severity() > kSeverityNote) {
        Fail(opened);
        return false;
    }

    std::vector<uint8_t> chunk(kChunkSize);
    ReadRetry retry;
    const bool relocationAllowed = ReadRetry::RelocationAllowed();
    ReadRetry::Decision decision = ReadRetry::kRetry;
    bool first = true;
    bool failed = false;
    bool readFailed = false;
    uint64_t copied = 0;
    for (;;) {
        if (retry.TakeRefresh()) JobArchiveCalls::RefreshArchive(GetOwnerArchive(file));
        uint32_t got = 0;
        if (!SFileReadFile(file, chunk.data(), kChunkSize, &got)) {
            decision = retry.OnFailure(relocationAllowed);
            if (decision == ReadRetry::kRetry) continue;
            readFailed = true;
            break;
        }
        if (got == 0) {
            // A file that ends early (cut while it was read) is not the new file.
            readFailed = copied != uint64_t(size);
            break;
        }
        copied += got;
        if (first) {
            first = false;
            // The file must be the new file itself; a patch here would install its bytes as the file.
            std::unique_ptr<Vexmoor::Patch::Patch> patch(Vexmoor::Patch::ParsePatchBuffer(chunk.data(), got));
            if (patch) {
                ReportStatus(InstallerStatus(
                    kSeverityError,
                    FormatLocalized("{ErrorApplyingPatch%s} ", destination_) +
                        FormatLocalized(
                            "(Unknown patch type: %d.) {ContactTechSupport} (CopyPatchJob::Execute)",
                            int32_t(patch->GetTransformType()))));
                failed = true;
                break;
            }
        }
        const InstallerStatus written =
            target_->Write(handle, chunk.data(), got, RepackTarget::kCurrentPosition);
        if (written.Severity() > kSeverityNote) {
            Fail(written);
            failed = true;
            break;
        }
    }

    if (readFailed) {
        const int error = Vexmoor::File::GetLastError();
        if (decision == ReadRetry::kTimedOut && target_->IsStreamed()) {
            LogWarning(FormatLocalized("WARNING: error %d reading %s from disk ", error, patchName));
        } else {
            const std::string archiveName = InstallerUtil::GetArchiveDisplayName(GetOwnerArchive(file));
            ReportStatus(InstallerStatus::Error(
                FormatLocalized(
                    "{MediaError%dReading%sonDisk%s} {ContactTechSupport} (CopyPatchJob::Execute)", error,
                    patchName, InstallerUtil::GetPathVolume(archiveName)),
                {kCodeFileFailure, {}}));
        }
        failed = true;
    }
    // A failed copy leaves no partial file behind to be taken for the new one.
    if (failed) {
        target_->Discard(handle);
        return false;
    }
    const InstallerStatus closed = target_->Close(handle);
    if (closed.Severity() > kSeverityNote) {
        Fail(closed);
        return false;
    }
    return true;
}
