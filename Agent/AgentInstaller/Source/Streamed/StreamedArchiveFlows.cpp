/*
 * Installs archives whose bytes come partly from streaming storage, either as a new file
 * (ExecuteStreamPKV) or by turning an old archive into the new one in place (ExecuteMigratePKV).
 * The registered handler copies the opener's settings into a StreamedArchiveWork, runs the flow
 * its type selects and copies the results back. Both flows enable the manifest item, make room on
 * disk, open the archive while waiting for its tables, load the MD5 list, look up sources and
 * create the work orders. The stages share the work record, the installer's global state and
 * progress, and three process-wide atomics, so their order matters.
 */
#include "Agent/AgentInstaller/Source/Streamed/StreamedArchiveFlows.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "Agent/AgentInstaller/Source/Base/InstallLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallProgress.h"
#include "Agent/AgentInstaller/Source/Base/InstallerElevation.h"
#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerStreaming.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/PKVArchive.h"
#include "Agent/AgentInstaller/Source/Base/PKVFile.h"
#include "Agent/AgentInstaller/Source/Base/ProductRules.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManager.h"
#include "Agent/AgentInstaller/Source/Jobs/InterleavedMD5List.h"
#include "Agent/AgentInstaller/Source/Operations/OpenRepackTarget.h"
#include "Agent/AgentInstaller/Source/Script/Conditions.h"
#include "Agent/AgentInstaller/Source/Streamed/StreamedArchiveManifest.h"
#include "Agent/AgentInstaller/Source/Streamed/StreamedWorkOrders.h"
#include "Agent/AgentInstaller/Source/Streamed/StreamingPKVTarget.h"
#include "Agent/Streaming/ArchivePrimer.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Streaming/ManifestLoad.h"
#include "Packages/Streaming/PartialFile.h"
#include "Packages/Streaming/PathId.h"
#include "Packages/Streaming/StorageHelpers.h"
#include "System/File/File.h"
#include "System/File/FileError.h"
#include "System/File/FilePosix.h"
#include "System/File/FileStack.h"
#include "System/Streaming/Streaming.h"
#include "System/Thread/Thread.h"

using InstallerUtil::FormatLocalized;
using InstallerUtil::ToPosixPath;
using Vexmoor::Storage::PartialFile;

namespace {

constexpr uint32_t kModeRead = 0x1005;
constexpr uint32_t kModeReadWrite = 0x1003;
constexpr uint32_t kOpenOldArchive = 2048;
constexpr uint32_t kOpenNewArchive = 8128;
constexpr uint32_t kEnumerateOptions = 19;
// PartialFileLength counts one bitmap bit for each chunk of this many bytes, so the value has to
// agree with the chunk size the partial files themselves use.
constexpr uint32_t kChunkSize = 16384;
constexpr uint32_t kSlowPreallocate = 0x440F;
// Error code looked for in the error chain after a failed open. It separates tables that are still
// on their way, which are waited for, from failures that use up attempts.
constexpr int32_t kTablesNotLocal = 2100;

// Both flows add to this sum and it stays until ResetInstallByteTotal, so it spans several
// archives. Being atomic, it can be added to and read from different threads without a lock.
std::atomic<uint64_t> g_installByteTotal{0};
// Null in this hook or the next selects the real function. Both are loaded at each use, so a
// change also reaches a wait that is already running.
std::atomic<StreamedArchiveSleep> g_sleep{nullptr};
std::atomic<StreamedArchiveOpener> g_opener{nullptr};

void FlowLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats first and hands the finished line on as an argument of "%s", so a percent sign in a path
// is not read as a format again. Lines over 4095 characters are cut. Callers supply the newline.
void FlowLog(const char* format, ...) {
    char line[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    InstallerDebugLog("%s", line);
    std::fputs(line, stdout);
}

void Pause(uint32_t milliseconds) {
    if (StreamedArchiveSleep sleep = g_sleep.load()) return sleep(milliseconds);
    Vexmoor::Thread::Sleep(milliseconds);
}

// The status of a halted install carries no message, as the user asked for the stop and there is
// no error to show.
InstallerStatus Halted() {
    return InstallerStatus(kSeverityHalted, std::string());
}

InstallerStatus FileFailure(std::string message, int32_t code = kCodeFileFailure) {
    return InstallerStatus::Error(std::move(message), {code, {}});
}

// Log wording only. Anything above a note reads "Error", including a warning with which
// ExecuteStreamPKV still goes on.
const char* Verdict(const InstallerStatus& status) {
    return status.Severity() <= kSeverityNote ? "OK" : "Error";
}

// The file layer records a full disk as its error 11; a failed write of zeros may leave only the
// system's own code.
bool IsDiskFull() {
    // Reads error state that later file calls can change, so ask right after the failed call and
    // before closing its handle.
    return Vexmoor::File::GetLastError() == Vexmoor::File::ErrorDiskFull ||
           Vexmoor::File::ErrorChainHasCode(Vexmoor::File::GetErrorChain(), Vexmoor::File::ErrorDiskFull) ||
           Vexmoor::File::GetLastSystemError() == ENOSPC;
}

bool Upgrade() {
    return GetConditions().IsSet("UpgradeInstall");
}

// The write-enable switch of the streaming layer for the length of a flow.
class StreamedWritesEnabled {
public:
    // The initializer reads the old setting before the body turns the switch on; the other way
    // round, the destructor would restore "on" whatever it had been.
    StreamedWritesEnabled() : was_(Vexmoor::Streaming::IsStreamingEnabled()) {
        Vexmoor::Streaming::SetStreamingEnabled(true);
    }
    // The work orders write after the flow returned: a streamed target restores the switch when it
    // is released, after its jobs.
    ~StreamedWritesEnabled() {
        if (auto* target = dynamic_cast<StreamingPKVTarget*>(GetInstallerState().GetRepackTarget()))
            target->RestoreStreamedWritesAtRelease(was_);
        else
            Vexmoor::Streaming::SetStreamingEnabled(was_);
    }
    // A copy would restore the switch a second time, possibly while the first flow is still
    // writing.
    StreamedWritesEnabled(const StreamedWritesEnabled&) = delete;
    StreamedWritesEnabled& operator=(const StreamedWritesEnabled&) = delete;

private:
    bool was_;
};

// A stage's range of the operation's progress: pushed at construction, completed when the stage
// ended well, popped at the end.
class StageRange {
public:
    StageRange(float start, float span) { GetInstallProgress().PushRange(start, span); }
    ~StageRange() { GetInstallProgress().EndRange(active_, complete_); }
    // Without this call the range ends as not completed, which is how the early returns inside a
    // stage leave it.
    void Complete(bool complete) { complete_ = complete; }

private:
    bool active_ = true;
    bool complete_ = false;
};

struct PreallocateContext {
    uint64_t needed = 0;
    bool webInstall = false;
};

// Moves the bar only for a web install, where preallocation is the bulk of the work. Otherwise
// this step lies within a small slice of the range. The check of needed prevents a division by
// zero.
bool PreallocateProgress(uint64_t done, void* data) {
    const auto* context = static_cast<const PreallocateContext*>(data);
    if (context->webInstall && context->needed)
        GetInstallProgress().SetFraction(float(done) / float(context->needed));
    return true;
}

// Container names come from the script: they must name a path inside the install's folders.
InstallerStatus CheckArchivePath(const std::string& path) {
    return GetConflictManager().CheckScriptPath(path, "OpenRepackTarget::Execute");
}

}  // namespace

void AddInstallByteTotal(uint64_t bytes) {
    g_installByteTotal += bytes;
}
uint64_t GetInstallByteTotal() {
    return g_installByteTotal.load();
}
void ResetInstallByteTotal() {
    g_installByteTotal = 0;
}

void SetStreamedArchiveSleep(StreamedArchiveSleep sleep) {
    g_sleep.store(sleep);
}

void SetStreamedArchiveOpener(StreamedArchiveOpener opener) {
    g_opener.store(opener);
}

// Gives the on-disk length of a partial file: the content, one bitmap bit per chunk rounded up to
// whole bytes, and the trailer. For 1000000 bytes that is 62 chunks, so 8 bitmap bytes, and the
// result is 1000008 plus the trailer. EnsureDiskSpace reserves this length, not just the content
// size.
uint64_t PartialFileLength(uint64_t size) {
    const uint64_t chunks = (size + kChunkSize - 1) / kChunkSize;
    return size + (chunks + 7) / 8 + Vexmoor::Storage::kTrailerSize;
}

// Drops the folder before looking for the dot, so a dot in a folder name is not taken for an
// extension: "v1.2/common" gives "common-md5.lst". Only the last extension goes, so "Data/a.b.pkv"
// gives "a.b-md5.lst". The base name is limited to 1023 characters before the suffix is added.
std::string InterleavedMD5ListName(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    if (name.size() > 1023) name.resize(1023);
    return name + "-md5.lst";
}

// Does nothing for a path the manifest does not know or an item already enabled, so it can be
// called repeatedly.
void EnableManifestItem(const std::string& path) {
    ManifestItemState item;
    if (GetManifestItemState(path, &item) && !item.enabled) SetManifestItemEnabled(path, true);
}

// On false, size is left untouched, so the caller must not read it then.
bool GetManifestSize(const std::string& path, uint64_t* size) {
    ManifestItemState item;
    if (!GetManifestItemState(path, &item)) return false;
    *size = item.size;
    return true;
}

// Lets ExecuteMigratePKV skip an archive that is already done. The file must exist, its item must
// be enabled with a positive version, and the file must end in a trailer matching that size and
// version. A doubtful case answers false, which runs the migration again.
bool IsMigrationComplete(const std::string& path) {
    const std::string posix = ToPosixPath(path);
    if (Vexmoor::File::Exists(posix.c_str()) == 0) return false;
    ManifestItemState item;
    if (!GetManifestItemState(path, &item) || !item.enabled) return false;
    // A negative version is a migration still under way: its trailer does not count.
    if (item.fileVersion <= 0) return false;
    // The item's state was copied and checked first, since it has to count as enabled above while
    // the trailer is checked with the item disabled.
    ManifestItemDisabled disabled(path);
    return ArchiveEndsWithTrailer(path, item.size, item.fileVersion);
}

// Reserves the full partial-file length, first through the elevated command and, if that neither
// did the job nor was declined, in this process. Declining counts as stopping the whole install,
// so it requests a halt. A size of zero succeeds without creating a file.
InstallerStatus EnsureDiskSpace(const StreamedArchiveWork& work, const std::string& path, uint64_t size) {
    if (size == 0) return {};
    const uint64_t needed = PartialFileLength(size);
    const std::string posix = ToPosixPath(path);
    const ElevationResult result = RunElevatedCommand("preallocate_file", posix, std::to_string(needed));
    if (result == ElevationResult::Declined) {
        BaseProductSpecific::RequestHalt();
        return Halted();
    }
    if (result == ElevationResult::Done) return {};
    PreallocateContext context{needed, work.webInstall};
    Vexmoor::File::PreallocateOptions options;
    options.targetSize = needed;
    options.chunkSize = 1000000;
    options.progress = PreallocateProgress;
    options.context = &context;
    Vexmoor::File::EnsureParentDirectory(posix.c_str());
    // Clears what earlier calls left behind, so that IsDiskFull below does not take an old "disk
    // full" in the chain or an old ENOSPC for the result of this attempt.
    Vexmoor::File::SetErrorChain(nullptr);
    Vexmoor::File::SetLastSystemError(0);
    if (Vexmoor::File::Preallocate(posix.c_str(), kSlowPreallocate, &options)) return {};
    if (IsDiskFull()) return FileFailure(FormatLocalized("{DiskIsTooFullFor%s}", posix), kCodeDiskFull);
    return FileFailure(
        FormatLocalized("{ErrorWriting%s} {ContactTechSupport} (OpenRepackTarget::EnsureDiskSpace)", posix));
}

// Finds the primer by the container's name but applies it to the real path, which may differ:
// container "Data/a.pkv" uses "primers/Data/a.pkv.primer". A failure is logged as a warning and
// does not end the install. True is also returned when a halt was requested, with nothing applied,
// so true does not prove the tables are there.
bool ApplyPrimer(const std::string& container, const std::string& path) {
    if (BaseProductSpecific::IsHaltRequested()) return true;
    Vexmoor::Pakvane::ArchivePrimer primer;
    primer.SetLogCallback(OpenRepackTarget::LogDebug);
    const std::string primerPath = ManifestPath("primers/" + ToPosixPath(container) + ".primer");
    if (primer.Extract(primerPath.c_str(), ToPosixPath(path).c_str())) return true;
    // The tables then come from streaming storage; the install goes on.
    FlowLog("Failed to apply the Primer file for %s\n", ToPosixPath(path).c_str());
    GetInstallLog().LogStatus(InstallerStatus::Warning(
        FormatLocalized("{CouldntOpenFile%s} (OpenRepackTarget::ApplyPrimer)", primerPath)));
    return false;
}

// Makes one attempt to open the new archive. On failure the handle is 0 and the status code tells
// OpenStreamedArchive whether to keep waiting (kCodeTablesNotLocal) or to count a real failure. An
// open that reports success but gives no handle is a failure too.
InstallerStatus RetrieveNewBlockHashTable(const std::string& path, uint64_t* archive) {
    *archive = 0;
    const std::string posix = ToPosixPath(path);
    // An error chain left from an earlier attempt could still hold the "not local" code and turn a
    // lasting failure into an endless wait.
    Vexmoor::File::SetErrorChain(nullptr);
    StreamedArchiveOpener opener = g_opener.load();
    const bool opened = opener
                            ? opener(posix.c_str(), archive)
                            : Vexmoor::Pakvane::SFileOpenArchive(posix.c_str(), 0, kOpenNewArchive, archive);
    if (opened && *archive) return {};
    *archive = 0;
    const bool notLocal = Vexmoor::File::ErrorChainHasCode(Vexmoor::File::GetErrorChain(), kTablesNotLocal);
    return FileFailure(
        FormatLocalized("{CouldntOpenFile%s} (OpenRepackTarget::RetrieveNewBlockHashTable)", posix),
        notLocal ? kCodeTablesNotLocal : kCodeFileFailure);
}

// Applies the primer and then tries to open the archive every 100 ms until it succeeds, the
// install is halted or too many real failures follow each other. The primer's result is ignored on
// purpose, as the tables can still arrive through streaming storage.
InstallerStatus OpenStreamedArchive(const StreamedArchiveWork& work, const std::string& path,
                                    uint64_t* archive) {
    *archive = 0;
    FlowLog("Trying to use the Primer file for %s\n", ToPosixPath(path).c_str());
    ApplyPrimer(work.container, path);
    bool impediment = false;
    int waits = 0;
    int failures = 0;
    InstallerMessages& messages = GetInstallerMessages();
    for (;;) {
        // Checked before each attempt, because a wait for tables has no other limit. It also
        // catches the halt for which ApplyPrimer returned early.
        if (BaseProductSpecific::IsHaltRequested()) return Halted();
        InstallerStatus attempt = RetrieveNewBlockHashTable(path, archive);
        if (!attempt.IsFailure()) {
            if (impediment) messages.ClearImpediment();
            return attempt;
        }
        // Only tables that are still on their way are waited for without end.
        if (attempt.Code() != kCodeTablesNotLocal) {
            if (++failures >= kOpenAttemptLimit) {
                if (impediment) messages.ClearImpediment();
                return attempt;
            }
        } else {
            // Tables on their way break the run of failures, so kOpenAttemptLimit counts
            // consecutive real failures and not the total over a long wait.
            failures = 0;
        }
        // The message comes with the tenth failed attempt, after nine pauses or about 0.9 seconds,
        // so a short delay shows nothing. The counter then restarts and the message is set again
        // after ten more attempts.
        if (++waits == 10) {
            messages.SetImpediment(kImpedimentWaitingForTables, std::string());
            impediment = true;
            waits = 0;
        }
        Pause(100);
    }
}

// When streaming is optional, a list that cannot be loaded is dropped as if all went well, and the
// flow continues without it.
InstallerStatus LoadInterleavedMD5s(StreamedArchiveWork& work, uint64_t archive, const std::string& path) {
    InstallerStatus status;
    status.MergeIfWorse(InterleavedMD5List::Load(archive, InterleavedMD5ListName(path)));
    if (status.IsFailure() && work.streamingOptional) return {};
    return status;
}

// Records which files of the old archive lie completely on disk, keyed by their offset, with MD5
// and stored size. It must run before OpenMigratePKV, which may resize the same file and start a
// fresh bitmap; after that, the old local ranges could no longer be told. Failures to open or read
// end in success with fewer entries, or none.
InstallerStatus ReadOldMigratePKV(StreamedArchiveWork& work, const std::string& path) {
    InstallerStatus status;
    const std::string posix = ToPosixPath(path);
    {
        // The guard ends with this block, before OpenMigratePKV, which refuses an item that is not
        // enabled.
        ManifestItemDisabled disabled(path);
        PartialFile* partial = nullptr;
        Vexmoor::File::Handle* handle = nullptr;
        if (Vexmoor::File::Open(posix.c_str(), kModeRead, &handle)) {
            partial = PartialFile::CreateOnFile(handle, false, false);
            // The handle is closed whether or not a partial file could be made; the partial object
            // stays in use until it is deleted below.
            Vexmoor::File::Close(handle);
        }
        if (partial) {
            uint64_t archive = 0;
            if (Vexmoor::Pakvane::SFileOpenArchive(posix.c_str(), 0, kOpenOldArchive, &archive) && archive) {
                PKVEnumerator files;
                if (!files.Open(archive, "", kEnumerateOptions).IsFailure()) {
                    for (;;) {
                        if (BaseProductSpecific::IsHaltRequested()) {
                            files.Close();
                            Vexmoor::Pakvane::SFileCloseArchive(archive);
                            delete partial;
                            // A halt returns success here; the checks in the later stages end the
                            // flow.
                            return status;
                        }
                        std::string name;
                        // An empty name marks the end of the list just as a failed call does. A
                        // single file that cannot be opened is skipped instead, so one bad entry
                        // does not lose the rest.
                        if (files.Enumerate(name).IsFailure() || name.empty()) break;
                        PKVFile file;
                        if (file.OpenFromArchive(name.c_str(), archive).Severity() > kSeverityNote) continue;
                        uint64_t offset = 0;
                        file.GetArchiveOffset(&offset);
                        const int64_t stored = Vexmoor::Pakvane::SFileGetFileCompressedSize(file.GetFile());
                        if (stored < 0) continue;
                        // Only a fully local file counts. If a file is stored in 500 bytes and the
                        // last 100 are missing, nothing is recorded and it will not be reused from
                        // here.
                        if (partial->IsRangeLocal(offset, uint64_t(stored)))
                            work.oldArchiveBlocks[offset] = {file.GetMD5(), uint64_t(stored)};
                    }
                }
                files.Close();
                Vexmoor::Pakvane::SFileCloseArchive(archive);
            }
            delete partial;
        }
    }
    // An old archive that cannot be read only means that nothing is reused.
    return {};
}

// Prepares the file for the new content and opens it. An old file is resized and kept, or space
// for a new one is reserved. With version 7, the target is told 7 while the manifest item and the
// partial file carry -7. IsMigrationComplete rejects such a version, so an unfinished archive is
// not mistaken for a finished one.
InstallerStatus OpenMigratePKV(StreamedArchiveWork& work, const std::string& path, uint64_t* archive) {
    *archive = 0;
    const std::string posix = ToPosixPath(path);
    ManifestItemState item;
    if (!GetManifestItemState(path, &item) || !item.enabled)
        return FileFailure(FormatLocalized("{CouldntOpenFile%s} (OpenRepackTarget::OpenMigratePKV)", posix));
    const uint64_t size = item.size;
    work.pkvVersion = item.fileVersion;
    InstallerStatus status;
    if (RepackTarget* target = GetInstallerState().GetRepackTarget())
        status.MergeIfWorse(target->SetPKVVersion(work.pkvVersion));
    if (status.IsFailure()) return status;

    const int32_t migrating = -work.pkvVersion;
    SetManifestItemVersion(path, migrating);
    // Stays false when there is no old file, it is empty or cannot be opened, or its partial-file
    // header could not be built. Each of these leads to reserving the full size below.
    bool present = false;
    {
        ManifestItemDisabled disabled(path);
        Vexmoor::File::Handle* handle = nullptr;
        if (Vexmoor::File::Exists(posix.c_str()) == Vexmoor::File::KindFile &&
            Vexmoor::File::Open(posix.c_str(), kModeReadWrite, &handle)) {
            Vexmoor::File::FileInfo info;
            const uint64_t oldSize = Vexmoor::File::GetFileInfo(handle, &info) ? info.size : 0;
            if (oldSize == 0) {
                Vexmoor::File::Close(handle);
            } else {
                // A trailer with the negative version means an earlier run of this same migration
                // got this far. Its length and bitmap are then kept; any other file is set to the
                // new content size first.
                const bool trailerOK = Vexmoor::Storage::HasMatchingPTV3Trailer(handle, size, migrating);
                if (!trailerOK && !Vexmoor::File::SetEndOfFile(handle, int64_t(size), 0)) {
                    // Asked before the close, which may change the error state that IsDiskFull
                    // reads.
                    const bool full = IsDiskFull();
                    Vexmoor::File::Close(handle);
                    if (full)
                        return FileFailure(FormatLocalized("{DiskIsTooFullFor%s}", posix), kCodeDiskFull);
                    return FileFailure(FormatLocalized(
                        "{ErrorWriting%s} {ContactTechSupport} (OpenRepackTarget::OpenMigratePKV)", posix));
                }
                // A fresh bitmap: the old content counts as absent until marked again. An
                // interrupted migration of the same version keeps what it did.
                if (PartialFile* partial = PartialFile::CreateOnFile(handle, !trailerOK, true)) {
                    partial->SetIdentity(migrating);
                    present = partial->RebuildHeader();
                    delete partial;
                }
                // A full disk is reported at once, since reserving the whole file again would only
                // meet the same limit.
                if (!present && IsDiskFull()) {
                    Vexmoor::File::Close(handle);
                    return FileFailure(FormatLocalized("{DiskIsTooFullFor%s}", posix), kCodeDiskFull);
                }
                // Only growth counts for a file kept in place: from 600 to 1000 bytes adds 400.
                // The comparison also keeps the unsigned subtraction from wrapping when the
                // archive shrinks.
                if (oldSize < size && Upgrade()) AddInstallByteTotal(size - oldSize);
                Vexmoor::File::Close(handle);
            }
        }
    }
    if (!present) {
        status.MergeIfWorse(EnsureDiskSpace(work, path, size));
        if (status.IsFailure()) return status;
    }
    if (BaseProductSpecific::IsHaltRequested()) return Halted();
    status.MergeIfWorse(OpenStreamedArchive(work, path, archive));
    if (!present && Upgrade()) AddInstallByteTotal(size);
    return status;
}

// Marks as present the regions that the new layout takes over unchanged from the old archive, so
// they need not be fetched. It depends on the layout being filled, and therefore runs after the
// source search. No layout, no enabled item or no usable partial file ends in success with nothing
// marked.
InstallerStatus MigrateLocalFiles(StreamedArchiveWork& work, const std::string& path) {
    if (work.layout.empty()) return {};
    ManifestItemState item;
    if (!GetManifestItemState(path, &item) || !item.enabled) return {};
    ManifestItemDisabled disabled(path);
    const std::string posix = ToPosixPath(path);
    // While streaming storage holds the archive, its own storage object takes the marks (it holds
    // the partial file's lock); otherwise the partial file is marked directly.
    const bool served =
        Vexmoor::Streaming::IsRegistryReady() &&
        Vexmoor::Streaming::HasArchiveEntry(Vexmoor::Streaming::GetStorageIdentifier(posix.c_str()));
    Vexmoor::File::Handle* handle = nullptr;
    PartialFile* partial = nullptr;
    if (!served) {
        if (!Vexmoor::File::Open(posix.c_str(), kModeReadWrite, &handle)) return {};
        partial = PartialFile::CreateOnFile(handle, false, true);
        if (!partial) {
            // Without readable streaming metadata nothing can be marked; the bytes are fetched later.
            Vexmoor::File::Close(handle);
            return {};
        }
    }
    InstallerStatus status;
    uint64_t done = 0;
    RepackTarget* target = GetInstallerState().GetRepackTarget();
    const float factor = target ? float(target->GetDurationFactor()) : 1.0f;
    bool marked = true;
    for (const auto& [offset, region] : work.layout) {
        // Only the old archive's unchanged bytes, which were on disk before the restart.
        if (!marked || region.kind != localfile || !region.fromOldArchive) continue;
        done += region.size;
        if (partial)
            partial->MarkRangeLocal(offset, uint32_t(region.size));
        else
            marked =
                Vexmoor::Streaming::MarkRangePresent(posix.c_str(), int64_t(offset), int64_t(region.size));
        GetInstallProgress().SetFraction(EstimateDuration(work, uint32_t(done), factor, kSourceInPlace));
    }
    // The marks made on the partial file have to be flushed before the object is deleted. This is
    // also where a write error in the direct case shows up, as the single marks return no result.
    if (partial && !partial->FlushBitmap()) marked = false;
    delete partial;
    if (handle) Vexmoor::File::Close(handle);
    if (!marked)
        status = FileFailure(FormatLocalized(
            "{ErrorWriting%s} {ContactTechSupport} (OpenRepackTarget::MigrateLocalFiles)", posix));
    return status;
}

// Reserves space for a new archive and opens it. The path is both input and output: in an upgrade,
// or when the file is not on disk, it is replaced by the conflict manager's current path, so
// callers must build names from it afterwards.
InstallerStatus PreAllocateStreamedPKV(StreamedArchiveWork& work, std::string& path, uint64_t* archive) {
    *archive = 0;
    if (Upgrade() || !Vexmoor::File::ExistsOnDisk(ToPosixPath(path).c_str()))
        path = GetConflictManager().GetCurrentPath(GetInstallerState().currentPass, path);
    Vexmoor::Streaming::Manifests::FileItem item("");
    // The container's own item comes first and the item at the resolved path is the fallback. The
    // entry is copied, so it can still be registered below for a path that differs from the
    // container's.
    if (!CopyEnabledManifestItem(work.container, &item) && !CopyEnabledManifestItem(path, &item))
        return FileFailure(
            FormatLocalized("{UnableToFindStreamingInfoFor%s} (OpenRepackTarget::PreAllocateStreamedPKV)",
                            ToPosixPath(work.container)));
    InstallerStatus status;
    const std::string posix = ToPosixPath(path);
    {
        StageRange range(0.0f, 0.8f);
        Vexmoor::Storage::DiskStack below;
        Vexmoor::File::FileInfo info;
        // A file already at least as long as the content is left alone. A missing or shorter one
        // is preallocated to its full partial length.
        if (!Vexmoor::File::GetFileInfoOnStack(below.cell(), posix.c_str(), &info) ||
            info.size < uint64_t(item.size)) {
            FlowLog("PreAllocateStreamedPKV - %s\n", posix.c_str());
            status.MergeIfWorse(EnsureDiskSpace(work, path, uint64_t(item.size)));
            if (status.IsFailure()) return status;
        }
        range.Complete(true);
    }
    if (BaseProductSpecific::IsHaltRequested()) return Halted();
    // Registered before the open, so that the entry exists under the resolved path when streaming
    // storage is asked for the archive.
    if (auto* target = dynamic_cast<StreamingPKVTarget*>(GetInstallerState().GetRepackTarget()))
        target->RegisterManifestEntry(path, item);
    StageRange range(0.8f, 0.2f);
    status.MergeIfWorse(OpenStreamedArchive(work, path, archive));
    range.Complete(!status.IsFailure());
    return status;
}

// Runs the in-place migration in a fixed order: read the old archive, resize and open the new one,
// load MD5s, find sources, mark kept bytes, create work orders. Anything above a note stops it, a
// warning included, which is stricter than ExecuteStreamPKV. The ranges 0.05, 0.01, 0.05, 0.05 and
// 0.84 add up to 1.
InstallerStatus ExecuteMigratePKV(StreamedArchiveWork& work, const std::string& path) {
    StreamedWritesEnabled writes;
    if (InstallerStatus checked = CheckArchivePath(path); checked.IsFailure()) return checked;
    // Archives held open for reuse at this path must be closed before the file under them is
    // resized.
    GetInstallerState().CloseReuseArchivesAt(path);
    // Has to come before the check below, which answers false for a disabled item and would then
    // repeat a finished migration.
    EnableManifestItem(path);
    if (IsMigrationComplete(path)) return {};
    const std::string posix = ToPosixPath(path);
    GetInstallerMessages().SetProgressMessage(posix, "{Installing%s}");
    FlowLog("ExecuteMigratePKV - %s\n", posix.c_str());
    GetInstallLog().Write(" ");
    GetInstallLog().Write("Installing streampkv " + posix);

    InstallerStatus status;
    // The status is merged across stages, so it keeps the worst result so far, and the returned
    // value tells whether the flow may go on.
    auto stage = [&](float start, float span, const char* name, auto&& run) {
        StageRange range(start, span);
        status.MergeIfWorse(run());
        range.Complete(status.Severity() <= kSeverityNote);
        FlowLog("ExecuteMigratePKV - %s %s -- %s\n", name, posix.c_str(), Verdict(status));
        return status.Severity() <= kSeverityNote;
    };
    uint64_t archive = 0;
    if (!stage(0.0f, 0.05f, "ReadOldMigratePKV", [&] { return ReadOldMigratePKV(work, path); }))
        return status;
    // Stops on a missing handle too, even with a good status, since the following stages need the
    // open archive.
    if (!stage(0.05f, 0.01f, "OpenMigratePKV", [&] { return OpenMigratePKV(work, path, &archive); }) ||
        !archive) {
        if (archive) Vexmoor::Pakvane::SFileCloseArchive(archive);
        return status;
    }
    if (!stage(0.06f, 0.05f, "LoadInterleavedMD5s",
               [&] { return LoadInterleavedMD5s(work, archive, path); })) {
        Vexmoor::Pakvane::SFileCloseArchive(archive);
        return status;
    }
    // This call closes the archive whatever its result, so the failure path here must not close it
    // again.
    if (!stage(0.11f, 0.05f, "FindSourcesAndCloseArchive",
               [&] { return FindSourcesAndCloseArchive(work, archive); }))
        return status;
    work.workShare = 0.84f;
    StageRange range(0.16f, 0.84f);
    status.MergeIfWorse(MigrateLocalFiles(work, path));
    FlowLog("ExecuteMigratePKV - MigrateLocalFiles %s -- %s\n", posix.c_str(), Verdict(status));
    if (status.Severity() > kSeverityNote) return status;
    status.MergeIfWorse(CreateLayoutWorkOrders(work));
    FlowLog("ExecuteMigratePKV - CreateMigratePKVWorkOrders %s -- %s\n", posix.c_str(), Verdict(status));
    range.Complete(status.Severity() <= kSeverityNote);
    return status;
}

// Installs a new streamed archive. A web install only reserves space and opens the archive once,
// then leaves. Otherwise the stages take 0.01, 0.05 and 0.05 of the bar, and the work orders get
// the remaining 0.89. Warnings let it continue.
InstallerStatus ExecuteStreamPKV(StreamedArchiveWork& work, std::string& path) {
    StreamedWritesEnabled writes;
    if (InstallerStatus checked = CheckArchivePath(path); checked.IsFailure()) return checked;
    GetInstallerMessages().SetProgressMessage(ToPosixPath(path), "{Installing%s}");
    FlowLog("ExecuteStreamPKV - %s\n", ToPosixPath(path).c_str());
    EnableManifestItem(path);
    const float s0 = work.webInstall ? 1.0f : 0.01f;
    InstallerStatus status;
    uint64_t archive = 0;
    {
        StageRange range(0.0f, s0);
        status.MergeIfWorse(PreAllocateStreamedPKV(work, path, &archive));
        range.Complete(!status.IsFailure());
    }
    // Built only now, because PreAllocateStreamedPKV may have replaced the path.
    const std::string posix = ToPosixPath(path);
    // Sets the handle to 0 after closing, so the exits and the call at the end can all use it
    // without closing twice.
    auto closeArchive = [&] {
        if (archive) Vexmoor::Pakvane::SFileCloseArchive(archive);
        archive = 0;
    };
    if (BaseProductSpecific::IsHaltRequested()) {
        closeArchive();
        return Halted();
    }
    if (work.webInstall) {
        closeArchive();
        return status;
    }
    if (status.Severity() <= kSeverityWarning && archive) {
        StageRange range(s0, 0.05f);
        status.MergeIfWorse(LoadInterleavedMD5s(work, archive, path));
        range.Complete(!status.IsFailure());
        FlowLog("ExecuteStreamPKV - LoadInterleavedMD5s %s -- %s\n", posix.c_str(), Verdict(status));
    }
    if (status.Severity() <= kSeverityWarning &&
        (Upgrade() || Vexmoor::File::Exists(posix.c_str()) == Vexmoor::File::KindNone)) {
        Vexmoor::File::FileInfo info;
        if (!Vexmoor::File::GetFileInfoByPath(posix.c_str(), &info)) {
            // Saved before the archive is closed, as closing may overwrite the last error that the
            // message reports.
            const int32_t error = Vexmoor::File::GetLastError();
            closeArchive();
            if (work.streamingOptional) return {};
            return FileFailure(
                FormatLocalized("{Error%dGettingSizeOf%s} (OpenRepackTarget::Execute)", int(error), posix));
        }
        AddInstallByteTotal(info.size);
    }
    GetInstallLog().Write(" ");
    GetInstallLog().Write("Installing streampkv " + posix);
    if (status.Severity() <= kSeverityWarning && archive) {
        StageRange range(s0 + 0.05f, 0.05f);
        status.MergeIfWorse(FindSourcesAndCloseArchive(work, archive));
        // The search has closed the archive, so the handle is cleared to keep the final
        // closeArchive from closing it again.
        archive = 0;
        range.Complete(!status.IsFailure());
        FlowLog("ExecuteStreamPKV - FindSourcesAndCloseArchive %s -- %s\n", posix.c_str(), Verdict(status));
        if (status.Severity() <= kSeverityWarning) {
            work.workShare = 1.0f - (s0 + 0.10f);
            StageRange orders(s0 + 0.10f, work.workShare);
            status.MergeIfWorse(CreateSortedWorkOrders(work));
            orders.Complete(!status.IsFailure());
            FlowLog("ExecuteStreamPKV - CreateMigratePKVWorkOrders %s -- %s\n", posix.c_str(),
                    Verdict(status));
        }
    }
    closeArchive();
    return status;
}

InstallerStatus ExecuteStreamedArchive(StreamedArchiveWork& work, const std::string& archivePath) {
    // A copy, because ExecuteStreamPKV may change the path and the caller's string must stay as it
    // is.
    std::string path = archivePath;
    return work.type == StreamedArchiveWork::kMigratePKV ? ExecuteMigratePKV(work, path)
                                                         : ExecuteStreamPKV(work, path);
}

namespace {

// A streamed archive of a script is known by its item in the loaded streaming manifest: the
// container's path below the target folder, enabled items first, then the disabled ones.
bool FindInLoadedManifest(const std::string& name, uint64_t* size) {
    std::string path = ToPosixPath(name);
    if (path.empty()) return false;
    if (path[0] != '/') {
        std::string folder = ToPosixPath(GetInstallerState().targetPath);
        if (folder.empty()) return false;
        if (folder.back() != '/') folder += '/';
        path = folder + path;
    }
    const uint32_t id = Vexmoor::Streaming::GetPathId(path.c_str());
    if (id == 0) return false;
    Vexmoor::Streaming::ManifestInfo* manifest = Vexmoor::Streaming::GetManifest();
    // Held until the size is read, because the item is a pointer into the manifest and could
    // change once the lock is released.
    Vexmoor::Lock::ScopedLock guard(manifest->lock);
    const Vexmoor::Streaming::Manifests::FileItem* item = manifest->FindEnabledFileItem(id);
    if (!item) item = manifest->FindDisabledFileItem(id);
    if (!item) return false;
    // A negative size is reported as 0, as the conversion to unsigned would make it huge.
    if (size) *size = uint64_t(item->size > 0 ? item->size : 0);
    return true;
}

}  // namespace

// Connects these flows to OpenRepackTarget and has to run before a script opens a streamed
// archive. Both types share one handler, and ExecuteStreamedArchive picks the flow by the work's
// type.
void RegisterStreamedArchiveTypes() {
    RepackTarget::SetArchiveInfoCacheClearer(&ClearFoundSourceRecord);
    // The scripts' streamed archives are validated against the manifest streaming storage loaded.
    SetStreamingManifestLookup(&FindInLoadedManifest);
    OpenRepackTarget::StreamedTypeHandler handler;
    handler.makeTarget = [](OpenRepackTarget& opener, const std::string& archivePath) -> RepackTarget* {
        // The caller receives a newly allocated target and is responsible for releasing it.
        return new StreamingPKVTarget(archivePath, opener.Conflict(), &opener.Uninstall());
    };
    handler.execute = [](OpenRepackTarget& opener, const std::string& archivePath) {
        StreamedArchiveWork work;
        work.type = opener.GetType();
        work.container = opener.Container();
        work.options = opener.Options();
        work.pkvCopy = opener.CopiesStoredData() ? "true" : "";
        work.size = opener.GetSize();
        work.sizeIsEstimate = opener.SizeIsEstimate();
        work.duration = opener.duration;
        work.pkvVersion = opener.GetPKVVersion();
        work.webInstall = opener.IsWebInstall();
        work.streamingOptional = opener.IsStreamingOptional();
        InstallerStatus status = ExecuteStreamedArchive(work, archivePath);
        // The results go back on failure as well. The version may have been replaced by the
        // manifest's in OpenMigratePKV, and workShare is the part of the progress left to the work
        // orders.
        opener.SetPKVVersionValue(work.pkvVersion);
        opener.workShare = work.workShare;
        opener.workFileName = work.workFileName;
        opener.totalCompressedSize = work.totalCompressedSize;
        return status;
    };
    OpenRepackTarget::SetStreamedTypeHandler(OpenRepackTarget::kStreamPKV, handler);
    OpenRepackTarget::SetStreamedTypeHandler(OpenRepackTarget::kMigratePKV, handler);
}
