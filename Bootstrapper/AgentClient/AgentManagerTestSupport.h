// Test support for the agent manager: a listener that records every callback and lets the test
// wait for one, and a scripted Agent on loopback whose answers the test routes by "VERB /path",
// each request kept with the clock's time it arrived at.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Bootstrapper/AgentClient/AgentClientTestSupport.h"
#include "Bootstrapper/AgentClient/AgentManager.h"
#include "System/Time/Time.h"

namespace AgentClientTest {

// Only a ceiling for a test that has already failed; every wait ends on its event.
inline constexpr auto kGiveUp = std::chrono::seconds(120);

class RecordingListener : public Agent::AgentListener {
public:
    std::function<void(const std::string& line)> onLine;  // called on the worker, unlocked

    void OnError(const Agent::AgentErrorData& e) override {
        std::string line = "OnError " + e.uid + " " + std::to_string(e.code);
        if (auto found = e.details.find("filename"); found != e.details.end()) line += " filename";
        Add(line, e);
    }
    void OnErrorCleared(const std::string& uid, const int& code) override {
        Add("OnErrorCleared " + uid + " " + std::to_string(code));
    }
    void OnInstallAccepted(const std::string& uid) override { Add("OnInstallAccepted " + uid); }
    void OnInstallProgress(const std::string& uid,
                           const Agent::Scoped<Agent::InstallProgressInfo>& p) override {
        Add("OnInstallProgress " + uid + " " + std::to_string(p->state));
    }
    void OnOperationStatus(const std::string& uid, const Agent::AgentOpType& type,
                           const Agent::OperationStatus& status) override {
        Add("OnOperationStatus " + uid + " " + std::to_string(type) + " " + std::to_string(status));
    }
    void OnGameList(const std::vector<std::string>& uids) override {
        std::string line = "OnGameList";
        for (const std::string& uid : uids) line += " " + uid;
        Add(line);
    }
    void OnGameData(const std::string& uid, const Agent::Scoped<Agent::GameData>&) override {
        Add("OnGameData " + uid);
    }
    void OnGameNotInstalled(const std::string& uid) override { Add("OnGameNotInstalled " + uid); }
    void OnVersion(const std::string& uid, const std::string& v) override {
        Add("OnVersion " + uid + " " + v);
    }
    void OnInstallStarted(const std::string& uid, const bool& n) override {
        Add("OnInstallStarted " + uid + (n ? " new" : ""));
    }
    void OnInstallComplete(const std::string& uid, const bool&) override { Add("OnInstallComplete " + uid); }
    void OnInstallFailed(const std::string& uid, const bool&) override { Add("OnInstallFailed " + uid); }
    void OnBackfillStarted(const std::string& uid) override { Add("OnBackfillStarted " + uid); }
    void OnBackfillComplete(const std::string& uid) override { Add("OnBackfillComplete " + uid); }
    void OnGameBecamePlayable(const std::string& uid) override { Add("OnGameBecamePlayable " + uid); }
    void OnBackfillProgress(const std::string& uid,
                            const Agent::Scoped<Agent::BackfillProgressInfo>&) override {
        Add("OnBackfillProgress " + uid);
    }

    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> hold(lock_);
        return lines_;
    }
    std::vector<Agent::AgentErrorData> Errors() {
        std::lock_guard<std::mutex> hold(lock_);
        return errors_;
    }
    bool Has(const std::string& line) {
        std::lock_guard<std::mutex> hold(lock_);
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }
    size_t Count(const std::string& prefix) {
        std::lock_guard<std::mutex> hold(lock_);
        return size_t(std::count_if(lines_.begin(), lines_.end(),
                                    [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
    // Waits for a line that starts with the prefix.
    bool WaitFor(const std::string& prefix) {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, kGiveUp, [&] {
            for (const std::string& l : lines_)
                if (l.rfind(prefix, 0) == 0) return true;
            return false;
        });
    }

    // Waits for a line that starts with any of the prefixes; the line, or empty when none came.
    std::string WaitForAny(const std::vector<std::string>& prefixes) {
        std::unique_lock<std::mutex> hold(lock_);
        std::string seen;
        changed_.wait_for(hold, kGiveUp, [&] {
            for (const std::string& l : lines_)
                for (const std::string& prefix : prefixes)
                    if (l.rfind(prefix, 0) == 0) {
                        seen = l;
                        return true;
                    }
            return false;
        });
        return seen;
    }

private:
    void Add(const std::string& line, const Agent::AgentErrorData& error = {}) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            lines_.push_back(line);
            if (line.rfind("OnError ", 0) == 0) errors_.push_back(error);
        }
        changed_.notify_all();
        if (onLine) onLine(line);
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::vector<Agent::AgentErrorData> errors_;
};

struct AgentRequest {
    std::string method, path, head, body;
    uint64_t at = 0;  // the installed clock's milliseconds
    std::string What() const { return method + " " + path; }
    bool Authorized() const { return head.find("\nAuthorization: ") != std::string::npos; }
};

// A stand-in Agent: "GET /agent" without a token is the status check (a pid, a token and
// "state" 1004); everything else goes to the test's route, or 404.
class RoutedAgent {
public:
    // The raw reply (HttpReply), or empty to close without one.
    using Route = std::function<std::string(const AgentRequest&)>;

    RoutedAgent() : peer_([this](const RawHttpPeer::Seen& seen, int) { return Answer(seen); }) {}

    uint16_t Port() const { return peer_.Port(); }
    void SetRoute(Route route) {
        std::lock_guard<std::mutex> hold(lock_);
        route_ = std::move(route);
    }
    std::vector<AgentRequest> Requests() {
        std::lock_guard<std::mutex> hold(lock_);
        return requests_;
    }
    size_t Count(const std::string& what) {
        std::lock_guard<std::mutex> hold(lock_);
        return size_t(std::count_if(requests_.begin(), requests_.end(),
                                    [&](const AgentRequest& r) { return r.What() == what; }));
    }
    bool WaitFor(const std::string& what, size_t count = 1) {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, kGiveUp, [&] {
            return size_t(std::count_if(requests_.begin(), requests_.end(),
                                        [&](const AgentRequest& r) { return r.What() == what; })) >= count;
        });
    }
    int StatusChecks() const { return statusChecks_; }
    std::string Token() const { return "token-" + std::to_string(statusChecks_); }

private:
    std::string Answer(const RawHttpPeer::Seen& seen) {
        AgentRequest request;
        request.head = seen.head;
        request.body = seen.body;
        request.method = seen.head.substr(0, seen.head.find(' '));
        const size_t start = seen.head.find(' ') + 1;
        request.path = seen.head.substr(start, seen.head.find(' ', start) - start);
        request.at = Vexmoor::Time::GetMilliseconds64();
        Route route;
        {
            std::lock_guard<std::mutex> hold(lock_);
            requests_.push_back(request);
            route = route_;
        }
        changed_.notify_all();
        if (request.What() == "GET /agent" && !request.Authorized()) {
            const int check = ++statusChecks_;
            // In the Agent's own layout, which the status check reads.
            return HttpReply(200, "{\n\t\"pid\" : " + std::to_string(getpid()) +
                                      ",\n\t\"authorization\" : \"token-" + std::to_string(check) +
                                      "\",\n\t\"version\" : \"1.0\",\n\t\"state\" : 1004\n}");
        }
        if (route) {
            std::string reply = route(request);
            if (reply != "unrouted") return reply;
        }
        if (request.What() == "GET /agent") return HttpReply(200, "{\"state\":1004}");
        if (request.What() == "GET /game") return HttpReply(200, "{}");
        return HttpReply(404, "");
    }

    std::mutex lock_;
    std::condition_variable changed_;
    Route route_;
    std::vector<AgentRequest> requests_;
    std::atomic<int> statusChecks_{0};
    RawHttpPeer peer_;
};

}  // namespace AgentClientTest
