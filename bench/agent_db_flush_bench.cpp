// How long an acknowledged change waits for the save of agent.db that holds it, with four clients
// changing the Agent's tree at once and a database of about 3 MB (products' records): the time
// from each acknowledgement to the moment agent.db is seen to hold the change. The baseline is
// the least one save costs: writing the same text, syncing it and renaming it into place. The
// counters give the longest and the 99th-percentile wait, and the longest as a multiple of one
// baseline save; the bound the Agent states is about two saves and one wait of its loop.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Agent/Testing/AgentClient.h"
#include "Agent/Testing/AgentTestSupport.h"

namespace {

using AgentTest::AgentLayout;
using AgentTest::AgentProcess;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kClients = 4;
constexpr size_t kDatabaseBytes = 3u << 20;
const char* const kServing = "Registered Event: \"database flush event\"\n";

struct Running {
    explicit Running(const AgentLayout& layout)
        : port(AgentTest::HeldPort()), agent(layout, {{"--port=" + std::to_string(port)}, 0}) {
        ready = agent.WaitForOutput(kServing);
        port = AgentTest::ServedPort(agent.Output(), port);
        if (ready) token = AgentTest::TakeToken(port);
    }
    uint16_t port;
    AgentProcess agent;
    bool ready = false;
    std::string token;
};

// A root whose agent.db holds about 3 MB of product records: one product registered for real,
// its saved record then copied under other uids.
bool MakeLargeDatabase(const AgentLayout& layout) {
    const fs::path folder = layout.Root() / "Games" / "seed";
    fs::create_directories(folder);
    std::ofstream(folder / ".agent.db") << R"({"uid": "seed", "config": {"product": "p"}})";
    std::string record;
    {
        Running running(layout);
        if (!running.ready) return false;
        AgentTest::Call(running.port, "POST", "/register", running.token,
                        R"({"uid": "seed", "install_dir": ")" + folder.string() + "\"}");
        running.agent.Signal(SIGTERM);
        running.agent.WaitExit();
    }
    Json::Element top;
    if (!Json::Parse(AgentTest::ReadFile(layout.Root() / "agent.db"), top) || !top.IsObject()) return false;
    const Json::Element* seed = top.AsObject().Find("/game/seed");
    if (seed == nullptr) return false;
    Json::Object grown = top.AsObject();
    Json::Array names;
    const std::string one = Json::Write(*seed);
    for (size_t n = 0; names.size() * one.size() < kDatabaseBytes; ++n) {
        const std::string uid = "copy" + std::to_string(n);
        Json::Element copy = *seed;
        Json::Element* links = copy.MakeObject().Find("links");
        *links = Json::Element(Json::Array{Json::Element("/game/" + uid)});
        grown.Append("/game/" + uid, std::move(copy));
        names.emplace_back(uid);
    }
    names.emplace_back("seed");
    Json::Element* game = grown.Find("/game");
    if (game == nullptr) return false;
    game->MakeObject().Find("resource")->MakeObject().Find("gameroot")->MakeArray() = names;
    std::ofstream(layout.Root() / "agent.db") << Json::Write(Json::Element(std::move(grown)));
    return true;
}

void AcknowledgedToSaved(benchmark::State& state) {
    AgentLayout layout("Agent.1234", "1.2.3.4", AGENT_TASK_TEST_EXECUTABLE);
    if (!MakeLargeDatabase(layout)) {
        state.SkipWithError("could not build the database");
        return;
    }
    const fs::path path = layout.Root() / "agent.db";
    const std::string text = AgentTest::ReadFile(path);
    Running running(layout);
    if (!running.ready) {
        state.SkipWithError("the Agent did not start");
        return;
    }
    std::vector<double> waits;
    double baseline = 0;
    int saves = 0;
    int round = 0;
    for (auto _ : state) {
        ++round;
        // Each client creates tasks of its own, each a new URI the file then shows, and deletes
        // its older ones again, so that the database keeps its size.
        std::mutex lock;
        std::map<std::string, Clock::time_point> acknowledged;
        std::atomic<bool> stop{false};
        std::vector<std::thread> clients;
        for (int client = 0; client < kClients; ++client)
            clients.emplace_back([&, client, round] {
                for (int n = 0; !stop; ++n) {
                    const std::string uid =
                        "b" + std::to_string(round) + "c" + std::to_string(client) + "n" + std::to_string(n);
                    const AgentTest::HttpReply reply =
                        AgentTest::Call(running.port, "POST", "/testtasks", running.token,
                                        R"({"uid": ")" + uid + R"(", "run_ms": 600000, "start": false})");
                    if (reply.status != 201) break;
                    {
                        std::lock_guard<std::mutex> hold(lock);
                        acknowledged["\"/testtasks/" + uid + "\""] = Clock::now();
                    }
                    if (n >= 2)
                        AgentTest::Call(running.port, "DELETE",
                                        "/testtasks/b" + std::to_string(round) + "c" +
                                            std::to_string(client) + "n" + std::to_string(n - 2),
                                        running.token);
                }
            });
        // The watcher reads agent.db each time it is replaced and takes the waits of the changes
        // it shows for the first time.
        ino_t seen = 0;
        const auto end = Clock::now() + std::chrono::seconds(10);
        std::map<std::string, Clock::time_point> pending;
        while (Clock::now() < end) {
            struct stat info {};
            if (stat(path.c_str(), &info) != 0 || info.st_ino == seen) {
                std::this_thread::sleep_for(std::chrono::microseconds(500));
                continue;
            }
            seen = info.st_ino;
            const std::string saved = AgentTest::ReadFile(path);
            const Clock::time_point read = Clock::now();
            ++saves;
            {
                std::lock_guard<std::mutex> hold(lock);
                pending.insert(acknowledged.begin(), acknowledged.end());
                acknowledged.clear();
            }
            // The task URIs the file names, in one pass.
            std::set<std::string> named;
            const std::string prefix = "\"/testtasks/";
            for (size_t at = saved.find(prefix); at != std::string::npos; at = saved.find(prefix, at + 1)) {
                const size_t end = saved.find('"', at + 1);
                if (end == std::string::npos) break;
                named.insert(saved.substr(at, end - at + 1));
            }
            for (auto it = pending.begin(); it != pending.end();) {
                if (named.count(it->first) == 0) {
                    ++it;
                    continue;
                }
                waits.push_back(std::chrono::duration<double, std::milli>(read - it->second).count());
                it = pending.erase(it);
            }
        }
        stop = true;
        for (std::thread& client : clients) client.join();
        // One save's least cost: the same text written, synced and renamed into place.
        const std::string copy = (layout.Root() / "baseline.db").string();
        const auto start = Clock::now();
        const int fd = open((copy + ".new").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            if (write(fd, text.data(), text.size()) != ssize_t(text.size())) state.SkipWithError("write");
            fsync(fd);
            close(fd);
            rename((copy + ".new").c_str(), copy.c_str());
        }
        baseline =
            std::max(baseline, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    running.agent.Signal(SIGTERM);
    running.agent.WaitExit();
    std::sort(waits.begin(), waits.end());
    const double longest = waits.empty() ? 0 : waits.back();
    state.counters["changes"] = double(waits.size());
    state.counters["saves"] = saves;
    state.counters["db_MB"] = double(text.size()) / (1 << 20);
    state.counters["max_ms"] = longest;
    state.counters["p99_ms"] = waits.empty() ? 0 : waits[waits.size() * 99 / 100];
    state.counters["baseline_save_ms"] = baseline;
    state.counters["max_in_saves"] = baseline > 0 ? longest / baseline : 0;
}

BENCHMARK(AcknowledgedToSaved)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
