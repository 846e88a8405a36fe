/*
 * Carries one installation from loading the product's script to committing or undoing its changes.
 * The process has one engine record, whose atomic flags link the thread that runs the stages with
 * the thread that cancels. A run goes through PrepareInstallation, where the journal creates the
 * new objects under working names, then Install, which commits them, and ends in
 * CompleteInstallation, which uses `succeeded` and `committed` to decide whether to undo. Problems
 * travel as status lists: the stages append to them and the callers report them.
 */
#include "Agent/AgentInstaller/Source/Engine/InstallerEngine.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "Agent/AgentInstaller/Source/Base/InstallLocation.h"
#include "Agent/AgentInstaller/Source/Base/InstallLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallProgress.h"
#include "Agent/AgentInstaller/Source/Base/InstallerDataFiles.h"
#include "Agent/AgentInstaller/Source/Base/InstallerElevation.h"
#include "Agent/AgentInstaller/Source/Base/InstallerJobWait.h"
#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerMessageLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/PKVArchive.h"
#include "Agent/AgentInstaller/Source/Base/ProductRules.h"
#include "Agent/AgentInstaller/Source/Base/RepackTarget.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManager.h"
#include "Agent/AgentInstaller/Source/Conflicts/InstallJournals.h"
#include "Agent/AgentInstaller/Source/Data/InstallerDataArchives.h"
#include "Agent/AgentInstaller/Source/Engine/InstallFolder.h"
#include "Agent/AgentInstaller/Source/Engine/InstallerInitialize.h"
#include "Agent/AgentInstaller/Source/Jobs/InstallerJobController.h"
#include "Agent/AgentInstaller/Source/Jobs/PatchWorkOrders.h"
#include "Agent/AgentInstaller/Source/Operations/FileListParser.h"
#include "Agent/AgentInstaller/Source/Operations/PathOperations.h"
#include "Agent/AgentInstaller/Source/Script/Conditions.h"
#include "Agent/AgentInstaller/Source/Script/InstallScript.h"
#include "Agent/AgentInstaller/Source/Streamed/StreamedArchiveFlows.h"

namespace {

// Both numbers are indexes for GetInstallerParameter. The code tests only the first character of
// the value, so any non-empty text, even "0", turns the option on.
constexpr int kParameterMessageLog = 6;
constexpr int kParameterNonDestructive = 7;
// The longest sleep between two looks at the halt request while jobs are running, so a cancel is
// noticed within about 50 ms even when no job finishes.
constexpr uint32_t kJobWaitSliceMs = 50;

using StatusList = InstallerEngine::StatusList;

// The desktop link the host asked for (parameters 38 to 42); a failure is only logged.
void CreateDesktopLink() {
    // Any value other than "all" or "user", compared without regard to case, means no link; an
    // unset parameter ends here too.
    const std::string kind = GetInstallerParameter(38);
    if (strcasecmp(kind.c_str(), "all") != 0 && strcasecmp(kind.c_str(), "user") != 0) return;
    std::string desktop;
    GetLocationFolder(kLocationDesktop, &desktop);
    ShortcutRequest request;
    request.target = GetInstallerParameter(41);
    request.link = InstallerUtil::ToPosixPath(desktop + GetInstallerParameter(39));
    const size_t slash = request.target.find_last_of('/');
    // The working folder is the target's parent without its slash: "/Games/App.app" has its last
    // slash at 6 and gives "/Games". At most 1024 characters are kept, and a target without a
    // slash leaves the folder unset.
    if (slash != std::string::npos)
        request.workingFolder = request.target.substr(0, std::min<size_t>(slash, 1024));
    request.description = GetInstallerParameter(40);
    request.applicationId = GetInstallerParameter(42);
    if (CreateElevatedLink(request) != ElevationResult::Done)
        InstallerDebugLog("The desktop link '%s' could not be created.", request.link.c_str());
}

// Tells whether a stage that answered true still left a failure in its list; PrepareInstallation
// asks this before it lets the journal create anything.
bool HasFailure(const StatusList& statuses) {
    for (const InstallerStatus& status : statuses)
        if (status.IsFailure()) return true;
    return false;
}

// Wraps the name in braces for the product's symbol table: "SizeLimitForJob" is looked up as
// "{SizeLimitForJob}".
std::string ProductSymbol(const char* name) {
    return GetInstallerProductData().Expand(std::string("{") + name + "}");
}

// Clears `installing` when a preparation leaves by any path.
struct InstallingFlag {
    // The destructor runs on success as well, so a caller that goes on to the stages must set
    // `installing` again itself.
    explicit InstallingFlag(InstallerEngine& engine) : engine_(engine) { engine_.installing = true; }
    ~InstallingFlag() { engine_.installing = false; }
    InstallerEngine& engine_;
};

}  // namespace

InstallerEngine::InstallerEngine() : fileList_(std::make_unique<InstallScript>()) {}

// Defined here because the header only declares InstallScript, and the unique_ptr needs the
// complete type to delete it.
InstallerEngine::~InstallerEngine() = default;

void InstallerEngine::RequestHalt() {
    // The release store pairs with the acquire load in IsHaltRequested, as the request may come
    // from another thread.
    if (!IsHaltSuppressed()) haltRequested_.store(true, std::memory_order_release);
}

void InstallerEngine::OnCancel(void* context) {
    auto* engine = static_cast<InstallerEngine*>(context);
    if (!engine || engine->IsHaltSuppressed()) return;
    // Stored before the halt request: IsCanceled reads the halt flag first, so a thread that sees
    // the halt set by the next line also sees that it came from a cancel.
    engine->canceled_.store(true, std::memory_order_release);
    engine->haltRequested_.store(true, std::memory_order_release);
}

// Meant for the time between runs, since it empties the journal's records and the script that a
// running install works with. `restartMessage` is kept, and so is the thread object, which
// ReleaseInstallThread handles.
void InstallerEngine::ResetRun() {
    GetConditions().ClearRun();
    GetInstallProgress().Reset();
    GetInstallerMessages().ResetProgress();
    GetConflictManager().Clear();
    GetInstallerState().ResetAll();
    GetInstallLog().Clear();
    fileList_->Clear();
    notesPath.clear();
    foundInstallPath.clear();
    installerArchivePath.clear();
    Reset();
}

void InstallerEngine::Reset() {
    haltRequested_.store(false);
    canceled_.store(false);
    haltSuppressed_.store(false);
    installing = false;
    threadStarted = false;
    succeeded = false;
    committed = false;
    threadEnded = false;
}

// The function-local static is built on first use, so the registration below can call this during
// static initialisation whatever the order of the source files.
InstallerEngine& GetInstallerEngine() {
    static InstallerEngine engine;
    return engine;
}

namespace {
// The rooms below ask the engine for halts through the host; a process that links the engine
// registers it before any of them can ask.
[[maybe_unused]] const bool g_hostRegistered = (SetInstallerHost(&GetInstallerEngine()), true);
}  // namespace

// `worst` points into the caller's list, which must stay unchanged until the end. The comparison
// is strict, so of two equally severe failures the first one gives the code.
void ReportInstallerStatuses(const StatusList& statuses) {
    const InstallerStatus* worst = nullptr;
    for (const InstallerStatus& status : statuses) {
        GetInstallLog().LogStatus(status);
        if (status.IsFailure() && (!worst || status.Severity() > worst->Severity())) worst = &status;
    }
    // The texts go to the message log and become the error message the Agent reports; the worst
    // error's code becomes the run's.
    ReportStatuses(statuses);
    // Only a worst entry of exactly error severity that carries a code sets the run's code. The
    // text is still that of the whole list, not of this entry alone.
    if (worst && worst->Severity() == kSeverityError && worst->Code() != kCodeNone)
        GetInstallerMessages().SetErrorMessage(worst->Code(), JoinStatusTexts(statuses));
}

InstallerStatus LoadInstallerFileList() {
    InstallerEngine& engine = GetInstallerEngine();
    InstallScript& list = engine.FileList();
    // A reload starts from an empty list, and the reuse archives noted in the state go with the
    // old script; a first load has neither to drop.
    if (!list.IsEmpty()) {
        list.Clear();
        GetInstallerState().ClearReuseArchives();
    }
    // Only the run's temporary data folder may hold a loose script (the patch writer puts it there):
    // a file beside the Agent never replaces the product's own.
    InstallerStatus status;
    const std::string temporary = GetInstallerDataFolders().temporaryFolder;
    std::string path;
    std::error_code error;
    if (!temporary.empty()) {
        const std::string language = GetInstallerDataFolders().language;
        // The language's own script wins over the general one. With the folder "/tmp/run/" and the
        // language "enUS", "/tmp/run/enUS/InstallerFileList.xml" is tried before
        // "/tmp/run/InstallerFileList.xml". The names are joined without a separator, so the
        // folder must end in a slash. The error code overload keeps a failed lookup from throwing.
        for (const std::string& candidate :
             {temporary + language + "/InstallerFileList.xml", temporary + "InstallerFileList.xml"})
            if (std::filesystem::is_regular_file(candidate, error)) {
                path = candidate;
                break;
            }
    }
    if (!path.empty()) {
        // The reader restores the main symbol table to its set values first.
        status = LoadInstallScriptFromFile(path, list);
    } else {
        // The script is part of the main user-interface data, which may be an archive of its own
        // beside the bootstrap; without one named, that is the installer archive.
        PKVArchive archive;
        status = OpenInstallerDataArchives(archive, kMainUIData, 0);
        // The load's status replaces that of opening the archive, so a mere warning from opening
        // is not carried further. A failed opening skips the load and is handled below.
        if (status.Severity() < kSeverityError)
            status =
                LoadInstallScriptFromArchive(archive.GetArchive(), GetInstallerFileListPath().c_str(), list);
    }
    if (status.Severity() >= kSeverityError) {
        ReportInstallerStatuses({status});
        CompleteInstallation();
        return status;
    }
    GetInstallerState().uninstallEntries.clear();
    StatusList results;
    // A failed stage is returned as a halt even though the script itself loaded; the caller looks
    // only at the returned severity to decide whether to go on.
    if (!list.Validate(results)) {
        ReportInstallerStatuses(results);
        CompleteInstallation();
        return InstallerStatus::Halt(JoinStatusTexts(results));
    }
    if (!list.CalculateDiskSpaceAndDurations(results)) {
        ReportInstallerStatuses(results);
        CompleteInstallation();
        return InstallerStatus::Halt(JoinStatusTexts(results));
    }
    // The load's own warning is reported together with what the stages said. The returned status
    // covers the load only, so warnings of the stages are reported here but not passed back.
    if (status.Severity() > kSeverityNote) results.push_back(status);
    if (!results.empty()) ReportInstallerStatuses(results);
    return status;
}

bool PrepareInstallation(const std::string& options) {
    InstallerEngine& engine = GetInstallerEngine();
    // Tested before the flag object below exists; otherwise the refused call would clear the flag
    // of the run that owns it.
    if (engine.installing) return false;
    // The installer data's files unpacked before anything reads them (pages, sounds, scripts).
    const InstallerStatus unpacked = RequestInstallCD("Unpack", kInstallerData, 0);
    // Stricter than the later steps: even a warning ends the attempt here. This exit comes before
    // the options are set and does not call CompleteInstallation.
    if (unpacked.Severity() > kSeverityNote) {
        InstallerDebugLog("The installer data could not be unpacked: %s", unpacked.Message().c_str());
        if (!unpacked.Message().empty()) ReportStatus(unpacked);
        return false;
    }
    InstallingFlag installing(engine);
    Conditions& conditions = GetConditions();
    SetRunOptions(options);

    if (conditions.IsSet("OptionsChanged") || !conditions.IsSet("FileListFirstTimeLoaded")) {
        // A failed load has reported and completed the run already.
        if (LoadInstallerFileList().Severity() > kSeverityWarning) return false;
        // The two marks change only after a load that worked, so a failed load leaves the
        // conditions that asked for it as they were.
        conditions.SetSystem("OptionsChanged", false);
        conditions.SetSystem("FileListFirstTimeLoaded", true);
    }
    // The folder the host named must pass the install-folder checks (which complete the run).
    if (!engine.foundInstallPath.empty() && !LocateInstallFolder(engine.foundInstallPath)) return false;
    // A product installed into its base game's folder takes the folder the base game recorded.
    if (conditions.IsSet("SetInstallPathToBaseReg") &&
        GetInstallerProductData().Contains("BaseInstallRegistryKey")) {
        // This comes after the host's folder was checked, so when both are present both must pass,
        // and the base game's folder is the last one located.
        std::string base =
            InstallerUtil::ReadRegistryPath(GetInstallerProductData().Expand("{BaseInstallRegistryKey}"), 0);
        InstallerUtil::TrimAtGameBundle(base);
        InstallerUtil::AddTrailingCharacter(base, '\\');
        if (!LocateInstallFolder(base)) return false;
    }
    // The journal may touch the install folder and the run's temporary data, nothing else.
    if (!GetInstallerState().installFolder.empty())
        GetConflictManager().AddRoot(InstallerUtil::ToPosixPath(GetInstallerState().installFolder), false);
    if (!GetInstallerDataFolders().temporaryFolder.empty())
        GetConflictManager().AddRoot(GetInstallerDataFolders().temporaryFolder, false);

    StatusList results;
    // What a killed run left in the folder is put right before this run records its own changes.
    bool checked =
        PrepareInstallJournal(InstallerUtil::ToPosixPath(GetInstallerState().installFolder), results);
    // Each step runs only if the one before it held. The journal creates nothing when the conflict
    // check answered true but still listed a failure, so there is less to undo.
    if (checked) checked = engine.FileList().ConflictCheck(results);
    if (checked && !HasFailure(results)) checked = GetConflictManager().CreateAll(results);
    // A refused run reports its failures alone; warnings and notes in `results` are reported only
    // when the run may go on.
    StatusList failures;
    for (const InstallerStatus& status : results)
        if (status.IsFailure()) failures.push_back(status);
    // A step can answer false without giving a reason. This entry makes sure that such a run is
    // still reported and completed instead of slipping through as a success.
    if (!checked && failures.empty())
        failures.push_back(InstallerStatus::Halt(InstallerUtil::FormatLocalized("{InstallationHalted}")));
    if (!failures.empty()) {
        ReportInstallerStatuses(failures);
        CompleteInstallation();
        return false;
    }
    if (!results.empty()) ReportInstallerStatuses(results);

    if (GetInstallerProductData().Contains("LogFileName")) {
        InstallerStatus refused;
        // A refused log path does not stop the run: the reason goes into the log, and an empty
        // path only means that no file is prepared.
        const std::string log = GetInstallLog().GetLogFilePath(&refused);
        if (refused.Severity() > kSeverityOk) GetInstallLog().LogStatus(refused);
        if (!log.empty()) GetInstallLog().Prepare(log);
    }
    return true;
}

InstallerStatus WaitForInstallerJobs(InstallerEngine& engine, InstallerJobController& controller,
                                     bool untilLowMark) {
    InstallerStatus status;
    // Without pools there is nothing to wait for, and the default status is returned.
    if (!controller.PoolsCreated()) return status;
    // Empties the queue but keeps only the worst status, so of many job reports one is returned.
    auto drain = [&controller, &status] {
        InstallerStatus reported;
        while (controller.GetStatusQueue().TryPop(reported)) status.MergeIfWorse(reported);
    };
    for (;;) {
        // What the last jobs reported before they finished is part of the answer too.
        const bool working = controller.Update();
        // With the flag set, the wait ends once the fullest pool is down to the low mark, which
        // lets the caller queue more work while jobs still run. The halt request is not looked at
        // on this exit, only while the wait goes on.
        if (!working ||
            (untilLowMark && controller.GetMaxQueuedJobs() <= InstallerJobController::kLowWaterMark)) {
            drain();
            return status;
        }
        drain();
        if (engine.IsHaltRequested()) status.MergeIfWorse(InstallerStatus(kSeverityHalted));
        // Covers both a job's failure and the halt folded in above. The remaining jobs are stopped
        // before returning.
        if (status.IsFailure()) {
            controller.StopJobs();
            return status;
        }
        // Woken by a finished job, or after a slice when none finishes.
        controller.WaitForFinished(kJobWaitSliceMs);
    }
}

bool InstallerEngine::Install(StatusList& results) {
    InstallProgress& progress = GetInstallProgress();
    InstallScript& list = FileList();

    bool range = true;
    // The arguments are the start and the length of a share. The four shares join without gaps: 0
    // to 0.02 for preflight, 0.02 to 0.98 for the execution, 0.98 to 0.99 for the commit and 0.99
    // to 1 for postflight.
    progress.PushRange(0.0f, 0.02f);
    const bool preflighted = list.Preflight(results);
    progress.EndRange(range, preflighted);
    if (!preflighted) return false;

    range = true;
    progress.PushRange(0.02f, 0.96f);
    InstallerJobController& controller = GetInstallerJobController();
    // Pools, queue limits, work orders and hooks must be in place before Execute, whose operations
    // may queue jobs and wait for them.
    controller.CreatePools();
    controller.SetQueueLimits(InstallerJobController::kLowWaterMark, InstallerJobController::kHighWaterMark);
    RegisterTransformWorkOrders();
    InstallerJobHooks hooks;
    // The hooks hold this engine and the controller by reference and are not removed when Install
    // returns, so both must outlive them.
    hooks.wait = [this, &controller](bool untilLowMark) {
        return WaitForInstallerJobs(*this, controller, untilLowMark);
    };
    hooks.stop = [&controller]() { controller.StopJobs(); };
    SetInstallerJobHooks(std::move(hooks));
    // Read as a decimal number; text that does not start with one gives 0. Without the symbol the
    // limit already in the state stays.
    if (GetInstallerProductData().Contains("SizeLimitForJob"))
        GetInstallerState().jobSizeLimit =
            uint32_t(std::strtoul(ProductSymbol("SizeLimitForJob").c_str(), nullptr, 10));
    const bool executed = list.Execute(results);
    progress.EndRange(range, executed);
    if (!executed) return false;

    if (GetInstallerParameter(kParameterNonDestructive)[0]) {
        // Must come before halts are suppressed, or it would be ignored. The stages have really
        // run by now; returning false with `committed` unset makes the caller undo them, and the
        // cancel flag marks the halt as wanted, so InstallThread leaves out its repair hint.
        OnCancel(this);
        results.push_back(InstallerStatus::Halt(
            "Installation completed successfully in non-destructive mode. All changes have been undone."));
        return false;
    }

    // The commit is never interrupted: a cancel now is ignored.
    SetHaltSuppressed(true);
    range = true;
    progress.PushRange(0.98f, 0.01f);
    ConflictManager& journal = GetConflictManager();
    if (!journal.ResolveConflicts(results)) {
        // From the suppression on, each way out has to lift it again, or later cancels would be
        // ignored until Reset. Here `committed` is still false, so the caller rolls the journal
        // back.
        SetHaltSuppressed(false);
        progress.EndRange(range, false);
        return false;
    }
    // Set as soon as the journal has resolved, before anything else can fail: the callers and
    // CompleteInstallation read it to leave the installed files alone.
    committed = true;
    progress.SetFraction(0.5f);
    journal.ReportChanges();
    progress.EndRange(range, true);

    range = true;
    progress.PushRange(0.99f, 0.01f);
    if (!list.Postflight(results)) {
        // The run ends as not succeeded but stays committed, so the new files remain. The sweep of
        // working names and the desktop link are skipped.
        const InstallerStatus left = InstallerStatus::Warning(
            InstallerUtil::FormatLocalized("{FilesMayBeLeftBehind} (InstallerEngine::Install)"));
        GetInstallLog().LogStatus(left);
        results.push_back(left);
        SetHaltSuppressed(false);
        progress.EndRange(range, false);
        return false;
    }
    // Only the journal's own working names that were never renamed into place go; other files
    // with such extensions belong to the user.
    journal.DeleteLeftoverWorkingNames();
    CreateDesktopLink();
    progress.EndRange(range, true);
    SetHaltSuppressed(false);
    return true;
}

// The log is emptied even when there is no path to write to, so entries do not leak into the next
// run's file, and a second call without new entries does nothing.
void WriteInstallLogFile() {
    InstallLog& log = GetInstallLog();
    if (log.IsEmpty()) return;
    const std::string path = log.GetLogFilePath();
    if (!path.empty()) log.WriteHtml(path);
    log.Clear();
}

int CompleteInstallation() {
    InstallerEngine& engine = GetInstallerEngine();
    engine.installing = false;
    // Reached both after a refused preparation and after failed stages whose caller has already
    // called UncreateAll. What the undo reports goes to the install log only, not to the message
    // log.
    if (!engine.succeeded && !engine.committed) {
        StatusList undone;
        GetConflictManager().UncreateAll(undone);
        for (const InstallerStatus& status : undone) GetInstallLog().LogStatus(status);
    }
    // The order matters: the run conditions are emptied first, so that those set by the product
    // and "InstallComplete" survive for whoever asks after the run.
    Conditions& conditions = GetConditions();
    conditions.ClearRun();
    if (BaseProductSpecific* specifics = GetProductSpecifics()) specifics->SetInstallConditions();
    conditions.SetRun("InstallComplete", engine.succeeded);
    // The request is taken once: both forms of the condition are cleared, and only the message on
    // the engine remains. A failed run can ask for a restart too, with the general text.
    if (conditions.IsSet("PromptForRestart")) {
        conditions.SetSystem("PromptForRestart", false);
        conditions.SetRun("PromptForRestart", false);
        engine.restartMessage =
            engine.succeeded ? InstallerUtil::FormatLocalized("{Win32_SuccessfulInstall%sRestartMessage}",
                                                              ProductSymbol("DisplayProductName"))
                             : InstallerUtil::FormatLocalized("{Win32_GenericRestartMessage}");
    }
    // Comes last because it drops the install folder and the other state that the steps above may
    // still use.
    GetInstallerState().ResetAll();
    return 0;
}

bool RunInstallationOnCallerThread(const std::string& options, StatusList& results) {
    InstallerEngine& engine = GetInstallerEngine();
    engine.succeeded = false;
    // Streamed archives: their targets and flows, and no sources remembered from an earlier run.
    RegisterStreamedArchiveTypes();
    RepackTarget::ClearArchiveInfoCache();
    engine.committed = false;
    // The reasons for a refusal have been reported by then and are not added to `results`, so an
    // empty list with a false answer is possible.
    if (!PrepareInstallation(options)) return false;
    // PrepareInstallation cleared the flag when it returned; setting it again makes a second
    // preparation refuse while the stages run.
    engine.installing = true;
    GetInstallerMessages().SetProgressNotes(engine.notesPath);
    GetInstallerMessages().SetProgressMessage("", "{PreparingToInstall}");
    engine.succeeded = engine.Install(results);
    if (engine.succeeded) {
        WriteInstallLogFile();
        GetInstallerMessages().SetProgressMessage("", "{InstallSuccessful}");
    } else {
        GetInstallerMessages().SetProgressMessage("", "{CleaningUp}");
        // The undo comes before the log is written and the list is reported, so its own statuses
        // reach the report.
        if (!engine.committed) GetConflictManager().UncreateAll(results);
        WriteInstallLogFile();
    }
    if (!results.empty())
        ReportInstallerStatuses(results);
    else if (GetInstallerParameter(kParameterMessageLog)[0])
        ReportStatus(InstallerStatus(kSeverityNote, InstallerUtil::FormatLocalized("{InstallSuccessful}")));
    // The jobs are stopped before the run is completed, because CompleteInstallation resets the
    // installer state.
    StopInstallerJobs();
    CompleteInstallation();
    return engine.succeeded;
}
