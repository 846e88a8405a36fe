// The install thread of a run: its start after the checks, its work, the wait for its end and the
// installation notes published before it starts.
#include <sys/statvfs.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "Agent/AgentInstaller/Source/Base/InstallLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerDataFiles.h"
#include "Agent/AgentInstaller/Source/Base/InstallerElevation.h"
#include "Agent/AgentInstaller/Source/Base/InstallerJobWait.h"
#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerMessageLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerStreaming.h"
#include "Agent/AgentInstaller/Source/Base/InstallerTemporaryData.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/PKVArchive.h"
#include "Agent/AgentInstaller/Source/Base/PKVFile.h"
#include "Agent/AgentInstaller/Source/Base/ProductRules.h"
#include "Agent/AgentInstaller/Source/Base/RepackTarget.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManager.h"
#include "Agent/AgentInstaller/Source/Data/InstallerDataArchives.h"
#include "Agent/AgentInstaller/Source/Engine/InstallerEngine.h"
#include "Agent/AgentInstaller/Source/Streamed/StreamedArchiveFlows.h"
#include "Packages/Pakvane/SFile.h"
#include "System/File/File.h"
#include "System/File/FileError.h"

namespace {

constexpr int kParameterMessageLog = 6;
constexpr int kParameterSkipNotes = 19;
constexpr uint64_t kMinimumFreeAfterFailure = 41943040;
constexpr uint32_t kPollsPerKeepAlive = 6000;
// The level of the error entries the streaming transport records (its HTTP failures).
constexpr int32_t kTransportErrorLevel = 21;

std::mutex g_probeLock;
std::atomic<int64_t> g_pollMicroseconds{10000};
// The install thread's end wakes the waiting caller at once instead of at its next poll.
std::mutex g_endLock;
std::condition_variable g_ended;

FreeSpaceProbe& Probe() {
    static FreeSpaceProbe probe;
    return probe;
}

bool IsFile(const std::string& path) {
    return !path.empty() && Vexmoor::File::Exists(path.c_str()) == Vexmoor::File::KindFile;
}

std::string InstallFolderPosix() {
    return InstallerUtil::ToPosixPath(GetInstallerState().installFolder);
}

}  // namespace

void SetInstallFreeSpaceProbe(FreeSpaceProbe probe) {
    std::lock_guard<std::mutex> lock(g_probeLock);
    Probe() = std::move(probe);
}

uint64_t GetInstallFreeSpace(const std::string& path) {
    FreeSpaceProbe probe;
    {
        std::lock_guard<std::mutex> lock(g_probeLock);
        probe = Probe();
    }
    return probe ? probe(path) : Vexmoor::File::GetFreeSpace(path.c_str());
}

namespace {
std::atomic<bool> g_threadStartFails{false};
}  // namespace

void SetInstallThreadStartFails(bool fails) {
    g_threadStartFails.store(fails);
}

void SetInstallThreadPollPeriod(std::chrono::microseconds period) {
    g_pollMicroseconds.store(period.count());
}

bool RunInstallation(InstallerEngine& engine, const std::string& options) {
    engine.succeeded = false;
    engine.committed = false;
    // Streamed archives: their targets and flows, and no sources remembered from an earlier run.
    RegisterStreamedArchiveTypes();
    RepackTarget::ClearArchiveInfoCache();
    if (!PrepareInstallation(options)) return false;
    // A halt while the product finished its preparations has completed the run already.
    if (BaseProductSpecific* specifics = GetProductSpecifics(); specifics && !specifics->FinishInstall())
        return false;
    engine.threadStarted = true;
    engine.threadEnded = false;
    try {
        if (g_threadStartFails.load())
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        engine.installThread = std::thread(InstallThread);
    } catch (const std::system_error&) {
        // Without its thread the run never happened: undo what the checks created.
        InstallerDebugLog("The install thread could not be started.");
        engine.threadStarted = false;
        CompleteInstallation();
        return false;
    }
    return true;
}

void InstallThread() {
    InstallerEngine& engine = GetInstallerEngine();
    engine.installing = true;
    InstallerMessages& messages = GetInstallerMessages();
    messages.SetProgressNotes(engine.notesPath);
    messages.SetProgressMessage("", "{PreparingToInstall}");

    InstallerEngine::StatusList results;
    engine.succeeded = engine.Install(results);
    bool diskFull = false;
    if (engine.succeeded) {
        WriteInstallLogFile();
        messages.SetProgressMessage("", "{InstallSuccessful}");
    } else {
        const std::string folder = InstallFolderPosix();
        // Little room left after a failure means the disk filled up, unless the volume refuses
        // every write anyway: a read-only one keeps its free space and fails for that reason.
        struct statvfs volume {};
        const bool readOnly =
            !folder.empty() && statvfs(folder.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY);
        if (!folder.empty() && !readOnly && GetInstallFreeSpace(folder) < kMinimumFreeAfterFailure) {
            const InstallerStatus full = InstallerStatus::Error(
                InstallerUtil::FormatLocalized("{DiskIsTooFullFor%s}",
                                               GetInstallerProductData().Expand("{DisplayProductName}")),
                {kCodeDiskFull, {}});
            results.push_back(full);
            GetInstallLog().LogStatus(full);
            diskFull = true;
        }
        messages.SetProgressMessage("",
                                    IsStreamingStorageActive() ? "{StoppingInstallation}" : "{CleaningUp}");
        // A committed journal stays: its files are the product now.
        if (!engine.committed) GetConflictManager().UncreateAll(results);
        // A failing stage always requests a halt itself; only the user's halt withholds the hint.
        if (!engine.IsCanceled() && !GetInstallerParameter(kParameterMessageLog)[0] &&
            IsFile(folder + "Repair.exe"))
            results.push_back(
                InstallerStatus(kSeverityNote, InstallerUtil::FormatLocalized("{ClickRepairButton}")));
        WriteInstallLogFile();
    }
    if (!results.empty()) {
        // What the streaming transport failed with stays on this thread's error chain only; the run
        // reports it with its own statuses.
        for (const Vexmoor::File::ErrorInfo* entry = Vexmoor::File::GetErrorChain(); entry;
             entry = entry->next)
            if (entry->level == kTransportErrorLevel)
                results.push_back(InstallerStatus(kSeverityError, entry->message ? entry->message : ""));
        ReportInstallerStatuses(results);
    }
    // The write that failed first names the file; what the player must do is make room, so a full
    // disk is the run's code.
    if (diskFull)
        messages.SetErrorMessage(kCodeDiskFull, messages.GetMessage(InstallerMessages::kError));
    else if (results.empty() && engine.succeeded && GetInstallerParameter(kParameterMessageLog)[0])
        // Only a run without a word to say ends its message log with the success note: after a
        // failure it would stand as the run's last message and hide the error.
        ReportStatus(InstallerStatus(kSeverityNote, InstallerUtil::FormatLocalized("{InstallSuccessful}")));
    StopInstallerJobs();
    CompleteInstallation();
    {
        std::lock_guard<std::mutex> lock(g_endLock);
        engine.threadEnded = true;
    }
    g_ended.notify_all();
}

void WaitForInstallThread(InstallerEngine& engine) {
    if (!engine.installThread.joinable()) return;
    uint32_t polls = 0;
    std::unique_lock<std::mutex> lock(g_endLock);
    // Each poll period that passes without the thread's end counts as one poll; an end that is not
    // announced (the flag set by other code) is still seen at the next poll.
    while (!g_ended.wait_for(lock, std::chrono::microseconds(g_pollMicroseconds.load()),
                             [&engine] { return engine.threadEnded.load(); })) {
        if (++polls % kPollsPerKeepAlive == 0) {
            lock.unlock();
            KeepElevatedAgentAlive();
            lock.lock();
        }
    }
}

void ReleaseInstallThread(InstallerEngine& engine) {
    if (engine.installThread.joinable()) engine.installThread.join();
    engine.installThread = std::thread();
}

bool ExtractInstallNotes() {
    InstallerEngine& engine = GetInstallerEngine();
    if (GetInstallerParameter(kParameterSkipNotes)[0]) return true;
    engine.notesPath.clear();
    InstallerStatus status = ExtractInstallerFolder("InstallCD\\Notes\\", true, kInstallerData, 0);
    if (status.Severity() >= kSeverityHalted) {
        CompleteInstallation();
        return false;
    }
    if (status.Severity() <= kSeverityWarning) {
        const std::string notes = LocateInstallerDataFile("Notes.html", status, true);
        if (IsFile(notes)) engine.notesPath = notes;
    }
    if (engine.notesPath.empty()) {
        // A patch brings its notes as "patch.html" at the top of its archive.
        PKVArchive archive;
        const InstallerStatus opened = OpenInstallerDataArchives(archive, kInstallerData, 0);
        if (opened.Severity() >= kSeverityHalted) {
            CompleteInstallation();
            return false;
        }
        // The temporary folder is made only for notes to put in it.
        const bool hasNotes =
            opened.Severity() <= kSeverityWarning &&
            Vexmoor::Pakvane::SFileHasFile(archive.GetArchive(), "patch.html", 0, nullptr) != 0;
        const std::string temporary = hasNotes ? InstallerTemporaryDataFolder() : std::string();
        if (hasNotes && !temporary.empty()) {
            const std::string written = InstallerUtil::ToPosixPath(temporary + "patch.html");
            const InstallerStatus extracted = ExtractPKVFile(archive.GetArchive(), "patch.html", written);
            if (extracted.Severity() >= kSeverityHalted) {
                CompleteInstallation();
                return false;
            }
            if (extracted.Severity() < kSeverityError && IsFile(written)) engine.notesPath = written;
        }
    }
    return true;
}
