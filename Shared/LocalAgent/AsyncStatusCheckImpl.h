// The implementation of AsyncStatusCheck, open to its tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Packages/URL/DownloadCallback.h"
#include "Shared/LocalAgent/AsyncStatusCheck.h"
#include "System/Thread/Thread.h"

namespace Agent {

// Copies the quoted value of `"key" : "value"` in text into field (size with its zero); false when
// the key or a quote is missing or the value does not fit. Escapes are kept as they stand.
bool FindQuotedValue(std::string_view text, const char* key, char* field, size_t size);
// The number after "pid" (an optional "-" and decimal digits); false when there is none.
bool FindPidValue(std::string_view text, int32_t* pid);
// Whether a client of the channel works with an Agent of the type (any case).
bool AcceptsAgentType(int32_t channelKind, const char* type);

class AsyncStatusCheck::Impl {
public:
    Impl(const char* clientPath, const char* locale, int32_t channelKind, bool launcherRules = false);
    ~Impl();

    // The bundle named by the debug override file beside the client into buffer; false when there
    // is none, it is unusable or it may not be trusted.
    bool ReadDebugOverride(char* buffer, int32_t size);
    bool ReadOverride(char* buffer, int32_t size) { return ReadDebugOverride(buffer, size); }
    bool FindAgentPath(char* buffer, int32_t size);
    // The port in "Agent.dat" beside the bundle; the default port (1119, the launcher's 1120) when
    // there is no bundle or file or it is empty; 0 when the text does not begin with a number.
    int32_t ReadAgentPort();
    bool LaunchAgent(uint32_t settleMilliseconds);
    bool CheckAgent(uint32_t timeoutMilliseconds);
    bool EnsureRunning(bool waitFirst);
    // The launcher's: the checks of checkTimeouts, then start, then poll.
    bool EnsureAgentRunning();
    AgentInfo CopyInfo() const;

    bool Start();
    bool IsStarting() const;
    bool Wait();
    void Cancel();

    // Guards info, knownPort and statusUrl: the launcher's request threads read the port while
    // its command thread checks.
    mutable std::mutex stateLock;
    AgentInfo info;
    std::string clientPath;
    std::string locale;
    int32_t lastError = 0;
    int32_t channelKind;
    int32_t knownPort = 0;
    std::string statusUrl;
    std::atomic<bool> cancelled{false};
    // Counts the cancels: a request under way when one comes ends at its next step, while the
    // checks asked for after it still run.
    std::atomic<uint32_t> interrupts{0};
    Vexmoor::Thread::ThreadRecord* startThread = nullptr;
    bool startJoined = false;
    const bool launcherRules;
    std::vector<uint32_t> checkTimeouts;
    // Tests: called with the time-out at the start of every check.
    std::function<void(uint32_t)> checkObserver;

    // The request of one status check: a synchronous GET with the caller's "PID", no proxy.
    class HttpCallback : public Vexmoor::URL::DownloadCallback {
    public:
        HttpCallback(uint32_t timeoutMilliseconds, const std::atomic<uint32_t>* interrupts = nullptr);

        void OnStatusCode(int32_t status) override { status_ = status; }
        uint32_t GetTimeoutMs() override { return timeout_; }
        const Vexmoor::URL::HeaderMap* GetHeaders() override { return &headers_; }
        bool IsSynchronous() override { return true; }
        const char* GetMethod() override { return "GET"; }
        bool IsLocalService() override { return true; }
        bool IsStopRequested() override { return interrupts_ != nullptr && interrupts_->load() != seen_; }
        bool DisableCookieHandling() override { return true; }
        bool OnData(const uint8_t* bytes, int32_t length) override;
        void OnComplete(Vexmoor::URL::DownloadResult result) override;

        int32_t Status() const { return status_; }
        Vexmoor::URL::DownloadResult Result() const { return result_; }
        std::string_view Body() const { return body_; }

    private:
        std::string body_;
        int32_t status_ = -1;
        Vexmoor::URL::DownloadResult result_ = Vexmoor::URL::Failed;
        uint32_t timeout_;
        const std::atomic<uint32_t>* interrupts_;
        uint32_t seen_;
        Vexmoor::URL::HeaderMap headers_;
    };

private:
    // One GET of the URL; true when it ended with a 2xx status from a listener this user owns.
    bool Request(const std::string& url, int32_t port, HttpCallback* callback);
};

}  // namespace Agent
