// The launcher's back end following three version checks of the real Agent (its task-test build)
// against libcurl GETs of the same resources on one reused handle, in the same run.
//
// While the publisher's patch service holds its answers the three checks stay running, and both
// sides poll "version/<uid>" in turn for the same time: the back end through its three trackers
// (with a clock that does not pause between polls, so the figure is the cost of a poll and of its
// result in the queue), the baseline round robin on one handle. "polls_ratio" is the back end's
// polls per second as a share of the baseline's.
//
// Then the service answers: "latency_ms" is the time from the answer to the last of the three
// complete results out of WaitForResult; "baseline_latency_ms" the same from the baseline's
// polling loop until all three show state 1004. "latency_ratio" is ours over the baseline's.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Agent/Testing/AgentTestSupport.h"
#include "Agent/Testing/ProductAgent.h"
#include "Agent/Testing/RawHttp.h"
#include "Launcher/AgentClient/AgentClient.h"
#include "Launcher/AgentClient/Transport.h"
#include "Launcher/Backend/Backend.h"
#include "PatchService.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The Agent answers a check asked for again from the one it made: each round of each side checks
// three products of its own.
constexpr int kRounds = 3;
constexpr int kTrackers = 3;
constexpr auto kPollWindow = std::chrono::milliseconds(1000);

std::string Uid(char side, int round, int tracker) {
    return std::string(1, side) + std::to_string(round) + "-" + std::to_string(tracker);
}

// Pauses that do not pause: the trackers poll back to back.
class NoPause : public Kestrin::BackendClock {
public:
    void SleepMilliseconds(int) override { std::this_thread::yield(); }
};

struct RunningAgent {
    Vexmoor::Publisher::PatchService service;
    AgentTest::AgentLayout layout{"Agent.1234", "1.2.3.4", AGENT_TASK_TEST_EXECUTABLE};
    std::unique_ptr<AgentTest::AgentProcess> process;
    uint16_t port = 0;
};

// One Agent for the whole run: three products whose checks ask the patch service.
RunningAgent* TheAgent(benchmark::State& state) {
    static std::unique_ptr<RunningAgent> agent;
    if (agent) return agent.get();
    agent = std::make_unique<RunningAgent>();
    agent->service.Answer({{"tvx", "Mac", "a;b;101;0;0"}});
    AgentTest::Games games;
    std::vector<std::string> uids;
    for (int round = 0; round < kRounds; ++round)
        for (int tracker = 0; tracker < kTrackers; ++tracker)
            for (char side : {'o', 'b'}) uids.push_back(Uid(side, round, tracker));
    for (const std::string& uid : uids) {
        const fs::path folder = agent->layout.Root() / "Games" / uid;
        fs::create_directories(folder);
        games.push_back(
            {uid, R"({"product": "tvx", "update_method": "simple update", "universal_patch_id": 100,
            "playable": true, "patch_url": )" +
                      AgentTest::Quoted(agent->service.Url()) + R"(, "install_dir": )" +
                      AgentTest::Quoted(folder.string()) + "}"});
    }
    std::ofstream(agent->layout.Root() / "agent.db") << AgentTest::GameDatabase(games);
    const uint16_t asked = AgentTest::HeldPort();
    agent->process = std::make_unique<AgentTest::AgentProcess>(
        agent->layout, AgentTest::AgentProcess::Options{{"--port=" + std::to_string(asked)}});
    if (!agent->process->WaitForOutput("Registered Event: \"database flush event\"\n", 60000)) {
        state.SkipWithError("the Agent did not start");
        agent.reset();
        return nullptr;
    }
    agent->port = AgentTest::ServedPort(agent->process->Output(), asked);
    return agent.get();
}

size_t Append(char* data, size_t size, size_t count, void* reply) {
    static_cast<std::string*>(reply)->append(data, size * count);
    return size * count;
}

// The baseline: GETs on one reused handle with the back end's token.
class ReusedHandle {
public:
    explicit ReusedHandle(uint16_t port) : handle_(curl_easy_init()), port_(port) {
        headers_ = curl_slist_append(
            headers_, ("Authorization: " + Kestrin::Transport::GetAuthorizationToken()).c_str());
        curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, Append);
        curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &reply_);
    }
    ~ReusedHandle() {
        curl_slist_free_all(headers_);
        curl_easy_cleanup(handle_);
    }
    // The reply body of GET <path>.
    const std::string& Get(const std::string& path) {
        reply_.clear();
        const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
        curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
        curl_easy_perform(handle_);
        return reply_;
    }
    void Post(const std::string& path, const std::string& body) {
        reply_.clear();
        const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
        curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_perform(handle_);
        curl_easy_setopt(handle_, CURLOPT_HTTPGET, 1L);
    }

private:
    CURL* handle_;
    curl_slist* headers_ = nullptr;
    std::string reply_;
    uint16_t port_;
};

bool Complete(const std::string& reply) {
    return reply.find("\"state\" : 1004") != std::string::npos;
}

void BM_TrackersAgainstReusedHandle(benchmark::State& state) {
    RunningAgent* agent = TheAgent(state);
    if (agent == nullptr) return;
    double oursPolls = 0, basePolls = 0, oursSeconds = 0, baseSeconds = 0;
    double oursLatency = 0, baseLatency = 0;
    int rounds = 0;
    for (auto _ : state) {
        // The back end's side.
        agent->service.Hold();
        auto* cell = new Kestrin::AgentConnectionCell;
        cell->fixedPort = agent->port;
        auto backend = std::make_unique<Kestrin::Backend>(std::make_unique<Kestrin::AgentClient>(cell),
                                                          std::make_shared<NoPause>());
        backend->ConnectAgent();
        for (int i = 0; i < kTrackers; ++i) backend->CheckVersion(Kestrin::Game(Uid('o', rounds, i)));
        const Clock::time_point start = Clock::now();
        Clock::time_point end = start + kPollWindow;
        Kestrin::ResultHandle handle;
        int polls = 0;
        while (Clock::now() < end) {
            if (!backend->WaitForResult(handle, 100)) continue;
            const auto* result = handle.Get<Kestrin::CommandResult>();
            if (result != nullptr && result->type == 11) ++polls;
        }
        oursPolls += polls;
        oursSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        const Clock::time_point answered = Clock::now();
        agent->service.Release();
        std::set<std::string> done;
        while (done.size() < size_t(kTrackers) && Clock::now() < answered + std::chrono::seconds(60)) {
            if (!backend->WaitForResult(handle, 100)) continue;
            const auto* version = handle.Get<Kestrin::VersionResult>();
            if (version != nullptr && version->type == 11 && version->complete) done.insert(version->uid);
        }
        oursLatency += std::chrono::duration<double, std::milli>(Clock::now() - answered).count();
        backend.reset();

        // The baseline's side: the same checks, polled round robin on one handle.
        agent->service.Hold();
        ReusedHandle curl(agent->port);
        for (int i = 0; i < kTrackers; ++i)
            curl.Post("version", "{\"uid\": \"" + Uid('b', rounds, i) + "\"}");
        const Clock::time_point baseStart = Clock::now();
        end = baseStart + kPollWindow;
        polls = 0;
        while (Clock::now() < end) curl.Get("version/" + Uid('b', rounds, polls++ % kTrackers));
        basePolls += polls;
        baseSeconds += std::chrono::duration<double>(Clock::now() - baseStart).count();
        const Clock::time_point baseAnswered = Clock::now();
        agent->service.Release();
        std::set<std::string> baseDone;
        for (int i = 0;
             baseDone.size() < size_t(kTrackers) && Clock::now() < baseAnswered + std::chrono::seconds(60);
             ++i) {
            const std::string uid = Uid('b', rounds, i % kTrackers);
            if (Complete(curl.Get("version/" + uid))) baseDone.insert(uid);
        }
        baseLatency += std::chrono::duration<double, std::milli>(Clock::now() - baseAnswered).count();
        ++rounds;
    }
    const double ours = oursSeconds > 0 ? oursPolls / oursSeconds : 0;
    const double base = baseSeconds > 0 ? basePolls / baseSeconds : 0;
    state.counters["polls_per_second"] = ours;
    state.counters["baseline_polls_per_second"] = base;
    state.counters["polls_ratio"] = base > 0 ? ours / base : 0;
    state.counters["latency_ms"] = rounds ? oursLatency / rounds : 0;
    state.counters["baseline_latency_ms"] = rounds ? baseLatency / rounds : 0;
    state.counters["latency_ratio"] = baseLatency > 0 ? oursLatency / baseLatency : 0;
}
BENCHMARK(BM_TrackersAgainstReusedHandle)->Iterations(kRounds)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
