#include "Bootstrapper/AgentClient/Policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "System/Time/Clock.h"

namespace {

using Agent::Policy;
using Agent::PolicyHandler;
using Agent::Scoped;
using Vexmoor::Util::HashedName;

// A message that records its runs (and, when asked, makes its own policy run now while it runs).
class RecordingMessage : public Agent::BaseMessage {
public:
    RecordingMessage(std::vector<std::string>* runs, std::string label, bool* alive = nullptr)
        : runs_(runs), label_(std::move(label)), alive_(alive) {
        if (alive_) *alive_ = true;
    }
    ~RecordingMessage() override {
        if (alive_) *alive_ = false;
    }
    void Report(Agent::AgentEvents*) override {}
    void Run(PolicyHandler* handler, const HashedName& key) {
        runs_->push_back(label_);
        state = Agent::kMessageDone;
        if (triggerSelf) handler->RunNow(key);
    }
    bool triggerSelf = false;

private:
    std::vector<std::string>* runs_;
    std::string label_;
    bool* alive_;
};

// The worker thread's pass, as the agent manager makes it: collect, sort, run, mark.
class PolicyTest : public testing::Test {
protected:
    Scoped<RecordingMessage> Add(const std::string& key, uint32_t milliseconds, bool* alive = nullptr) {
        Scoped<RecordingMessage> message(new RecordingMessage(&runs_, key, alive));
        handler_->AddPolicy(HashedName(key), Scoped<Policy>(new Policy(
                                                 Scoped<Agent::BaseMessage>(message.Get()), milliseconds)));
        keys_[message.Get()] = key;
        return message;
    }
    std::vector<std::string> Pass() {
        runs_.clear();
        std::vector<Scoped<Policy>> due;
        handler_->CollectDue(&due);
        PolicyHandler::SortByScheduledTime(&due);
        for (const Scoped<Policy>& policy : due) {
            auto* message = static_cast<RecordingMessage*>(policy->Message().Get());
            message->Run(handler_.Get(), HashedName(keys_[message]));
            policy->MarkRun();
        }
        return runs_;
    }
    void Advance(uint64_t milliseconds) { clock_.AdvanceMilliseconds(milliseconds); }
    bool Woken() { return handler_->WakeEvent().WaitTimeout(0) != nullptr; }

    Vexmoor::Time::FakeClock clock_;
    Vexmoor::Time::ScopedClockSource scoped_{clock_};
    Scoped<PolicyHandler> handler_{new PolicyHandler};
    std::vector<std::string> runs_;
    std::map<Agent::BaseMessage*, std::string> keys_;
    using Runs = std::vector<std::string>;
};

TEST_F(PolicyTest, APolicyRunsAtTheNextPassThenOncePerPeriod) {
    struct Step {
        uint64_t advance;  // ms before the pass
        bool runs;
    };
    struct Case {
        uint32_t period;
        std::vector<Step> steps;
    } cases[] = {
        {60000, {{0, true}, {60000, false}, {1, true}, {59999, false}, {2, true}}},
        // Below 100 ms: every 100 ms.
        {50, {{0, true}, {50, false}, {50, false}, {1, true}, {100, false}, {1, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        handler_ = Scoped<PolicyHandler>(new PolicyHandler);
        Add("p", c.period);
        for (const Step& step : c.steps) {
            Advance(step.advance);
            EXPECT_EQ(Pass(), step.runs ? Runs{"p"} : Runs{}) << "after " << step.advance;
        }
    }
}

TEST_F(PolicyTest, RunNowSetPeriodAndRequestRun) {
    Add("a", 60000);
    Pass();
    Advance(10);
    handler_->RunNow(HashedName("a"));
    EXPECT_EQ(Pass(), Runs{"a"});  // 10 ms after its run

    // No repetition, last run two seconds ago: a 500 ms period makes it due at once.
    handler_ = Scoped<PolicyHandler>(new PolicyHandler);
    Add("once", Agent::kNoRepeat);
    Pass();
    Advance(2000);
    EXPECT_EQ(Pass(), Runs{});
    handler_->SetPeriod(HashedName("once"), 500);
    EXPECT_EQ(Pass(), Runs{"once"});
    Advance(501);
    EXPECT_EQ(Pass(), Runs{"once"});

    // A longer period moves the next run and wakes nobody.
    while (Woken()) {
    }
    handler_->SetPeriod(HashedName("once"), 3600000);
    EXPECT_FALSE(Woken());
    Advance(1000);
    EXPECT_EQ(Pass(), Runs{});
    Advance(3600000 - 1000);
    EXPECT_EQ(Pass(), Runs{});  // exactly one hour after its run
    Advance(1);
    EXPECT_EQ(Pass(), Runs{"once"});

    // RequestRun: refused 50 ms after a run, accepted at 200 ms.
    handler_ = Scoped<PolicyHandler>(new PolicyHandler);
    Add("a", 60000);
    Scoped<Policy> policy = handler_->Find(HashedName("a"));
    Advance(50);
    Pass();
    policy->MarkRun();
    Advance(50);
    EXPECT_TRUE(policy->RequestRun(100));
    Advance(150);
    EXPECT_FALSE(policy->RequestRun(100));
    EXPECT_EQ(Pass(), Runs{"a"});
}

TEST_F(PolicyTest, RunNowFromInsideItsOwnRunHasNoLastingEffect) {
    Scoped<RecordingMessage> message = Add("self", 60000);
    message->triggerSelf = true;
    EXPECT_EQ(Pass(), Runs{"self"});
    message->triggerSelf = false;
    EXPECT_EQ(Pass(), Runs{});
    Advance(60000);
    EXPECT_EQ(Pass(), Runs{});
    Advance(1);
    EXPECT_EQ(Pass(), Runs{"self"});
}

TEST_F(PolicyTest, DuePoliciesRunEarliestScheduledFirst) {
    // Both ways round: whatever the keys' hash order, one of the two contradicts it.
    struct Case {
        uint32_t alpha, zeta;
        Runs order;
    } cases[] = {{300, 1000, {"alpha", "zeta"}}, {1000, 300, {"zeta", "alpha"}}};
    for (const Case& c : cases) {
        handler_ = Scoped<PolicyHandler>(new PolicyHandler);
        Add("zeta", c.zeta);
        Add("alpha", c.alpha);
        Pass();
        Advance(1001);
        EXPECT_EQ(Pass(), c.order);
    }
}

TEST_F(PolicyTest, EmptyHandlersKeysAndReplacement) {
    std::vector<Scoped<Policy>> due;
    handler_->CollectDue(&due);
    EXPECT_TRUE(due.empty());
    EXPECT_EQ(handler_->NextWait(), 4294967295u);
    handler_->RunNow(HashedName("nobody"));  // only an empty entry
    handler_->SetPeriod(HashedName("nobody"), 100);
    handler_->CollectDue(&due);
    EXPECT_TRUE(due.empty());

    bool firstAlive = false;
    bool secondAlive = false;
    Add("game data x", 60000, &firstAlive);
    EXPECT_TRUE(firstAlive);
    Add("GAME DATA X", 60000, &secondAlive);  // the same key
    EXPECT_FALSE(firstAlive);                 // the old policy's message was released
    EXPECT_TRUE(secondAlive);
    EXPECT_TRUE(handler_->Find(HashedName("Game Data X")));
    EXPECT_EQ(Pass(), Runs{"GAME DATA X"});
}

TEST_F(PolicyTest, MarkRunResetsTheMessage) {
    Scoped<RecordingMessage> message = Add("m", 60000);
    Pass();
    EXPECT_EQ(message->state, Agent::kMessageBegin);  // done during the run, reset after it
    message->state = Agent::kMessageFinish;
    message->Reset();
    EXPECT_EQ(message->state, Agent::kMessageBegin);
}

}  // namespace
