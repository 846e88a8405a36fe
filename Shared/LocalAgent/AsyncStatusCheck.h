// Finding, checking and starting the local Agent, as every client of it does before its first
// request: where the Agent's bundle lies, on which port it listens, whether an Agent of an
// acceptable release channel answers, and, when none does, starting one and waiting for it.
// The room LocalAgent/ holds what every client of the local Agent shares: finding, checking and
// starting it (only a bundle and a listener of the user's own), the named pipe's request frame and
// reply reader.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Agent {

// Release channels of a client.
inline constexpr int32_t kChannelRetail = 1;
inline constexpr int32_t kChannelBeta = 2;
inline constexpr int32_t kChannelPtr = 3;

// Last errors of a status check.
inline constexpr int32_t kErrorNoAgent = 803;         // no acceptable Agent answered
inline constexpr int32_t kErrorNoAgentBundle = 2111;  // no Agent bundle to start
inline constexpr int32_t kErrorLaunchFailed = 2115;   // the Agent could not be started

// What the Agent that answered last said about itself.
struct AgentInfo {
    bool running = false;  // set by the first successful check, never cleared
    int32_t pid = -1;
    int32_t port = 1120;
    char version[32] = {};
    char authorization[33] = {};
    char type[20] = {};
};

class AsyncStatusCheck {
public:
    // The product uid is accepted and not used. Channel names: "beta", "ptr", else retail (any case).
    AsyncStatusCheck(const char* productUid, const char* clientPath, const char* locale, int32_t channelKind);
    AsyncStatusCheck(const char* productUid, const char* clientPath, const char* locale,
                     const char* channelName);
    AsyncStatusCheck(const char* productUid, const char* clientPath, const char* locale);
    // Cancels and joins the "Agent Init" thread.
    ~AsyncStatusCheck();
    AsyncStatusCheck(const AsyncStatusCheck&) = delete;
    AsyncStatusCheck& operator=(const AsyncStatusCheck&) = delete;

    const AgentInfo& GetInfo() const;
    int32_t GetLastError() const;
    // Runs EnsureRunning(false) on the thread "Agent Init"; false when that thread still runs or
    // cannot be made.
    bool Start();
    bool IsStarting() const;
    // Waits for the "Agent Init" thread (true at once when none was started).
    bool Wait();
    // Stops the waiting loops for good and waits for the "Agent Init" thread.
    void Cancel();
    // The Agent bundle's path (ending in "/Agent.app"); false when no location holds one.
    bool FindAgentPath(char* buffer, int32_t size);
    // One status check with a time-out of 100 ms.
    bool CheckNow();
    // Check, start when none answers, and poll until one does (30 s of polling at most), on the
    // calling thread. With waitFirst, first polls for an Agent that may be starting already.
    bool EnsureRunning(bool waitFirst);

    // The launcher's forms. Its rules differ from the Bootstrapper's: the port is 1120 when
    // "Agent.dat" says nothing, a reply without "authorization" fails, a remembered address is
    // asked alone (a failure reads the port file on the next check), and the Agent is started
    // after the checks of CheckTimeouts() and polled for 30 s. Channel names as above.
    static AsyncStatusCheck* Create(const char* ownBundlePath, const char* locale);
    static AsyncStatusCheck* Create(const char* ownBundlePath, const char* locale, int32_t channelKind);
    static AsyncStatusCheck* Create(const char* ownBundlePath, const char* locale, const char* channelName);
    // Stops every waiting loop, then frees the check; null does nothing.
    static void Destroy(AsyncStatusCheck* check);
    // True when an acceptable Agent answers, started by this call when none did; on the calling
    // thread, for 30 s and more.
    bool EnsureAgentRunning();
    // A copy of what the last successful check learned: other threads read it while a check runs.
    AgentInfo GetAgentInfo() const;
    // The time-outs of the checks made before the Agent is started ({30000} when left empty).
    std::vector<uint32_t>& CheckTimeouts();

    class Impl;
    Impl& GetImpl() { return *impl_; }

private:
    struct LauncherRules {};
    AsyncStatusCheck(LauncherRules, const char* ownBundlePath, const char* locale, int32_t channelKind);

    std::unique_ptr<Impl> impl_;
};

// The second build of the Bootstrapper starts the Agent with the locale option alone; the first
// (the default) adds the Switcher's channel option.
void SetStartsAgentWithChannelOption(bool withChannel);

// The parent of the folder that holds the running application bundle, with forward slashes.
const std::string& GetAppParentFolder();

}  // namespace Agent
