#include "Agent/AgentInstaller/Source/Engine/InstallerRun.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "Agent/AgentInstaller/Source/Base/InstallLocation.h"
#include "Agent/AgentInstaller/Source/Base/InstallerDataFiles.h"
#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerTemporaryData.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"
#include "Agent/AgentInstaller/Source/Base/ProductRules.h"
#include "Agent/AgentInstaller/Source/Base/ShutdownQueue.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManager.h"
#include "Agent/AgentInstaller/Source/Data/InstallDiscLayout.h"
#include "Agent/AgentInstaller/Source/Data/InstallerDataArchives.h"
#include "Agent/AgentInstaller/Source/Engine/InstallFolder.h"
#include "Agent/AgentInstaller/Source/Engine/InstallerEngine.h"
#include "Agent/AgentInstaller/Source/Engine/InstallerInitialize.h"
#include "Agent/AgentInstaller/Source/Engine/RunInstaller.h"
#include "Agent/AgentInstaller/Source/Operations/StreamingManifest.h"
#include "Agent/AgentInstaller/Source/Script/Conditions.h"
#include "Agent/AgentInstaller/Source/Script/InstallScript.h"
#include "Packages/Streaming/StreamingLayer.h"
#include "System/File/FileError.h"
#include "System/Prefs/Registry.h"

namespace {

constexpr int kParameterOptions = 5;

std::mutex g_engineLock;

// Queues the folder's contents, deepest folders first, then the folder.
void QueueTemporaryFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    std::vector<std::string> folders;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->is_directory(error) && !it->is_symlink(error))
            folders.push_back(it->path().string());
        else
            DeleteAtShutdown(it->path().string());
    }
    std::sort(folders.begin(), folders.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& inner : folders) DeleteAtShutdown(inner);
    DeleteAtShutdown(folder);
}

}  // namespace

void ShutdownInstaller() {
    // The run's recording of error chains ends with it. The switch is process-wide and streaming
    // storage, which outlives the run in the Agent, reads the chains too: it goes back to what it was.
    InstallerRunPaths& recording = GetInstallerRunPaths();
    if (recording.turnedOnErrorInfo) Vexmoor::File::EnableErrorInfo(false);
    recording.turnedOnErrorInfo = false;
    InstallerEngine& engine = GetInstallerEngine();
    engine.FileList().Clear();
    GetInstallerState().ResetAll();
    InstallerRunPaths& paths = GetInstallerRunPaths();
    if (paths.startedStreaming && Vexmoor::Streaming::IsInitialized())
        Vexmoor::Streaming::ShutdownStreaming();
    paths.startedStreaming = false;
    DeleteQueuedPaths();
    ForgetInstallerFileListPath();
    Vexmoor::Registry::Flush();
    InstallerDataFolders folders = GetInstallerDataFolders();
    std::string queued;
    if (paths.madeTemporaryFolder && !folders.temporaryFolder.empty()) {
        queued = InstallerUtil::ToPosixPath(folders.temporaryFolder);
        QueueTemporaryFolder(queued);
        folders.temporaryFolder.clear();
        SetInstallerDataFolders(folders);
    }
    paths.madeTemporaryFolder = false;
    // A folder of our own made for extracted data while the host gave the run its temporary folder
    // goes as well.
    std::string made = InstallerUtil::ToPosixPath(MadeInstallerTemporaryDataFolder());
    if (!made.empty()) {
        InstallerUtil::AddTrailingCharacter(made, '/');
        InstallerUtil::AddTrailingCharacter(queued, '/');
        if (made != queued) QueueTemporaryFolder(made);
    }
    // Removed now, not at a later run's shutdown: a process that installs once (and every failed
    // run's process) would leave its temporary data in the machine's temporary folder for good.
    DeleteQueuedPaths();
    // What one run found or made must not serve the next product in the long-running Agent: the
    // next run would otherwise stream its files into this product's folder.
    engine.foundInstallPath.clear();
    ForgetInstallerTemporaryDataFolder();
    ResetUnpackTable();
    ClearStreamingManifestCache();
    SetProductSpecifics(nullptr);
    GetSymbols().Clear();
    GetInstallerProductData().Clear();
    GetInstallerProductDefs().Clear();
    GetConditions().ClearAll();
    GetConflictManager().Clear();
    GetPageLocalization().Clear();
    GetPageVisuals().Clear();
    GetInstallerLocalization().Clear();
    GetInstallerState().allowedNames.clear();
    InstallerUtil::ClearLocationCaches();
}

int RunProductInstallation(const std::string& productCode, const std::vector<std::string>& locales) {
    std::unique_lock<std::mutex> lock(g_engineLock, std::try_to_lock);
    if (!lock.owns_lock()) {
        // Another run owns the engine's tables and product rules; they stay as they are.
        InstallerDebugLog("An installation is running already; '%s' is not started.", productCode.c_str());
        return 1;
    }
    InstallerEngine& engine = GetInstallerEngine();
    InstallerState& state = GetInstallerState();
    state.installLocales = locales;

    int result = 1;
    // The install thread turns the transport's error entries into statuses: the run records them.
    if (!Vexmoor::File::ErrorInfoEnabled()) {
        Vexmoor::File::EnableErrorInfo(true);
        GetInstallerRunPaths().turnedOnErrorInfo = true;
    }
    if (InitializeInstaller(productCode)) {
        state.launchAllowed = false;
        // The folder the host named is checked once before the run: product rules that ask to find
        // an existing install have that request answered here, so that the run's own check takes
        // the named folder for a fresh install. The run repeats the check; this result is not used.
        if (!engine.foundInstallPath.empty()) LocateInstallFolder(engine.foundInstallPath);
        InstallerMessages& messages = GetInstallerMessages();
        messages.AddCancelCallback(&InstallerEngine::OnCancel, &engine);
        // A cancel that came before the run started counts as one during it.
        if (messages.IsCancelRequested()) InstallerEngine::OnCancel(&engine);
        if (RunInstallation(engine, GetInstallerParameter(kParameterOptions))) {
            WaitForInstallThread(engine);
            ReleaseInstallThread(engine);
            result = engine.succeeded ? 0 : engine.IsCanceled() ? 2 : 1;
        }
        engine.ResetRun();
        messages.RemoveCancelCallback(&InstallerEngine::OnCancel);
    }
    ShutdownInstaller();
    if (result == 1)
        InstallerDebugLog("Installation of '%s' failed: %s", productCode.c_str(),
                          GetInstallerMessages().GetMessage(InstallerMessages::kError).c_str());
    return result;
}

void RegisterProductInstaller() {
    RegisterInstallerEngineIfNone(
        [](const InstallerProductFields& fields, const std::vector<std::string>& locales) {
            return RunProductInstallation(fields.product, locales);
        });
}
