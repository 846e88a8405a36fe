// The launcher's back end. Each request is queued as a command and answered later by exactly the
// results its command gives, in one queue that WaitForResult drains; progress trackers add the
// polls of long Agent tasks to the same queue.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Launcher/Core/Command.h"
#include "Launcher/Core/Game.h"
#include "Launcher/Core/Results.h"

namespace Kestrin {

class AgentInterface;

class BackendInterface {
public:
    virtual ~BackendInterface();
    virtual bool RefreshKestrinInfo(const Game& game) = 0;
    virtual bool CheckGamePresent(const Game& game) = 0;
    virtual bool RefreshGamePresent(const Game& game) = 0;
    virtual bool ConfigAgent(const Game& game) = 0;
    // Keys "target_dir", "target_language" (the codes, each in double quotes, joined by commas) and
    // "force_install".
    virtual bool SubmitInstallTicket(const Game& game, const std::map<std::string, std::string>& ticket) = 0;
    virtual bool SelectLocale(const Game& game, const std::string& locale, const std::string& assetLocale,
                              const std::string& region) = 0;
    virtual bool SetAlternate(const Game& game, bool alternate) = 0;
    virtual bool RequestInstallSetup(const Game& game) = 0;
    virtual bool SetInstallLanguages(const Game& game, const std::vector<std::string>& languages) = 0;
    virtual bool SetInstallFolder(const Game& game, const std::string& folder) = 0;
    virtual bool SubmitTomePath(const Game& game) = 0;
    virtual bool CheckVersion(const Game& game) = 0;
    virtual bool UpdateGame(const Game& game) = 0;
    virtual bool LaunchGame(const Game& game, bool run64Bit) = 0;
    virtual bool ResolveConflict(const Game& game, const std::string& conflictUri, int commandType) = 0;
    virtual bool CancelOperation(const Game& game) = 0;
    virtual bool CancelKestrinUpdate() = 0;
    virtual bool ResetGamePreferences(const Game& game) = 0;
    virtual bool GetConnectionInfo(const Game& game) = 0;
    virtual bool GetDownloaderOptions() = 0;
    virtual bool SetDownloaderOptions(bool p2pEnabled, bool ignoreSpeedTest, bool backFillWhilePlaying,
                                      bool backFillAfterQuitting) = 0;
    virtual bool TrackAgentUpdate() = 0;
    virtual bool UpdateKestrin() = 0;
    virtual bool RepairGame(const Game& game) = 0;
    virtual bool StartBackgroundDownload(const Game& game) = 0;
    virtual bool GetBackgroundDownloadProgress(const Game& game) = 0;
    virtual bool StopBackgroundDownload(const Game& game) = 0;
    virtual bool StopAgentIfIdle(const Game& game) = 0;
    virtual bool ConnectAgent() = 0;
    // Takes the oldest result at once when one is queued; otherwise waits up to the time for one.
    virtual bool WaitForResult(ResultHandle& out, int milliseconds) = 0;
    // A waiting WaitForResult returns now.
    virtual void WakeResultWaiter() = 0;
    // A marker result once every earlier command has run.
    virtual void WaitForQueue() = 0;

    // The flow controller's names for the same calls.
    bool GetInstallInfo(const Game& game) { return CheckGamePresent(game); }
    bool ReloadInstallInfo(const Game& game) { return RefreshGamePresent(game); }
    bool SubmitInstallMediaPath(const Game& game) { return SubmitTomePath(game); }
    bool CancelGameTask(const Game& game) { return CancelOperation(game); }
    bool CancelLauncherUpdate() { return CancelKestrinUpdate(); }
    bool StopAgentWhenIdle(const Game& game) { return StopAgentIfIdle(game); }
    void InterruptWait() { WakeResultWaiter(); }
};

// The pauses of the retries and of the trackers' polls.
class BackendClock {
public:
    virtual ~BackendClock();
    virtual void SleepMilliseconds(int milliseconds) = 0;
};

class Backend : public BackendInterface {
public:
    // The Agent client to use (null: a new AgentClient) and the clock of the pauses (null: real time).
    explicit Backend(std::unique_ptr<AgentInterface> agent = nullptr,
                     std::shared_ptr<BackendClock> clock = nullptr);
    // Waits for the running command and every tracker; queued commands are dropped.
    ~Backend() override;
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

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

    // Tests: the uids that have a tracker, and a tracker's kind (-1 when none).
    std::vector<std::string> GetTrackedUids() const;
    int GetTrackerKind(const std::string& uid) const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Tests: the next that many thread starts of any back end fail, as when the system has no threads
// left.
void SetFailingThreadStartsSeam(int count);

// The request bodies the install commands carry, written by the JSON writer.
std::string MakeTicketBody(const std::string& uid, const std::map<std::string, std::string>& ticket);
std::string MakeInstructionsBody(const Game& game);
std::string MakeLanguageBody(const std::string& uid, const std::vector<std::string>& languages);
std::string MakeFolderBody(const std::string& uid, const std::string& folder);
std::string MakeTomeBody(const std::string& uid, const std::string& tomePath);

}  // namespace Kestrin
