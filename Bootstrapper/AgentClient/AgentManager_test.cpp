#include "Bootstrapper/AgentClient/AgentManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Bootstrapper/AgentClient/AgentManagerTestSupport.h"
#include "System/Time/Clock.h"

namespace {

using namespace AgentClientTest;
using Agent::Scoped;

const std::string kList = "{\"tvx\":{\"link\":\"/game/tvx\"},\"n\":3,\"o\":{\"x\":1}}";

// A manager against a routed stand-in Agent, with a recording listener.
class ManagerTest : public testing::Test {
protected:
    void SetUp() override {
        client_ = root_.Root() / "Client" / "Setup.app";
        fs::create_directories(client_);
        fs::create_directories(root_.AgentFolder() / "Agent.app");
        PointAt(agent_->Port());
    }
    void TearDown() override {
        if (manager_) {
            manager_->Stop();
            manager_->RemoveListener(listener_.get());
        }
        manager_.reset();
    }
    // A new manager, listener and stand-in Agent for the next case.
    void Fresh() {
        TearDown();
        barriers_ = 0;
        listener_ = std::make_unique<RecordingListener>();
        agent_ = std::make_unique<RoutedAgent>();
        PointAt(agent_->Port());
    }
    void PointAt(uint16_t port) { WriteText(root_.AgentFolder() / "Agent.dat", std::to_string(port)); }
    Agent::AgentManagerImpl& Manager() {
        if (!manager_) {
            Scoped<Agent::AgentServer> server(
                new Agent::AgentServer(client_.c_str(), "enUS", "retail", Transport::Http));
            manager_ = std::make_unique<Agent::AgentManagerImpl>(server);
            manager_->AddListener(listener_.get());
        }
        return *manager_;
    }
    // Every run the worker began before this call has ended once this returns: a new game's first
    // request goes out only in a later pass.
    void Barrier() {
        const std::string uid = "barrier" + std::to_string(++barriers_);
        Manager().StopGameOperations(uid);
        ASSERT_TRUE(agent_->WaitFor("GET /game/" + uid));
    }

    ScopedClientLog log_;
    ScopedFolderRoot root_;
    fs::path client_;
    std::unique_ptr<RoutedAgent> agent_ = std::make_unique<RoutedAgent>();
    std::unique_ptr<RecordingListener> listener_ = std::make_unique<RecordingListener>();
    std::unique_ptr<Agent::AgentManagerImpl> manager_;
    int barriers_ = 0;
};

TEST_F(ManagerTest, TheFirstPassReadsTheGameListAndChecksForAnAgentUpdate) {
    agent_->SetRoute(
        [](const AgentRequest& r) { return r.What() == "GET /game" ? HttpReply(200, kList) : "unrouted"; });
    Manager().Start();
    ASSERT_TRUE(listener_->WaitFor("OnGameList"));
    EXPECT_TRUE(listener_->Has("OnGameList tvx"));
    ASSERT_TRUE(listener_->WaitFor("OnInstallComplete vexmoor_update_agent"));
    // The listed game gets its resource and is read from its link.
    ASSERT_TRUE(agent_->WaitFor("GET /game/tvx"));
    Barrier();
    const auto requests = agent_->Requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const AgentRequest& r) { return r.What() == "GET /agent" && r.Authorized(); }),
              1);
    EXPECT_EQ(listener_->Count("OnInstallComplete"), 1u);
}

TEST_F(ManagerTest, HowTheExchangeTreatsEachReply) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::vector<std::string> lines;  // what the game list run raises
    } cases[] = {
        {"200", 200, kList, {"OnGameList tvx"}},
        {"201 as 200", 201, kList, {"OnGameList tvx"}},
        {"299 as 200", 299, kList, {"OnGameList tvx"}},
        {"300 ends the run", 300, kList, {}},
        {"an empty 200", 200, "", {"OnGameList"}},
        {"no JSON", 200, "{\"tvx\":", {}},
        {"error 2100", 200, "{\"error\":2100}", {"OnError __system__ 2100"}},
        {"error 2700", 200, "{\"error\":2700}", {"OnError __system__ 2700"}},
        {"error 2099", 200, "{\"error\":2099}", {"OnGameList"}},
        {"error 2701", 200, "{\"error\":2701}", {"OnGameList"}},
        {"400 is refused", 400, "", {"OnError __system__ 2300"}},
        {"405 is refused", 405, "", {"OnError __system__ 2300"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        agent_->SetRoute([&c](const AgentRequest& r) {
            return r.What() == "GET /game" ? HttpReply(c.status, c.body) : "unrouted";
        });
        Manager().Start();
        ASSERT_TRUE(agent_->WaitFor("GET /game"));
        Barrier();
        std::vector<std::string> lines;
        for (const std::string& line : listener_->Lines())
            if (line.rfind("OnGameList", 0) == 0 || line.rfind("OnError", 0) == 0) lines.push_back(line);
        EXPECT_EQ(lines, c.lines);
        Fresh();
    }
}

TEST_F(ManagerTest, ARefusedTokenReconnectsAndSendsAgain) {
    std::atomic<int> asked{0};
    agent_->SetRoute([&](const AgentRequest& r) {
        if (r.What() != "GET /game") return std::string("unrouted");
        return ++asked == 1 ? HttpReply(401, "") : HttpReply(200, kList);
    });
    Manager().Start();
    ASSERT_TRUE(listener_->WaitFor("OnGameList tvx"));
    const auto requests = agent_->Requests();
    std::vector<std::string> tokens;
    for (const AgentRequest& r : requests)
        if (r.What() == "GET /game") tokens.push_back(r.head.substr(r.head.find("Authorization: ") + 15, 7));
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_NE(tokens[0], tokens[1]);  // the second carries the new token
}

// Faults the Agent keeps making: the run gives up after three more tries and says so once in the
// client's log; nothing goes out in a tight loop.
TEST_F(ManagerTest, ARunGivesUpOnAnAgentThatKeepsFailing) {
    struct Case {
        const char* name;
        std::string reply;
        const char* logged;
        size_t most;  // GET /game requests of the run, at most
    } cases[] = {
        {"every token refused", HttpReply(401, ""), "refused 4 tokens", 4},
        // Each exchange over HTTP is up to three transfers; every other one goes to the pipe.
        {"every exchange fails", "", "no reply after 4 tries", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        agent_->SetRoute(
            [&c](const AgentRequest& r) { return r.What() == "GET /game" ? c.reply : "unrouted"; });
        Manager().Start();
        ASSERT_TRUE(agent_->WaitFor("GET /game"));
        Barrier();
        Barrier();
        EXPECT_LE(agent_->Count("GET /game"), c.most);
        EXPECT_GE(agent_->Count("GET /game"), 1u);
        EXPECT_EQ(log_.Count(c.logged), 1u) << log_.Text();
        EXPECT_EQ(listener_->Count("OnGameList"), 0u);
        Fresh();
    }
}

TEST_F(ManagerTest, AFailedExchangeSwitchesTransportReconnectsAndSendsAgain) {
    std::atomic<int> asked{0};
    agent_->SetRoute([&](const AgentRequest& r) {
        if (r.What() != "GET /game") return std::string("unrouted");
        // Enough closed connections for every transfer of one HTTP exchange to fail.
        return ++asked <= 3 ? std::string() : HttpReply(200, kList);
    });
    Manager().Start();
    ASSERT_TRUE(listener_->WaitFor("OnGameList tvx"));
    EXPECT_GE(agent_->StatusChecks(), 2);  // connected again
    const std::string log = log_.Text();
    EXPECT_NE(log.find("Transport changed to NAMEDPIPE."), std::string::npos) << log;
    EXPECT_NE(log.find("Transport changed to CURL."), std::string::npos) << log;
}

TEST_F(ManagerTest, AnAgentThatCannotBeFoundOrStartedIsReportedWithItsPath) {
    struct Case {
        const char* name;
        bool bundle;
        const char* line;
    } cases[] = {
        {"no bundle", false, "OnError agent 1 filename"},
        {"a bundle that cannot start", true, "OnError agent 2 filename"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_.AgentFolder());
        fs::create_directories(root_.AgentFolder());
        if (c.bundle) fs::create_directories(root_.AgentFolder() / "Agent.app");
        Manager().Start();
        ASSERT_TRUE(listener_->WaitFor("OnError agent"));
        EXPECT_TRUE(listener_->Has(c.line)) << testing::PrintToString(listener_->Lines());
        EXPECT_EQ(listener_->Count("OnGameList"), 0u);
        Fresh();
    }
}

TEST_F(ManagerTest, StopEndsARunAfterItsCurrentStep) {
    std::mutex lock;
    std::condition_variable released;
    bool release = false;
    agent_->SetRoute([&](const AgentRequest& r) {
        if (r.What() != "GET /game") return std::string("unrouted");
        std::unique_lock<std::mutex> hold(lock);
        released.wait(hold, [&] { return release; });
        return HttpReply(200, kList);
    });
    Manager().Start();
    ASSERT_TRUE(agent_->WaitFor("GET /game"));
    std::thread stopper([&] { manager_->Stop(); });
    while (!manager_->Stopping()) std::this_thread::yield();
    {
        std::lock_guard<std::mutex> hold(lock);
        release = true;
    }
    released.notify_all();
    stopper.join();
    EXPECT_EQ(listener_->Count("OnGameList"), 0u);
    EXPECT_EQ(agent_->Count("DELETE /agent"), 1u);  // the connection said goodbye
}

// An Agent that takes the request and never answers, over HTTP or on its pipe: Stop returns
// within a step of the exchange and the short goodbye, not at the request's bound or never.
TEST_F(ManagerTest, StopReturnsPromptlyFromAnAgentThatNeverAnswers) {
    const Transport::HttpBounds saved = Transport::GetHttpBounds();
    Transport::SetHttpBounds({1000, 120000});
    for (const int32_t mode : {int32_t(Transport::Http), int32_t(Transport::NamedPipe)}) {
        SCOPED_TRACE(mode);
        std::mutex lock;
        std::condition_variable released;
        bool release = false;
        agent_->SetRoute([&](const AgentRequest& r) {
            if (r.What() != "GET /game") return std::string("unrouted");
            std::unique_lock<std::mutex> hold(lock);
            released.wait(hold, [&] { return release; });
            return std::string();
        });
        SilentPipe pipe((root_.AgentFolder() / "Agent.app.pipe").string());
        Scoped<Agent::AgentServer> server(new Agent::AgentServer(client_.c_str(), "enUS", "retail", mode));
        manager_ = std::make_unique<Agent::AgentManagerImpl>(server);
        manager_->AddListener(listener_.get());
        manager_->Start();
        if (mode == Transport::Http)
            ASSERT_TRUE(agent_->WaitFor("GET /game"));
        else
            ASSERT_TRUE(pipe.WaitForRequests(1));
        const auto start = std::chrono::steady_clock::now();
        manager_->Stop();
        // Far below the request's two minutes; the goodbye may take its one second.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        {
            std::lock_guard<std::mutex> hold(lock);
            release = true;
        }
        released.notify_all();
        Fresh();
    }
    Transport::SetHttpBounds(saved);
}

TEST_F(ManagerTest, CallsBeforeStartRunAfterItInTheirOrder) {
    agent_->SetRoute([](const AgentRequest& r) {
        return r.What() == "POST /createshortcut" ? HttpReply(200, "{}") : "unrouted";
    });
    Manager().CreateShortcut("tvx", "first");
    Manager().CreateShortcut("tvx", "second");
    EXPECT_FALSE(Manager().FindGameResource("tvx"));  // nothing ran yet
    Manager().Start();
    ASSERT_TRUE(agent_->WaitFor("POST /createshortcut"));
    Barrier();
    const auto requests = agent_->Requests();
    std::vector<std::string> bodies;
    for (const AgentRequest& r : requests)
        if (r.What() == "POST /createshortcut") bodies.push_back(r.body);
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_NE(bodies[0].find("\"second\""), std::string::npos) << bodies[0];
}

TEST_F(ManagerTest, ACallFromAListenerRunsAtOnce) {
    std::atomic<bool> ranAtOnce{false};
    std::atomic<bool> refreshed{false};
    listener_->onLine = [&](const std::string& line) {
        if (line == "OnGameList tvx" && !Manager().FindGameResource("inside")) {
            Manager().CreateShortcut("inside", "t");
            ranAtOnce = bool(Manager().FindGameResource("inside"));
        }
        // Twice within the same moment: the list is read again once.
        if (line == "OnInstallComplete vexmoor_update_agent" && !refreshed.exchange(true)) {
            Manager().RefreshGameList();
            Manager().RefreshGameList();
        }
    };
    agent_->SetRoute(
        [](const AgentRequest& r) { return r.What() == "GET /game" ? HttpReply(200, kList) : "unrouted"; });
    Manager().Start();
    ASSERT_TRUE(listener_->WaitFor("OnInstallComplete vexmoor_update_agent"));
    ASSERT_TRUE(agent_->WaitFor("GET /game", 2));
    Barrier();
    EXPECT_TRUE(ranAtOnce);
    EXPECT_EQ(agent_->Count("GET /game"), 2u);
}

TEST_F(ManagerTest, GameResourcesAndInstallHandlers) {
    Agent::AgentManagerImpl& manager = Manager();
    const Scoped<Agent::GameResource> one = manager.GetGameResource("tvx");
    EXPECT_EQ(manager.GetGameResource("TVX").Get(), one.Get());  // case does not matter

    struct Handler : Agent::InstallHandler {
        explicit Handler(std::string uid) : uid(std::move(uid)) {}
        std::string GetUid() override { return uid; }
        std::string GetBlobUrl() override { return "http://cdn/a.blob"; }
        void OnRegistered() override { ++registered; }
        void OnFormRequired(const Scoped<Agent::InstallForm>&) override {}
        void OnBlobUrlRequired(const std::string&) override {}
        void OnInstallAccepted() override {}
        std::string uid;
        int registered = 0;
    };
    Handler first("new"), second("new"), installed("tvx");
    one->Game()->serverData->valid = true;
    struct Case {
        const char* name;
        Handler* handler;
        bool added;
    } cases[] = {
        {"a new game", &first, true},
        {"a uid already handled", &second, false},
        {"a game the Agent has", &installed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(manager.AddInstallHandler(c.handler), c.added);
        EXPECT_EQ(c.handler->registered, c.added ? 1 : 0);
    }
    manager.RemoveInstallHandler(&second);  // not the one registered: nothing
    EXPECT_FALSE(manager.AddInstallHandler(&second));
    manager.RemoveInstallHandler(&first);

    agent_->SetRoute([](const AgentRequest& r) {
        return r.What() == "POST /install" ? HttpReply(200, "{\"response_uri\":\"/install/new\"}")
                                           : "unrouted";
    });
    manager.Start();
    ASSERT_TRUE(agent_->WaitFor("POST /install"));
    Barrier();
    EXPECT_EQ(agent_->Count("GET /game/tvx"), 1u);  // one resource, one policy
    const auto requests = agent_->Requests();
    for (const AgentRequest& r : requests)
        if (r.What() == "POST /install") {
            EXPECT_EQ(r.body, "{\"uid\":\"new\",\"blob_url\":\"http://cdn/a.blob\"}");
        }
}

TEST_F(ManagerTest, ARegisterBodyThatIsNoJsonObjectIsRefused) {
    agent_->SetRoute([](const AgentRequest& r) {
        return r.What() == "POST /register" ? HttpReply(200, "{}") : "unrouted";
    });
    Manager().Start();
    Manager().RegisterGameWithBody("tvx", "not json");
    ASSERT_TRUE(listener_->WaitFor("OnError tvx 2300"));
    Manager().RegisterGameWithBody("tvx", "{\"install_dir\":\"/games/tvx\"}");
    ASSERT_TRUE(agent_->WaitFor("POST /register"));
    Barrier();
    EXPECT_EQ(agent_->Count("POST /register"), 1u);  // only the object was sent
}

// An idle manager over an hour of a clock running many times faster than the host's.
TEST_F(ManagerTest, AnIdleManagerSendsOnlyWhatThePeriodsGive) {
    Vexmoor::Time::ScaledClock clock(300);
    Vexmoor::Time::ScopedClockSource scoped(clock);
    agent_->SetRoute([](const AgentRequest& r) {
        if (r.What() == "GET /game") return HttpReply(200, kList);
        if (r.What() == "GET /game/tvx") return HttpReply(200, "{\"install_dir\":\"/games/tvx\"}");
        return std::string("unrouted");
    });
    const uint64_t start = Vexmoor::Time::GetMilliseconds64();
    Manager().Start();
    ASSERT_TRUE(agent_->WaitFor("GET /game/tvx"));
    while (Vexmoor::Time::GetMilliseconds64() - start < 3600000) Vexmoor::Time::SleepMilliseconds(10000);
    manager_->Stop();
    std::map<std::string, size_t> counts;
    for (const AgentRequest& r : agent_->Requests())
        if (r.at - start <= 3600000) ++counts[r.What() + (r.Authorized() ? "" : " (check)")];
    // Game list and Agent update every 300 s, the game every 60 s, its version hourly.
    EXPECT_LE(counts["GET /game"], 13u);
    EXPECT_GE(counts["GET /game"], 2u);
    EXPECT_LE(counts["GET /game/tvx"], 61u);
    EXPECT_EQ(counts["GET /agent"], 1u);
    EXPECT_LE(counts["POST /version"], 2u);
    size_t all = 0;
    for (const auto& [what, n] : counts) all += n;
    EXPECT_EQ(all, counts["GET /game"] + counts["GET /game/tvx"] + counts["GET /agent"] +
                       counts["POST /version"] + counts["GET /agent (check)"] + counts["DELETE /agent"])
        << testing::PrintToString(counts);
}

}  // namespace
