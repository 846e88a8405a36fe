// The installer engine: its per-run flags, polled by every long loop of the
// engine (the host's cancel arrives on another thread, so they are atomics),
// the install script of the product, and the sequence of one run: load and
// check the script, resolve its conflicts, run its stages inside their shares
// of the progress, commit or roll back, and complete the run.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerHost.h"
#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"

class InstallScript;
class InstallerJobController;

class InstallerEngine final : public InstallerHost {
public:
    using StatusList = std::vector<InstallerStatus>;

    InstallerEngine();
    ~InstallerEngine() override;
    InstallerEngine(const InstallerEngine&) = delete;
    InstallerEngine& operator=(const InstallerEngine&) = delete;

    // Sets the halt request unless halting is suppressed (while the journal commits).
    void RequestHalt() override;
    bool IsHaltRequested() const override { return haltRequested_.load(std::memory_order_acquire); }
    // The halt came from the user's cancel.
    bool IsCanceled() const { return IsHaltRequested() && canceled_.load(std::memory_order_acquire); }

    void SetHaltSuppressed(bool suppressed) { haltSuppressed_.store(suppressed, std::memory_order_release); }
    bool IsHaltSuppressed() const { return haltSuppressed_.load(std::memory_order_acquire); }

    // The cancel callback registered with InstallerMessages for a run: unless
    // halting is suppressed, sets the canceled and halt-requested flags.
    static void OnCancel(void* engine);

    // Clears the run flags: halt, cancel, suppression, installing, thread, outcome and commit.
    void Reset() override;
    // Ends a run's state: the run conditions, the progress ranges, the conflict journal, the
    // installer state, the install log's collected text, the file list, then the run flags.
    void ResetRun();

    // The product's install script, loaded by LoadInstallerFileList.
    InstallScript& FileList() { return *fileList_; }

    // The stages of a run after its checks: preflight, execute with the job pools, the journal's
    // commit, postflight and the sweep of the journal's working names, each inside its share of the
    // progress. False when a stage failed or the run is non-destructive; what went wrong is in
    // `results`. Nothing is rolled back here.
    bool Install(StatusList& results);

    // Run state (Part of the engine record the host and the sequence read).
    std::atomic<bool> installing{false};
    std::atomic<bool> threadStarted{false};
    std::atomic<bool> succeeded{false};
    // The journal was committed in this run: from then on nothing rolls it back.
    std::atomic<bool> committed{false};
    // Set by the install thread as its last act.
    std::atomic<bool> threadEnded{false};
    std::thread installThread;
    std::string notesPath;
    std::string restartMessage;
    // The previous install's folder given by the host, made absolute (install-script form with a
    // trailing backslash); empty when none. Set by the initialisation.
    std::string foundInstallPath;
    // The installer archive the initialisation opened; the install script is read from it when the
    // temporary data folder holds none.
    std::string installerArchivePath;

private:
    std::unique_ptr<InstallScript> fileList_;
    std::atomic<bool> haltRequested_{false};
    std::atomic<bool> canceled_{false};
    std::atomic<bool> haltSuppressed_{false};
};

// The one engine record of the process.
InstallerEngine& GetInstallerEngine();
// The install path found on the machine or given by the caller.
inline const std::string& GetFoundInstallPath() {
    return GetInstallerEngine().foundInstallPath;
}
inline void SetFoundInstallPath(const std::string& path) {
    GetInstallerEngine().foundInstallPath = path;
}

// (Re)loads "InstallerFileList.xml" into the engine's file list, then runs the validation and the
// disk-space-and-durations stages. A failure completes the run (CompleteInstallation).
InstallerStatus LoadInstallerFileList();
// The checks that precede the install thread: refuses a second run, sets the options as run
// conditions, loads the file list when the options changed or on the first run, runs the conflict
// check and lets the journal create the new objects under their working names. False (the run
// completed, the reasons reported) when any of them fails; true when the stages may run.
bool PrepareInstallation(const std::string& options);
// The whole run on the caller's thread: PrepareInstallation, Install, then the install log or the
// roll-back, and CompleteInstallation. The engine's `succeeded` says how it ended.
bool RunInstallationOnCallerThread(const std::string& options, InstallerEngine::StatusList& results);
// Ends every run, also a failed one: rolls the journal back unless the run succeeded, empties the
// run conditions (then "InstallComplete" tells the outcome), takes a restart request, resets the
// installer state. Answers 0.
int CompleteInstallation();
// Drives the job controller until no job has work left (with the flag: until no pool queues more
// than the low mark), folding in the statuses the jobs report; a halt request folds in severity 4.
// A failure stops the jobs at once.
InstallerStatus WaitForInstallerJobs(InstallerEngine& engine, InstallerJobController& controller,
                                     bool untilLowMark);
// Starts the run on its own thread: the checks of PrepareInstallation, then (after the product
// rules' FinishInstall and the install log's header) the install thread. False when a check
// failed, an installation is being prepared or running, or the thread could not be started (the
// run is then completed).
bool RunInstallation(InstallerEngine& engine, const std::string& options);
// The install thread's whole work: the stages, then the install log, or the roll-back of an
// uncommitted journal with the disk-space error and the repair hint, the report, and
// CompleteInstallation.
void InstallThread();
// Publishes the installation notes for the client: "Notes.html" of the installer data's notes
// folder. False only when the run was halted (and completed).
bool ExtractInstallNotes();
// Waits for the install thread to end, polling; after every 6000 polls the elevated Agent is asked
// to stay alive.
void WaitForInstallThread(InstallerEngine& engine);
// Joins the ended install thread and forgets it.
void ReleaseInstallThread(InstallerEngine& engine);
// Tests: the install thread cannot be started, as when the system has no thread left to give.
void SetInstallThreadStartFails(bool fails);
// The poll period of WaitForInstallThread (10 ms; tests shorten it).
void SetInstallThreadPollPeriod(std::chrono::microseconds period);
// Free bytes of the volume of a path; tests inject a figure.
using FreeSpaceProbe = std::function<uint64_t(const std::string& path)>;
void SetInstallFreeSpaceProbe(FreeSpaceProbe probe);
uint64_t GetInstallFreeSpace(const std::string& path);
// Writes the collected install log to "{LogFileName}.html" in the install folder, then empties it.
void WriteInstallLogFile();
// Logs each status to the install log, reports the list (message log and error message, Part of the
// message log) and gives the worst error's code to the host.
void ReportInstallerStatuses(const InstallerEngine::StatusList& statuses);
