#include "Agent/AgentInstaller/Source/Jobs/FileJobs.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "Agent/AgentInstaller/Source/Base/InstallLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallProgress.h"
#include "Agent/AgentInstaller/Source/Base/InstalledBytes.h"
#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/ProductRules.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Data/InstallerVolumes.h"
#include "Agent/AgentInstaller/Source/Jobs/ArchiveJobCalls.h"
#include "Agent/AgentInstaller/Source/Jobs/InterleavedMD5List.h"
#include "Agent/AgentInstaller/Source/Script/Conditions.h"
#include "Agent/Util/RunOnceFix.h"
#include "Packages/Pakvane/PakvaneSettings.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "System/File/FileError.h"
#include "System/String/String.h"
#include "System/Time/Clock.h"
#include "System/Time/Time.h"

using namespace Vexmoor::Pakvane;
using InstallerUtil::FormatLocalized;
using InstallerUtil::ToPosixPath;

namespace {

constexpr uint32_t kOpenFlagsForWrite = 1024;
constexpr int64_t kNewFile = -1;
constexpr uint32_t kFirstPauseMs = 100;
constexpr uint32_t kLongestPauseMs = 5000;

std::string FileName(SFileHandle file) {
    const char* name = file ? SFileGetFileName(file) : nullptr;
    return ToPosixPath(name ? name : "");
}

std::string ArchiveNameOf(SFileHandle file) {
    char name[1024] = {};
    const uint64_t archive = file ? GetOwnerArchive(file) : 0;
    if (archive) SFileGetArchiveName(archive, name, sizeof name);
    return name;
}

InstallerStatus FileFailure(std::string message) {
    return InstallerStatus::Error(std::move(message), {kCodeFileFailure, {}});
}

std::string FilePart(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::mutex g_zeroLock;
std::unique_ptr<uint8_t[]> g_zeroBlock;

}  // namespace

void InstallerTrace(const char* format, ...) {
    char line[4096];
    va_list arguments;
    va_start(arguments, format);
    Vexmoor::String::VPrintf(line, sizeof line, format, arguments);
    va_end(arguments);
    InstallerDebugLog("%s", line);
    std::fputs(line, stdout);
}

bool CurrentTargetIsStreamed() {
    RepackTarget* target = GetInstallerState().GetRepackTarget();
    return target && target->IsStreamed();
}

const uint8_t* GetZeroBlock() {
    std::lock_guard<std::mutex> guard(g_zeroLock);
    if (!g_zeroBlock) g_zeroBlock.reset(new uint8_t[ZeroWriteJob::kChunk]());
    return g_zeroBlock.get();
}

void ReleaseZeroBlock() {
    std::lock_guard<std::mutex> guard(g_zeroLock);
    g_zeroBlock.reset();
}

// ---- Read retries ----

bool ReadRetry::RelocationAllowed() {
    if (GetConditions().IsSet("UpgradeInstall")) return false;
    const InstallerProductData& data = GetInstallerProductData();
    return !data.Contains("Web_Install") && !data.Contains("Discless_Install");
}

bool ReadRetry::Relocate(bool allowed) {
    const InstallerProductData& data = GetInstallerProductData();
    if (!allowed || !data.Contains("MacOS_InstallerData")) return false;
    const std::string fields = data.Expand("{MacOS_InstallerData}");
    const std::string title = InstallerUtil::GetDelimitedField(fields.c_str(), ':', 1);
    const std::string check = InstallerUtil::GetDelimitedField(fields.c_str(), ':', 2);
    if (FindEjectableVolume(title, check).empty()) return false;
    refresh_ = true;
    return true;
}

ReadRetry::Decision ReadRetry::OnFailure(bool relocationAllowed, const std::string& message) {
    const uint32_t attempt = attempts_++;
    if (attempt == 0) return kRetry;
    if (BaseProductSpecific::IsHaltRequested()) return kGiveUp;
    if (attempt == 1) {
        // Streaming storage fetches missing data itself; retrying here would only compete with it.
        BaseProductSpecific* specifics = GetProductSpecifics();
        if (specifics && specifics->IsStreamingInstall()) return kGiveUp;
        GetInstallLog().Write("Error encountered. Retrying: " + message);
        noted_ = Vexmoor::Time::GetMicroseconds() / 1000;
        pauseMs_ = kFirstPauseMs;
        return kRetry;
    }
    const uint64_t now = Vexmoor::Time::GetMicroseconds() / 1000;
    if (attempt != 49 && now - noted_ > uint64_t(kTimeLimitSeconds) * 1000) return kTimedOut;
    // Only another copy of the data (the disc found again) can make the next read succeed: without
    // one, trying again would hold the one read thread for nothing.
    if (!Relocate(relocationAllowed)) return kGiveUp;
    // The read thread serves every file: pause between attempts instead of spinning on it.
    Vexmoor::Time::SleepMilliseconds(pauseMs_);
    pauseMs_ = std::min(pauseMs_ * 2, kLongestPauseMs);
    return kRetry;
}

bool ReadRetry::TakeRefresh() {
    const bool refresh = refresh_;
    refresh_ = false;
    return refresh;
}

// ---- Reads ----

bool ReadJob::Run() {
    auto* source = GetJobInput<HSFileJobData>(*this, 0);
    SFileHandle file = source ? source->GetFile() : nullptr;
    if (!file) return false;
    // A file on disk has no block entry: its bytes are stored as they are.
    const uint64_t owner = GetOwnerArchive(file);
    const int64_t stored = owner ? SFileGetFileCompressedSize(file) : SFileGetFileSize(file);
    const std::string name = FileName(file);
    // The buffer is sized from the entry's stored size, which cannot pass the archive it lies in.
    const uint64_t archiveSize = owner ? SFileGetArchiveSize(owner) : 0;
    const bool fits = archiveSize == 0 || (stored >= 0 && uint64_t(stored) <= archiveSize);
    int readError = 0;
    if (!fits) readError = SFILE_ERROR_FILE_INVALID;
    if (fits && stored >= 0 && (uint64_t(stored) >> 32) == 0) {
        Vexmoor::Jobs::RefPtr<InstallerBuffer> buffer = new InstallerBuffer(uint32_t(stored));
        const bool relocation = ReadRetry::RelocationAllowed();
        ReadRetry retry;
        for (;;) {
            if (retry.TakeRefresh()) JobArchiveCalls::RefreshArchive(GetOwnerArchive(file));
            // Every attempt reads the whole stored range again.
            SFileSetFilePointer(file, 0, 0);
            Vexmoor::Pakvane::SFileSetLastError(0);
            uint32_t got = 0;
            if (stored == 0 ||
                (SFileReadFile(file, buffer->GetData(), uint32_t(stored), &got) && got == uint32_t(stored))) {
                SetOutput(buffer.get());
                InstallerTrace(" [Succeeded-Readjob] reading %s from data\n", name.c_str());
                return true;
            }
            // The read's own error: what the retry decision does (a log line, a volume search) may
            // set another one.
            // An archive's file fails in the archive library (a chunk whose digest does not match is
            // damaged data, not an early end); a file on disk fails in the file layer.
            readError = owner ? Vexmoor::Pakvane::SFileGetLastError() : 0;
            if (readError == 0) readError = Vexmoor::File::GetLastError();
            if (readError == 0) readError = SFILE_ERROR_END_OF_FILE;  // the data ended before its size
            if (retry.OnFailure(relocation) != ReadRetry::kRetry) break;
        }
    }
    const int error = readError ? readError : Vexmoor::File::GetLastError();
    std::string archiveName = ArchiveNameOf(file);
    InstallerTrace(" [Failed-Readjob] error %d reading %s from disk\n", error, name.c_str());
    if (CurrentTargetIsStreamed()) {
        char text[2048];
        std::snprintf(text, sizeof text, "WARNING: error %d reading %s from data", error, name.c_str());
        LogWarning(text);
    } else {
        const std::string volumeOf = ToPosixPath(archiveName.empty() ? name : archiveName);
        ReportStatus(FileFailure(
            FormatLocalized("{MediaError%dReading%sonDisk%s} {ContactTechSupport} (ReadJob::Execute)", error,
                            name, InstallerUtil::GetPathVolume(volumeOf))));
    }
    return false;
}

bool BlockEntryJob::Run() {
    auto* source = GetJobInput<HSFileJobData>(*this, 0);
    auto* bytes = GetJobInput<InstallerBuffer>(*this, 1);
    if (!bytes) return false;
    if (source && source->GetFile()) bytes->SetFile(JobArchiveCalls::AddFileRef(source->GetFile()));
    SetOutput(bytes);
    return true;
}

// ---- Writes ----

bool WriteJob::Fail(RepackTarget& target, const InstallerStatus& status) {
    if (target.IsStreamed())
        LogWarning(status.Message());
    else
        ReportStatus(status);
    return false;
}

bool WriteJob::Run() {
    auto* destination = GetJobInput<RepackTargetData>(*this, 0);
    auto* data = dynamic_cast<JobBytes*>(GetInput(1));
    if (!data) return false;
    std::vector<uint8_t>& bytes = data->bytes;
    const uint64_t n = bytes.size();
    uint64_t total = n;
    const uint32_t gap = gap_ > 0 ? uint32_t(gap_) : 0;
    const MD5ListEntry digests = InterleavedMD5List::Find(uint32_t(uint64_t(offset_)));
    if (digests.count >= 1) {
        const uint64_t digestBytes = uint64_t(digests.count) * 16;
        bytes.resize(size_t(n + digestBytes + gap));
        std::memcpy(bytes.data() + n, digests.digests, size_t(digestBytes));
        total += digestBytes;
    } else {
        bytes.resize(size_t(n + gap));
    }
    // The resize filled the gap with zeros.
    total += gap;
    if (!destination || !destination->target) return false;
    RepackTarget& target = *destination->target;

    if (expectedSize_ != -1 && (n != uint64_t(uint32_t(expectedSize_)) || (total >> 32) != 0)) {
        char line[2048];
        std::snprintf(
            line, sizeof line,
            "WARNING: Write job cancelled dest=%s input=%s. Expected size to be %d bytes but actual "
            "was %d bytes.",
            destination_.c_str(), input_.c_str(), expectedSize_, int(bytes.size()));
        GetInstallLog().Write(line);
        InstallerTrace(
            " [Cancelled-Writejob] dest=%s input=%s. Expected size to be %d bytes but actual was %d "
            "bytes\n",
            destination_.c_str(), input_.c_str(), expectedSize_, int(bytes.size()));
        // A streamed archive fetches the file again later; anywhere else the placeholder of the file
        // would be committed over the old one, so the install fails.
        if (target.IsStreamed()) return true;
        ReportStatus(FileFailure(FormatLocalized(
            "{ErrorWriting%s} {ContactTechSupport} (WriteJob::Execute/size)", ToPosixPath(destination_))));
        return false;
    }

    auto* buffer = dynamic_cast<InstallerBuffer*>(data);
    SFileHandle described = buffer ? buffer->GetFile() : nullptr;
    // Stored bytes with a block entry are written unchanged; only plain data is fixed up.
    if (!described) {
        const uint8_t* fixed = bytes.data();
        if (Agent::FixRunOnceInstallerData(destination_.c_str(), &fixed, &total))
            bytes.assign(fixed, fixed + total);
    }

    RepackTarget::FileHandle handle = nullptr;
    InstallerStatus result =
        target.Open(destination_, input_, uint32_t(total), options_, kOpenFlagsForWrite, &handle);
    destination->file = handle;
    if (result.Severity() > kSeverityNote) return Fail(target, result);

    if (offset_ < 0 && handle) {
        if (described)
            JobArchiveCalls::CopyBlockEntry(handle, described);
        else if (target.IsArchive())
            SFileSetFileSize(handle, int64_t(total));
    }
    result.MergeIfWorse(target.Write(handle, total ? bytes.data() : nullptr, uint32_t(total),
                                     offset_ < 0 ? kNewFile : offset_));
    // The archives written here keep no running totals (their accounting setting is 0).
    if (result.Severity() > kSeverityNote) {
        InstallerTrace(" [Failed-Writejob] dest=%s input=%s, %s\n", destination_.c_str(), input_.c_str(),
                       result.Message().c_str());
        target.Discard(handle);
        destination->file = nullptr;
        return Fail(target, result);
    }
    const InstallerStatus closed = target.Close(handle);
    destination->file = nullptr;
    if (closed.Severity() > kSeverityNote) {
        // An archive file is finished at its close: a full disk shows here.
        InstallerTrace(" [Failed-Writejob] dest=%s input=%s, %s\n", destination_.c_str(), input_.c_str(),
                       closed.Message().c_str());
        return Fail(target, closed);
    }
    // Counted only once the file is in place.
    if (duration_ > 0.0f) {
        GetInstallProgress().Advance(duration_);
        if (expectedSize_ != -1) AddInstalledBytes(uint32_t(expectedSize_));
    }
    InstallerTrace(" [Succeeded-Writejob] dest=%s input=%s\n", destination_.c_str(), input_.c_str());
    return true;
}

bool ZeroWriteJob::Run() {
    auto* destination = GetJobInput<RepackTargetData>(*this, 0);
    if (!destination || !destination->target) return true;
    RepackTarget& target = *destination->target;
    if (duration_ > 0.0f) {
        GetInstallProgress().Advance(duration_);
        if (!destination_.empty())
            GetInstallerMessages().SetProgressMessage(FilePart(ToPosixPath(destination_)), "{Installing%s}");
    }
    RepackTarget::FileHandle handle = nullptr;
    InstallerStatus result =
        target.Open(destination_, std::string(), count_, std::string(), kOpenFlagsForWrite, &handle);
    destination->file = handle;
    if (result.Severity() > kSeverityNote) {
        ReportStatus(result);
        return false;
    }
    const uint8_t* zeros = GetZeroBlock();
    uint64_t offset = offset_;
    for (uint32_t remaining = count_; remaining > 0;) {
        const uint32_t chunk = std::min(remaining, kChunk);
        result.MergeIfWorse(target.Write(handle, zeros, chunk, int64_t(offset)));
        if (result.Severity() > kSeverityNote) {
            ReportStatus(result);
            break;
        }
        remaining -= chunk;
        offset += chunk;
    }
    const InstallerStatus closed = target.Close(handle);
    destination->file = nullptr;
    if (result.Severity() <= kSeverityNote && closed.Severity() > kSeverityNote) ReportStatus(closed);
    return true;
}
