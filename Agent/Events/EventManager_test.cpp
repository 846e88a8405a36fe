#include "Agent/Events/EventManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Agent/Events/AgentEvents.h"
#include "Agent/Events/ExitRequest.h"
#include "Agent/Log/LogFolder.h"

namespace {

using Vexmoor::Util::HashedName;

// Records each run in a shared journal.
class Recorder : public Agent::AgentEvent {
public:
    Recorder(const char* name, std::vector<std::string>* journal) : AgentEvent(name), journal_(journal) {}
    bool Handle() override {
        journal_->push_back(Name());
        return true;
    }

private:
    std::vector<std::string>* journal_;
};

class EventManagerTest : public ::testing::Test {
protected:
    // Holds the one reference a caller would keep while registering.
    template <typename Event>
    Event* Make(Event* event) {
        event->AddRef();
        made_.push_back(event);
        return event;
    }
    void SetUp() override {
        ticks = 1000;
        manager_.SetMillisecondSource(Now);
        Agent::GetEventManager()->SetMillisecondSource(Now);
    }
    void TearDown() override {
        Agent::GetEventManager()->SetMillisecondSource(nullptr);
        manager_.Clear();
        for (Agent::AgentEvent* e : made_) e->Release();
    }

    // Time moves only when a test says so.
    static inline std::atomic<uint32_t> ticks{0};
    static uint32_t Now() { return ticks.load(); }
    struct {
        void AdvanceMilliseconds(uint32_t ms) { ticks += ms; }
    } clock_;

    AgentTest::ScopedLogFolder logs_;
    Agent::EventManager manager_;
    std::vector<Agent::AgentEvent*> made_;
    std::vector<std::string> journal_;
};

TEST_F(EventManagerTest, PeriodicTiming) {
    manager_.RegisterPeriodicEvent(Make(new Recorder("now", &journal_)), 1000, 0);
    manager_.RegisterPeriodicEvent(Make(new Recorder("later", &journal_)), 10000, 10000);
    manager_.Poll();
    EXPECT_EQ(journal_, std::vector<std::string>{"now"});
    clock_.AdvanceMilliseconds(9999);
    journal_.clear();
    manager_.Poll();
    EXPECT_EQ(journal_, std::vector<std::string>{"now"});
    clock_.AdvanceMilliseconds(1);
    journal_.clear();
    manager_.Poll();
    EXPECT_EQ(journal_, std::vector<std::string>{"later"});  // "now" ran 1 ms ago
    // Afterwards only more than the resolution after the last run.
    clock_.AdvanceMilliseconds(10000);
    journal_.clear();
    manager_.Poll();
    EXPECT_EQ(journal_, std::vector<std::string>{"now"});
    clock_.AdvanceMilliseconds(1);
    journal_.clear();
    manager_.Poll();
    EXPECT_EQ(journal_, std::vector<std::string>{"later"});
}

TEST_F(EventManagerTest, FiringByNameInAnyCase) {
    manager_.RegisterEvent(Make(new Recorder("database flush event", &journal_)));
    EXPECT_FALSE(manager_.Poll());
    testing::internal::CaptureStdout();
    manager_.FireEvent("no such event");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Firing Event: \"no such event\"\n");
    EXPECT_FALSE(manager_.Poll());
    manager_.FireEvent("DATABASE FLUSH EVENT");
    for (int i = 0; i < 3; ++i) manager_.FireEvent("database flush event");
    EXPECT_TRUE(manager_.Poll());
    EXPECT_EQ(journal_.size(), 4u);
    EXPECT_FALSE(manager_.Poll());
}

TEST_F(EventManagerTest, DueEventsRunBeforeFiredOnesAndLaterFirst) {
    manager_.RegisterEvent(Make(new Recorder("a", &journal_)));
    manager_.RegisterEvent(Make(new Recorder("b", &journal_)));
    manager_.RegisterPeriodicEvent(Make(new Recorder("p1", &journal_)), 100, 0);
    manager_.RegisterPeriodicEvent(Make(new Recorder("p2", &journal_)), 100, 0);
    manager_.FireEvent("a");
    manager_.FireEvent("b");
    manager_.Poll();
    EXPECT_EQ(journal_, (std::vector<std::string>{"p2", "p1", "b", "a"}));
}

TEST_F(EventManagerTest, TimerOperationsTouchTheFirstOfAName) {
    manager_.RegisterPeriodicEvent(Make(new Recorder("twin", &journal_)), 100, 0);
    manager_.RegisterPeriodicEvent(Make(new Recorder("TWIN", &journal_)), 100, 0);
    manager_.UnregisterPeriodicEvent(HashedName("twin"));
    manager_.Poll();
    EXPECT_EQ(journal_, std::vector<std::string>{"TWIN"});

    journal_.clear();
    manager_.ChangeTimer(HashedName("twin"), 5000);
    clock_.AdvanceMilliseconds(200);
    manager_.Poll();
    EXPECT_TRUE(journal_.empty());
    clock_.AdvanceMilliseconds(4000);
    manager_.ResetTimer(HashedName("twin"));
    clock_.AdvanceMilliseconds(4000);
    manager_.Poll();
    EXPECT_TRUE(journal_.empty());  // 4000 ms since the reset
    clock_.AdvanceMilliseconds(1001);
    manager_.Poll();
    EXPECT_EQ(journal_, std::vector<std::string>{"TWIN"});
    // Unknown names change nothing.
    manager_.ChangeTimer(HashedName("none"), 1);
    manager_.ResetTimer(HashedName("none"));
    manager_.UnregisterPeriodicEvent(HashedName("none"));
}

// A handler may change the manager's lists while it runs.
class SelfRemover : public Agent::AgentEvent {
public:
    SelfRemover(Agent::EventManager* manager, std::atomic<int>* runs)
        : AgentEvent("self"), manager_(manager), runs_(runs) {}
    bool Handle() override {
        ++*runs_;
        manager_->UnregisterPeriodicEvent(Key());
        manager_->FireEvent("self");
        return false;
    }

private:
    Agent::EventManager* manager_;
    std::atomic<int>* runs_;
};

TEST_F(EventManagerTest, HandlersMayUseTheManager) {
    std::atomic<int> runs{0};
    auto* event = Make(new SelfRemover(&manager_, &runs));
    manager_.RegisterPeriodicEvent(event, 10, 0);
    manager_.RegisterEvent(event);
    EXPECT_FALSE(manager_.Poll());
    EXPECT_EQ(runs, 1);
    clock_.AdvanceMilliseconds(100);
    manager_.Poll();  // only the firing from inside the handler
    EXPECT_EQ(runs, 2);
}

TEST_F(EventManagerTest, WaitEndsOnAFiringFromAnotherThread) {
    manager_.RegisterEvent(Make(new Recorder("wake", &journal_)));
    const auto start = std::chrono::steady_clock::now();
    std::thread firer([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        manager_.FireEvent("wake");
    });
    manager_.Wait(-1);
    firer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    manager_.Poll();
    EXPECT_EQ(journal_, std::vector<std::string>{"wake"});
    // Nothing fired: the wait runs out.
    manager_.Wait(10);
}

// The auto-close rules with a stand-in for the client-process table.
class AutoCloseTest : public EventManagerTest {
protected:
    void SetUp() override {
        EventManagerTest::SetUp();
        Agent::GetExitRequest().Reset();
        Agent::GetEventHooks().anyClientAlive = [] { return clientAlive.load(); };
        Agent::GetEventHooks().removeEndedClients = [] { ++removals; };
        clientAlive = false;
        removals = 0;
    }
    void TearDown() override {
        Agent::GetEventManager()->Clear();
        Agent::GetEventHooks() = Agent::EventHooks();
        Agent::GetExitRequest().Reset();
        EventManagerTest::TearDown();
    }
    // The process-wide manager, which the Agent's events use.
    Agent::EventManager& Manager() { return *Agent::GetEventManager(); }
    void RunFor(int milliseconds) {
        for (int t = 0; t < milliseconds && !Agent::GetExitRequest().ShutdownRequested(); t += 100) {
            Manager().Poll();
            clock_.AdvanceMilliseconds(100);
        }
    }

    static inline std::atomic<bool> clientAlive{false};
    static inline std::atomic<int> removals{0};
};

TEST_F(AutoCloseTest, IdleAgentStopsAboutTwentySecondsAfterStart) {
    Manager().RegisterPeriodicEvent(Make(new Agent::AgentAuthValidationEvent), 10000, 10000);
    RunFor(19900);
    EXPECT_FALSE(Agent::GetExitRequest().ShutdownRequested());
    EXPECT_GE(removals, 1);
    RunFor(400);
    EXPECT_TRUE(Agent::GetExitRequest().ShutdownRequested());
}

TEST_F(AutoCloseTest, ClientArrivingWhileArmedKeepsTheAgent) {
    Manager().RegisterPeriodicEvent(Make(new Agent::AgentAuthValidationEvent), 10000, 0);
    RunFor(200);  // first check at once: armed
    clientAlive = true;
    RunFor(60000);
    EXPECT_FALSE(Agent::GetExitRequest().ShutdownRequested());
    // Once the client is gone the next check arms again and the Agent stops.
    clientAlive = false;
    RunFor(25000);
    EXPECT_TRUE(Agent::GetExitRequest().ShutdownRequested());
}

TEST_F(AutoCloseTest, ShutdownAndFlushHandlers) {
    static std::atomic<int> saves{0};
    Agent::GetEventHooks().saveDatabase = [] { ++saves; };
    Manager().RegisterEvent(Make(new Agent::AgentDatabaseFlushEvent));
    Manager().FireEvent("Database Flush Event");
    Manager().Poll();
    EXPECT_EQ(saves, 1);

    Manager().RegisterEvent(Make(new Agent::ForcedShutdownEvent));
    Manager().FireEvent(Agent::kForcedShutdownEventName);
    Manager().Poll();
    EXPECT_TRUE(Agent::GetExitRequest().ShutdownRequested());
}

// A burst of flushes is one save; a flush asked for while that save runs is one more save, so no
// change is left unsaved; other events still run once per firing.
TEST_F(AutoCloseTest, FlushesThatPileUpBecomeOneSave) {
    static std::atomic<int> saves{0};
    saves = 0;
    Agent::GetEventHooks().saveDatabase = [] {
        if (++saves == 1)
            for (int i = 0; i < 5; ++i) Agent::GetEventManager()->FireEvent(Agent::kDatabaseFlushEventName);
    };
    Manager().RegisterEvent(Make(new Agent::AgentDatabaseFlushEvent));
    Manager().RegisterEvent(Make(new Recorder("other", &journal_)));
    for (int i = 0; i < 100; ++i) {
        Manager().FireEvent(Agent::kDatabaseFlushEventName);
        Manager().FireEvent("other");
    }
    Manager().Poll();
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(journal_.size(), 100u);
    Manager().Poll();
    EXPECT_EQ(saves, 2);
    Manager().Poll();
    EXPECT_EQ(saves, 2);
}

// Once the stop is requested the poll runs nothing more of what it took.
TEST_F(AutoCloseTest, PollStopsAtTheStopRequest) {
    static std::atomic<int> saves{0};
    saves = 0;
    Agent::GetEventHooks().saveDatabase = [] { ++saves; };
    Manager().RegisterEvent(Make(new Agent::AgentDatabaseFlushEvent));
    Manager().RegisterEvent(Make(new Agent::ForcedShutdownEvent));
    // The later firing runs first: the stop, before the flush.
    Manager().FireEvent(Agent::kDatabaseFlushEventName);
    Manager().FireEvent(Agent::kForcedShutdownEventName);
    Manager().Poll([] { return Agent::GetExitRequest().ShutdownRequested(); });
    EXPECT_TRUE(Agent::GetExitRequest().ShutdownRequested());
    EXPECT_EQ(saves, 0);
}

}  // namespace
