// The offline back end: answers every request of the flow at once with the result the Agent would
// have sent, from faked facts about the installation that the developer test window sets, and
// queues the progress, errors and launch outcomes that window injects. It never talks to an Agent.
// A game launch alone is not answered at once: its outcome is the test window's "Game launched?"
// answer.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Launcher/Backend/Backend.h"
#include "Launcher/Core/ConnectionInfo.h"

namespace Kestrin {

// The launch-information reply's patch address and the game-present reply's: names that resolve
// nowhere, so that nothing offline reaches a server.
inline constexpr char kOfflineClientPatchUrl[] = "http://patch.invalid/client";
inline constexpr char kOfflineGamePatchUrl[] = "http://patch.invalid:1119/patch";

class MockEngine : public BackendInterface {
public:
    // The process-wide instance, made on first use and destroyed at exit.
    static MockEngine* Instance();

    MockEngine();
    ~MockEngine() override;
    MockEngine(const MockEngine&) = delete;
    MockEngine& operator=(const MockEngine&) = delete;

    bool RefreshKestrinInfo(const Game& game) override;
    bool CheckGamePresent(const Game& game) override;
    bool RefreshGamePresent(const Game& game) override;
    bool ConfigAgent(const Game& game) override;
    bool SubmitInstallTicket(const Game& game, const std::map<std::string, std::string>& ticket) override;
    bool SelectLocale(const Game& game, const std::string& locale, const std::string& assetLocale,
                      const std::string& region) override;
    bool SetAlternate(const Game& game, bool alternate) override;
    bool RequestInstallSetup(const Game& game) override;
    bool SetInstallLanguages(const Game& game, const std::vector<std::string>& languages) override;
    bool SetInstallFolder(const Game& game, const std::string& folder) override;
    bool SubmitTomePath(const Game& game) override;
    bool CheckVersion(const Game& game) override;
    bool UpdateGame(const Game& game) override;
    // Queues nothing: the outcome comes from ReportGameLaunched or ReportGameLaunchFailed.
    bool LaunchGame(const Game& game, bool run64Bit) override;
    bool ResolveConflict(const Game& game, const std::string& conflictUri, int commandType) override;
    bool CancelOperation(const Game& game) override;
    bool CancelKestrinUpdate() override;
    bool ResetGamePreferences(const Game& game) override;
    bool GetConnectionInfo(const Game& game) override;
    bool GetDownloaderOptions() override;
    bool SetDownloaderOptions(bool p2pEnabled, bool ignoreSpeedTest, bool backFillWhilePlaying,
                              bool backFillAfterQuitting) override;
    bool TrackAgentUpdate() override;
    bool UpdateKestrin() override;
    bool RepairGame(const Game& game) override;
    bool StartBackgroundDownload(const Game& game) override;
    bool GetBackgroundDownloadProgress(const Game& game) override;
    bool StopBackgroundDownload(const Game& game) override;
    bool StopAgentIfIdle(const Game& game) override;
    bool ConnectAgent() override;
    bool WaitForResult(ResultHandle& out, int milliseconds) override;
    void WakeResultWaiter() override;
    void WaitForQueue() override;

    // The faked facts; each keeps the last value set.
    void SetGameInstalled(bool installed);
    void SetRebaseToDo(bool rebase);
    void SetGameUpToDate(bool upToDate);
    void SetBackgroundDownloadAvailable(bool available);
    void SetBackgroundDownloadComplete(bool complete);
    void SetErrorMessage(const std::string& message);
    void SetErrorCode(int32_t code);
    void SetMinSpecPlayable(bool playable);
    // An empty value removes the key; any other sets it.
    void SetMinSpecValue(const std::string& key, const std::string& value);
    void SetConnectionInfo(const ::ConnectionInfo& info);

    // Injected results.
    void CompleteInstallCancel();
    void ReportAgentUpdateProgress(double fraction, bool done);
    void ReportRepairProgress(double fraction, bool done);
    // The repair's report that it failed (a state of the failed range) with the error code.
    void ReportRepairFailed(int32_t errorCode);
    void ReportKestrinUpdateProgress(double fraction, bool done, bool updateApplied, bool critical);
    // Stage i of the thresholds' n + 1 runs from threshold i - 1 (0 first) to threshold i (1 last);
    // each stage is given the share of size and updates that the fractions have reached in it.
    void ReportGameProgress(int32_t state, double progress, double update, double download, bool playable,
                            int64_t size, int64_t updates, const std::vector<double>& thresholds);
    void ReportGameLaunched();
    void ReportGameLaunchFailed();

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Kestrin
