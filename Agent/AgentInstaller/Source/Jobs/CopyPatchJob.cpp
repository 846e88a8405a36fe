#include "Agent/AgentInstaller/Source/Jobs/CopyPatchJob.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Jobs/ArchiveJobCalls.h"
#include "Agent/AgentInstaller/Source/Jobs/FileJobs.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Util/Patch/Patch.h"
#include "System/File/File.h"
#include "System/Hash/MD5.h"

using InstallerUtil::FormatLocalized;
using namespace Vexmoor::Pakvane;

void CopyPatchJob::Fail(const InstallerStatus& status) {
    if (target_->IsStreamed())
        LogWarning(status.Message());
    else
        ReportStatus(status);
}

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

}  // namespace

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

    std::vector<uint8_t> chunk(kChunkSize);
    ReadRetry retry;
    const bool relocationAllowed = ReadRetry::RelocationAllowed();
    ReadRetry::Decision decision = ReadRetry::kRetry;
    // Reads the next chunk into `chunk`; false when the read failed for good.
    const auto readChunk = [&](uint32_t* got) {
        for (;;) {
            if (retry.TakeRefresh()) JobArchiveCalls::RefreshArchive(GetOwnerArchive(file));
            *got = 0;
            if (SFileReadFile(file, chunk.data(), kChunkSize, got)) return true;
            decision = retry.OnFailure(relocationAllowed);
            if (decision != ReadRetry::kRetry) return false;
        }
    };
    const auto patchError = [&](const std::string& tail) {
        ReportStatus(
            InstallerStatus(kSeverityError, FormatLocalized("{ErrorApplyingPatch%s} ", destination_) + tail));
    };

    uint32_t got = 0;
    bool readFailed = !readChunk(&got);
    // The file is either the new file itself or a record that carries it: a record is known by its
    // header, whatever part of it the first read holds, and only its payload is the new file.
    uint64_t skip = 0;
    uint64_t outputSize = uint64_t(size);
    if (!readFailed) {
        Vexmoor::Patch::PatchHeader header;
        const Vexmoor::Patch::PatchHeaderKind kind =
            Vexmoor::Patch::ReadPatchHeader(chunk.data(), got, uint64_t(size), &header);
        if (kind == Vexmoor::Patch::PatchHeaderKind::Damaged) {
            patchError(FormatLocalized("(Damaged patch.) {ContactTechSupport} (CopyPatchJob::Execute)"));
            return false;
        }
        if (kind == Vexmoor::Patch::PatchHeaderKind::Patch) {
            if (header.transformType != Vexmoor::Patch::kTransformCopy) {
                // A real patch here would install its bytes as the file.
                patchError(
                    FormatLocalized("(Unknown patch type: %d.) {ContactTechSupport} (CopyPatchJob::Execute)",
                                    int32_t(header.transformType)));
                return false;
            }
            if (header.dataLength < header.targetSize) {
                patchError(FormatLocalized(
                    "(COPY payload shorter than the target.) {ContactTechSupport} (CopyPatchJob::Execute)"));
                return false;
            }
            skip = header.dataOffset;
            outputSize = header.targetSize;
        }
    }

    RepackTarget::FileHandle handle = nullptr;
    if (!readFailed) {
        InstallerStatus opened =
            target_->Open(destination_, std::string(), uint32_t(outputSize), std::string(), 0, &handle);
        if (opened.Severity() > kSeverityNote) {
            Fail(opened);
            return false;
        }
    }

    MD5Context md5;
    MD5Init(&md5);
    bool failed = false;
    uint64_t read = 0;
    uint64_t written = 0;
    while (!readFailed) {
        if (got == 0) {
            // A file that ends early (cut while it was read) is not the new file.
            readFailed = read != uint64_t(size);
            break;
        }
        // The part of this chunk that belongs to the new file: past the record's header, up to its size.
        const uint64_t from = skip > read ? std::min<uint64_t>(skip - read, got) : 0;
        const uint64_t left = outputSize - written;
        const uint32_t count = uint32_t(std::min<uint64_t>(got - from, left));
        read += got;
        if (count) {
            MD5Update(&md5, chunk.data() + from, count);
            const InstallerStatus done =
                target_->Write(handle, chunk.data() + from, count, RepackTarget::kCurrentPosition);
            if (done.Severity() > kSeverityNote) {
                Fail(done);
                failed = true;
                break;
            }
            written += count;
        }
        if (!readChunk(&got)) readFailed = true;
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
    if (!failed && expectedMd5_) {
        // The new file is checked before it is committed: a wrong one never stands as the new version.
        uint8_t actual[16];
        MD5Final(actual, &md5);
        if (std::memcmp(actual, expectedMd5_->data(), 16) != 0) {
            ReportStatus(InstallerStatus::Error(
                FormatLocalized("{ErrorApplyingPatch%s} ", destination_) +
                    FormatLocalized("(MD5 mismatch: expected 0x%s, actual 0x%s.) {ContactTechSupport} "
                                    "(CopyPatchJob::Execute)",
                                    Hex(expectedMd5_->data()).c_str(), Hex(actual).c_str()),
                {kCodeFileFailure, {}}));
            failed = true;
        }
    }
    // A failed copy leaves no partial file behind to be taken for the new one.
    if (failed) {
        if (handle) target_->Discard(handle);
        return false;
    }
    const InstallerStatus closed = target_->Close(handle);
    if (closed.Severity() > kSeverityNote) {
        Fail(closed);
        return false;
    }
    return true;
}
