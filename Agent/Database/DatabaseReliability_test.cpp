// agent.db under an Agent that is killed (SIGKILL) at random moments while a client creates and
// deletes persistent task resources: every file the next start would read parses and holds a
// state the client's changes went through, in their order.
//
// The Agent saves lazily (each change asks for a flush, and the main loop saves soon after), so
// an acknowledged change need not have reached the file yet. What must hold instead: the tasks
// of the file, both as saved task records and as the task root's child list, are those of the
// file the run started from, or of one of the states S0 (the tasks alive after start), S1, ...,
// Sn (after each acknowledged change) or Sn+1 (after the change in flight when the kill came).
// Never a mix of them, never an empty or half-written file.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "Agent/Testing/AgentClient.h"
#include "Agent/Testing/AgentTestSupport.h"
#include "Shared/Json/Json.h"

namespace {

using AgentTest::AgentLayout;
using AgentTest::AgentProcess;
using AgentTest::Member;
namespace fs = std::filesystem;
using TaskSet = std::set<std::string>;

const char* const kServing = "Registered Event: \"database flush event\"\n";
const std::string kRoot = "/testtasks";

std::string Show(const TaskSet& tasks) {
    std::string text = "{";
    for (const std::string& task : tasks) text += " " + task;
    return text + " }";
}

// What a file says about the tasks, as the next start reads it.
struct FileTasks {
    bool parsed = false;
    bool fixedResources = false;  // "/", "/agent" and the task root are all there
    TaskSet records;              // saved running tasks under the task root
    TaskSet children;             // the task root's child list
    TaskSet interest;             // task URIs that saved client processes of `pid` watch
};

FileTasks ReadTasks(const std::string& text, int pid) {
    FileTasks file;
    Json::Element top;
    if (text.empty() || !Json::Parse(text, top) || !top.IsObject()) return file;
    file.parsed = true;
    const Json::Element* root = Member(top, kRoot.c_str());
    const Json::Element* rootResource = root != nullptr ? Member(*root, "resource") : nullptr;
    const Json::Element* children = rootResource != nullptr ? Member(*rootResource, "testtaskroot") : nullptr;
    file.fixedResources = Member(top, "/") != nullptr && Member(top, "/agent") != nullptr &&
                          children != nullptr && children->IsArray();
    if (children != nullptr && children->IsArray())
        for (const Json::Element& child : children->AsArray()) file.children.insert(child.AsString());
    for (const auto& member : top.AsObject()) {
        if (member.name.rfind(kRoot + "/", 0) != 0) continue;
        const Json::Element* resource = Member(member.value, "resource");
        if (resource != nullptr && Member(*resource, "async_task") != nullptr)
            file.records.insert(member.name.substr(kRoot.size() + 1));
    }
    const Json::Element* agent = Member(top, "/agent");
    const Json::Element* agentResource = agent != nullptr ? Member(*agent, "resource") : nullptr;
    const Json::Element* payload = agentResource != nullptr ? Member(*agentResource, "agentroot") : nullptr;
    const Json::Element* processes = payload != nullptr ? Member(*payload, "active_processes") : nullptr;
    if (processes != nullptr && processes->IsArray())
        for (const Json::Element& entry : processes->AsArray()) {
            const Json::Element* saved = Member(entry, "pid");
            const Json::Element* uris = Member(entry, "uris");
            if (saved == nullptr || int(saved->AsNumber()) != pid || uris == nullptr) continue;
            for (const Json::Element& uri : uris->AsArray())
                if (uri.AsString().rfind(kRoot + "/", 0) == 0)
                    file.interest.insert(uri.AsString().substr(kRoot.size() + 1));
        }
    return file;
}

// The file the next start goes by: agent.db; with agent.db gone, the whole ".new" an interrupted
// save left; else the ".old" it left when agent.db is missing or does not parse.
std::string EffectiveFile(const AgentLayout& layout) {
    const fs::path file = layout.Root() / "agent.db";
    const std::string current = AgentTest::ReadFile(file);
    const auto parses = [](const std::string& text) {
        Json::Element top;
        return !text.empty() && Json::Parse(text, top) && top.IsObject();
    };
    if (parses(current)) return current;
    // A save cut after its ".new" was whole and agent.db stepped aside: the newest state.
    if (!fs::exists(file)) {
        const std::string fresh = AgentTest::ReadFile(layout.Root() / "agent.db.new");
        if (parses(fresh)) return fresh;
    }
    const fs::path old = layout.Root() / "agent.db.old";
    return fs::exists(old) ? AgentTest::ReadFile(old) : current;
}

// The task root's children as a running Agent lists them.
bool LiveTasks(uint16_t port, const std::string& token, TaskSet* tasks) {
    const AgentTest::HttpReply reply = AgentTest::Call(port, "GET", kRoot, token);
    if (reply.status != 200 || !reply.json.IsObject()) return false;
    tasks->clear();
    for (const auto& member : reply.json.AsObject()) tasks->insert(member.name);
    return true;
}

// The state such a kill can leave: the tasks' snapshot was taken before a DELETE and the task
// root's child list after it. The deleted task is not brought back.
TEST(AgentDatabaseReliability, TaskItsRootNoLongerListsIsNotResumed) {
    AgentLayout layout("Agent.1234", "1.2.3.4", AGENT_TASK_TEST_EXECUTABLE);
    std::string name = AgentTest::ReadFile("/proc/self/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    const auto task = [](const std::string& uid) {
        return R"("/testtasks/)" + uid + R"(": {"resource": {"async_task": {"type": "test_task", "uid": ")" +
               uid + R"(", "config": {"run_ms": 600000, "exclusive": false}}}, "links": ["/testtasks/)" +
               uid + R"("]},)";
    };
    std::ofstream(layout.Root() / "agent.db")
        << "{" << task("kept") << task("deleted")
        << R"("/agent": {"resource": {"agentroot": {"patch_url": "", "active_processes": [{"pid": )"
        << getpid() << R"(, "process_name": ")" << name
        << R"(", "uris": ["/testtasks/kept", "/testtasks/deleted"]}]}}, "links": ["/agent"]},
        "/": {"resource": {"root": ["testtasks"]}, "links": ["/"]},
        "/testtasks": {"resource": {"testtaskroot": ["kept"]}, "links": ["/testtasks"]}})";
    const uint16_t port = AgentTest::HeldPort();
    AgentProcess agent(layout, {{"--port=" + std::to_string(port)}, 0});
    ASSERT_TRUE(agent.WaitForOutput(kServing)) << agent.Output();
    const std::string token = AgentTest::TakeToken(port);
    const AgentTest::HttpReply kept = AgentTest::Call(port, "GET", "/testtasks/kept", token);
    EXPECT_EQ(kept.status, 200);
    const Json::Element* resumed = Member(kept.json, "resumed");
    EXPECT_TRUE(resumed != nullptr && resumed->AsBoolean()) << kept.body;
    EXPECT_EQ(AgentTest::Call(port, "GET", "/testtasks/deleted", token).status, 404);
    TaskSet live;
    ASSERT_TRUE(LiveTasks(port, token, &live));
    EXPECT_EQ(Show(live), Show({"kept"}));
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.WaitExit(), 0);
    const FileTasks saved = ReadTasks(AgentTest::ReadFile(layout.Root() / "agent.db"), getpid());
    EXPECT_EQ(Show(saved.records), Show({"kept"}));
    EXPECT_EQ(Show(saved.children), Show({"kept"}));
}

TEST(AgentDatabaseReliability, KilledAgentLeavesAStateTheChangesWentThrough) {
    AgentLayout layout("Agent.1234", "1.2.3.4", AGENT_TASK_TEST_EXECUTABLE);
    std::mt19937 random(20141);
    const std::vector<std::string> uids{"t0", "t1", "t2", "t3", "t4", "t5"};
    std::string previous;  // the file the run starts from (none at first)
    int changesSeen = 0, restoredSeen = 0;

    for (int iteration = 0; iteration < 40; ++iteration) {
        SCOPED_TRACE("iteration " + std::to_string(iteration));
        const uint16_t asked = AgentTest::HeldPort();
        // Real time: no auto-close; this process is the one client.
        AgentProcess agent(layout, {{"--port=" + std::to_string(asked)}, 0});
        ASSERT_TRUE(agent.WaitForOutput(kServing)) << agent.Output();
        const uint16_t port = AgentTest::ServedPort(agent.Output(), asked);
        const std::string token = AgentTest::TakeToken(port);
        ASSERT_FALSE(token.empty()) << agent.Output();

        // The start kept exactly the saved tasks that their root lists and that a saved client
        // (this process) still wants.
        const FileTasks before = ReadTasks(previous, getpid());
        TaskSet expected;
        for (const std::string& task : before.records)
            if (before.children.count(task) != 0 && before.interest.count(task) != 0) expected.insert(task);
        std::vector<TaskSet> states(1);
        ASSERT_TRUE(LiveTasks(port, token, &states[0]));
        EXPECT_EQ(Show(states[0]), Show(expected)) << previous;
        // ... and nothing else runs on unlisted.
        for (const std::string& uid : uids) {
            if (states[0].count(uid) != 0) continue;
            EXPECT_EQ(AgentTest::Call(port, "GET", kRoot + "/" + uid, token).status, 404) << uid << previous;
        }
        restoredSeen += int(states[0].size());

        // The client changes the tasks until the Agent is gone; `acknowledged` counts the answered
        // changes, `states` gains each state as its change is sent.
        std::atomic<int> acknowledged{0};
        std::atomic<bool> unexpected{false};
        std::vector<std::pair<bool, std::string>> plan;  // create?, uid
        {
            TaskSet now = states[0];
            for (int i = 0; i < 200; ++i) {
                const std::string uid = uids[random() % uids.size()];
                const bool create = now.count(uid) == 0;
                if (create)
                    now.insert(uid);
                else
                    now.erase(uid);
                plan.emplace_back(create, uid);
                states.push_back(now);
            }
        }
        std::thread client([&] {
            for (const auto& [create, uid] : plan) {
                const AgentTest::HttpReply reply =
                    create ? AgentTest::Call(port, "POST", kRoot, token,
                                             R"({"uid": ")" + uid + R"(", "run_ms": 600000})")
                           : AgentTest::Call(port, "DELETE", kRoot + "/" + uid, token);
                if (reply.status == 0) return;  // killed with this change in flight
                if (reply.status != 200) {
                    unexpected = true;
                    return;
                }
                ++acknowledged;
            }
        });
        // Sometimes at once, mostly while changes and saves are under way; every fourth time
        // during the stop, whose last save writes the tasks it interrupted.
        const int delayMs = iteration % 8 == 0 ? 0 : int(random() % 300);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        if (iteration % 4 == 3) {
            agent.Signal(SIGTERM);
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 30));
        }
        agent.Signal(SIGKILL);
        agent.WaitExit();
        client.join();
        EXPECT_FALSE(unexpected) << agent.Output();
        const int answered = acknowledged;
        changesSeen += answered;

        const std::string text = EffectiveFile(layout);
        if (text != previous) {
            const FileTasks after = ReadTasks(text, getpid());
            ASSERT_TRUE(after.parsed) << text;
            ASSERT_TRUE(after.fixedResources) << text;
            // Some state from S0 to S(answered + 1), for the records and the child list alike.
            const size_t last = std::min(states.size() - 1, size_t(answered) + 1);
            for (const TaskSet* tasks : {&after.records, &after.children}) {
                bool found = false;
                for (size_t k = 0; k <= last && !found; ++k) found = states[k] == *tasks;
                EXPECT_TRUE(found) << Show(*tasks) << " after " << answered << " changes\n" << text;
            }
        }
        previous = text;
    }
    // The run did exercise what it claims to: changes were answered and tasks came back.
    EXPECT_GT(changesSeen, 0);
    EXPECT_GT(restoredSeen, 0);
    for (const fs::path& log : layout.LogFiles("Logs/AgentErrors")) {
        const std::string errors = AgentTest::ReadFile(log);
        EXPECT_EQ(errors.find("Bad JSON in Database"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("Database parse failure"), std::string::npos) << errors;
    }
}

// ---- Acknowledged changes against kills -------------------------------------------------------

// The bound of an acknowledged change: it is in agent.db once two saves have landed after its
// acknowledgement. The save under way then may have taken its snapshot before the change; the
// next one starts after it ends, and every save writes the whole tree. (How long two saves take
// is the disk's: agent_db_flush_bench measures it; a bound in time failed on a busy machine.)
constexpr uint64_t kSavesBound = 2;
// Far beyond what two saves of a small agent.db take, even on a loaded machine: a change that
// waits this long for its saves found a save loop that stopped.
constexpr auto kStalledSaves = std::chrono::seconds(30);

// Counts the saves that have landed in a folder, with the time each was seen: each ends by moving
// its whole ".new" to agent.db. The kernel queues the event within the move, so a count taken
// after a save has landed includes it; a watcher thread drains the events as they come, so that
// the time of each landing is known within a few milliseconds.
class LandedSaves {
public:
    using Clock = std::chrono::steady_clock;

    explicit LandedSaves(const fs::path& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0 && inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO) < 0) {
            close(fd_);
            fd_ = -1;
        }
        if (fd_ >= 0)
            watcher_ = std::thread([this] {
                while (!stop_) {
                    pollfd ready{fd_, POLLIN, 0};
                    poll(&ready, 1, 20);
                    Count();
                }
            });
    }
    ~LandedSaves() {
        stop_ = true;
        if (watcher_.joinable()) watcher_.join();
        if (fd_ >= 0) close(fd_);
    }
    LandedSaves(const LandedSaves&) = delete;
    LandedSaves& operator=(const LandedSaves&) = delete;
    bool Watching() const { return fd_ >= 0; }
    uint64_t Count() {
        std::lock_guard<std::mutex> lock(mutex_);
        alignas(inotify_event) char buffer[8192];
        for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
            const Clock::time_point now = Clock::now();
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0 && std::strcmp(event->name, "agent.db") == 0) landed_.push_back(now);
                at += sizeof(inotify_event) + event->len;
            }
        }
        return landed_.size();
    }
    // When the n-th save (from 1) was seen to land.
    Clock::time_point LandedAt(uint64_t n) {
        std::lock_guard<std::mutex> lock(mutex_);
        return n >= 1 && n <= landed_.size() ? landed_[n - 1] : Clock::time_point::max();
    }

private:
    int fd_;
    std::mutex mutex_;
    std::vector<Clock::time_point> landed_;
    std::atomic<bool> stop_{false};
    std::thread watcher_;
};

// One thing the clients change: a product registered through /register, or a task of /testtasks
// created waiting for its form and deleted again. Each is changed by one client only, so its
// changes come one after another.
struct Change {
    bool exists = false;  // the state the change leads to
    bool acknowledged = false;
    uint64_t savesBefore = 0;  // the saves landed when the client had the acknowledgement
    LandedSaves::Clock::time_point acknowledgedAt;
};
struct Thing {
    bool exists = false;          // as the last start found it
    std::vector<Change> changes;  // since that start
};

// Whether the change is past the bound when `savesAtKill` saves had landed at the kill.
bool PastTheBound(const Change& change, uint64_t savesAtKill) {
    return change.acknowledged && savesAtKill >= change.savesBefore + kSavesBound;
}

// The states a start may find after a kill: the one after the last change past the bound (or the
// state the previous start found), or one after a later change that was sent.
std::set<bool> Allowed(const Thing& thing, uint64_t savesAtKill) {
    int last = -1;
    for (int i = 0; i < int(thing.changes.size()); ++i)
        if (PastTheBound(thing.changes[size_t(i)], savesAtKill)) last = i;
    std::set<bool> allowed{last < 0 ? thing.exists : thing.changes[size_t(last)].exists};
    for (size_t j = size_t(last + 1); j < thing.changes.size(); ++j) allowed.insert(thing.changes[j].exists);
    return allowed;
}

std::set<std::string> Listing(uint16_t port, const std::string& token, const std::string& uri, bool* ok) {
    const AgentTest::HttpReply reply = AgentTest::Call(port, "GET", uri, token);
    std::set<std::string> names;
    *ok = reply.status == 200 && reply.json.IsObject();
    if (*ok)
        for (const auto& member : reply.json.AsObject()) names.insert(member.name);
    return names;
}

// Four clients register and delete products and create and delete tasks while the Agent is killed
// (SIGKILL) 200 times. At each next start every change acknowledged two landed saves before the
// kill is in the tree (a deleted product stays deleted), later ones are there or not, and no
// product is half there: /game lists exactly the products that answer at /game/<uid>.
TEST(AgentDatabaseReliability, KilledUnderConcurrentClientsKeepsEveryChangeOlderThanTheBound) {
    AgentLayout layout("Agent.1234", "1.2.3.4", AGENT_TASK_TEST_EXECUTABLE);
    const fs::path games = layout.Root() / "Games";
    fs::create_directories(games);
    constexpr int kClients = 4;
    constexpr int kKills = 200;
    std::mt19937 random(20270135);
    std::map<std::string, Thing> products, tasks;  // by uid
    for (int client = 0; client < kClients; ++client)
        for (int n = 0; n < 3; ++n) tasks["c" + std::to_string(client) + "t" + std::to_string(n)];
    std::mutex modelLock;
    LandedSaves saves(layout.Root());
    ASSERT_TRUE(saves.Watching()) << std::strerror(errno);
    uint64_t savesAtKill = 0;
    std::vector<std::string> changedLastRun;                // products registered or deleted
    std::vector<std::vector<std::string>> owned(kClients);  // each client's products of the last start
    int olderThanBound = 0, acknowledgedTotal = 0;
    LandedSaves::Clock::duration longestToBound{};
    std::atomic<int> deletesAcknowledged{0};

    for (int iteration = 0; iteration <= kKills; ++iteration) {
        SCOPED_TRACE("start " + std::to_string(iteration));
        const uint16_t asked = AgentTest::HeldPort();
        AgentProcess agent(layout, {{"--port=" + std::to_string(asked)}, 0});
        ASSERT_TRUE(agent.WaitForOutput(kServing)) << agent.Output();
        const uint16_t port = AgentTest::ServedPort(agent.Output(), asked);
        const std::string token = AgentTest::TakeToken(port);
        ASSERT_FALSE(token.empty()) << agent.Output();

        // What this start found, against what the kill may have left.
        bool ok = false;
        const std::set<std::string> listedGames = Listing(port, token, "/game", &ok);
        ASSERT_TRUE(ok);
        const std::set<std::string> listedTasks = Listing(port, token, kRoot, &ok);
        ASSERT_TRUE(ok);
        for (auto* things : {&products, &tasks}) {
            const std::set<std::string>& listed = things == &products ? listedGames : listedTasks;
            for (auto& [uid, thing] : *things) {
                const bool found = listed.count(uid) != 0;
                const std::set<bool> allowed = Allowed(thing, savesAtKill);
                EXPECT_EQ(allowed.count(found), 1u) << (things == &products ? "product " : "task ") << uid
                                                    << (found ? " is there" : " is missing");
                for (const Change& change : thing.changes) {
                    if (!PastTheBound(change, savesAtKill)) continue;
                    ++olderThanBound;
                    // How long the change took to reach agent.db for certain: until the second
                    // save after its acknowledgement landed.
                    const auto waited =
                        saves.LandedAt(change.savesBefore + kSavesBound) - change.acknowledgedAt;
                    longestToBound = std::max(longestToBound, waited);
                }
                thing.exists = found;
                thing.changes.clear();
            }
        }
        for (const std::string& uid : listedGames)
            EXPECT_EQ(products.count(uid), 1u) << "a product no client registered: " << uid;
        // No product half there: listed exactly when it answers.
        for (const std::string& uid : changedLastRun)
            EXPECT_EQ(AgentTest::Call(port, "GET", "/game/" + uid, token).status == 200,
                      listedGames.count(uid) != 0)
                << uid;
        changedLastRun.clear();
        for (int client = 0; client < kClients; ++client) owned[size_t(client)].clear();
        for (const auto& [uid, thing] : products)
            if (thing.exists) owned[size_t(std::stoi(uid.substr(uid.find('_') + 1)))].push_back(uid);
        if (iteration == kKills) break;

        // The clients change things until the Agent is gone.
        std::atomic<int> acknowledged{0};
        std::atomic<bool> unexpected{false};
        std::vector<std::thread> clients;
        for (int client = 0; client < kClients; ++client)
            clients.emplace_back([&, client, seed = unsigned(random())] {
                std::mt19937 own(seed);
                for (int n = 0;; ++n) {
                    // One registration and one delete of its own products a client at most each
                    // run, so that agent.db stays small over the kills; the rest create and
                    // delete tasks.
                    const bool registers = n == 0 && own() % 2 == 0;
                    const std::vector<std::string>& mine = owned[size_t(client)];
                    const bool deletes = n == 1 && !mine.empty() && own() % 2 == 0;
                    std::string uid;
                    Thing* thing = nullptr;
                    bool exists = true;
                    if (registers) {
                        uid = "p" + std::to_string(iteration) + "_" + std::to_string(client) + "_" +
                              std::to_string(n);
                        fs::create_directories(games / uid);
                        std::ofstream(games / uid / ".agent.db")
                            << R"({"uid": ")" << uid << R"(", "config": {"product": "p"}})";
                    } else if (deletes) {
                        uid = mine[own() % mine.size()];
                        exists = false;
                    } else {
                        uid = "c" + std::to_string(client) + "t" + std::to_string(own() % 3);
                    }
                    size_t index = 0;
                    {
                        std::lock_guard<std::mutex> lock(modelLock);
                        thing = registers || deletes ? &products[uid] : &tasks[uid];
                        if (!registers && !deletes) {
                            const bool now =
                                thing->changes.empty() ? thing->exists : thing->changes.back().exists;
                            exists = !now;
                        }
                        thing->changes.push_back({exists, false, {}, {}});
                        index = thing->changes.size() - 1;
                        if (registers || deletes) changedLastRun.push_back(uid);
                    }
                    AgentTest::HttpReply reply;
                    if (registers)
                        reply = AgentTest::Call(
                            port, "POST", "/register", token,
                            R"({"uid": ")" + uid + R"(", "install_dir": ")" + (games / uid).string() + "\"}");
                    else if (deletes)
                        reply = AgentTest::Call(port, "DELETE", "/game/" + uid, token);
                    else if (exists)
                        reply =
                            AgentTest::Call(port, "POST", kRoot, token,
                                            R"({"uid": ")" + uid + R"(", "run_ms": 600000, "start": false})");
                    else
                        reply = AgentTest::Call(port, "DELETE", kRoot + "/" + uid, token);
                    if (reply.status == 0) return;  // killed with this change in flight
                    const bool good = registers
                                          ? reply.status == 200 && Member(reply.json, "result_uri") != nullptr
                                          : reply.status == 200 || (!deletes && reply.status == 201);
                    if (!good) {
                        unexpected = true;
                        ADD_FAILURE() << uid << ": " << reply.status << " " << reply.body;
                        return;
                    }
                    {
                        // Counted after the acknowledgement: a save that lands in between only
                        // makes the bound come later.
                        const auto at = LandedSaves::Clock::now();
                        const uint64_t landed = saves.Count();
                        std::lock_guard<std::mutex> lock(modelLock);
                        thing->changes[index].acknowledged = true;
                        thing->changes[index].savesBefore = landed;
                        thing->changes[index].acknowledgedAt = at;
                    }
                    ++acknowledged;
                    if (deletes) ++deletesAcknowledged;
                }
            });
        // The kill comes once some changes were acknowledged: mostly soon after, and every
        // eighth time once the bound has passed since.
        const int wanted = 1 + int(random() % 24);
        while (acknowledged.load() < wanted && !unexpected && agent.Running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (iteration % 8 == 7) {
            const uint64_t past = saves.Count() + kSavesBound;
            while (saves.Count() < past && !unexpected && agent.Running())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 200));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
        }
        // Taken before the kill: a save that lands in between only makes the check looser.
        savesAtKill = saves.Count();
        agent.Signal(SIGKILL);
        agent.WaitExit();
        for (std::thread& client : clients) client.join();
        ASSERT_FALSE(unexpected) << agent.Output();
        acknowledgedTotal += acknowledged.load();
    }
    // The run did what it claims: many changes were older than the bound at their kill.
    EXPECT_GT(olderThanBound, kKills);
    EXPECT_GT(acknowledgedTotal, 4 * kKills);
    EXPECT_GT(deletesAcknowledged.load(), kKills / 4);
    // The time the bound took, against the README's figure: reported, and checked only against a
    // stall (a save loop that stops saving), since a loaded disk stretches every save.
    const auto longestMs = std::chrono::duration_cast<std::chrono::milliseconds>(longestToBound).count();
    RecordProperty("longest_ms_to_bound", int(longestMs));
    std::printf(
        "longest wait for an acknowledged change to pass its bound: %lld ms; %d deletes acknowledged\n",
        (long long)longestMs, deletesAcknowledged.load());
    EXPECT_LT(longestToBound, kStalledSaves) << longestMs << " ms";
    for (const fs::path& log : layout.LogFiles("Logs/AgentErrors")) {
        const std::string errors = AgentTest::ReadFile(log);
        EXPECT_EQ(errors.find("Bad JSON in Database"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("dropped"), std::string::npos) << errors;
    }
}

}  // namespace
