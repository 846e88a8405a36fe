#include "Launcher/Flow/StateMachine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Launcher/Flow/testdata/LogCapture.h"

namespace {

using Kestrin::FiniteStateMachine;
using Kestrin::FSMState;

// Records entries and exits in one shared journal; may answer its entry with a follow-up action
// and may swallow every action.
class Recorder : public FSMState {
public:
    Recorder(const char* name, std::vector<std::string>* journal) : FSMState(name), journal_(journal) {}
    const char* OnEnter() override {
        journal_->push_back("enter " + GetName());
        return followUp_;
    }
    void OnExit() override { journal_->push_back("exit " + GetName()); }
    const char* FilterAction(const char* action) override { return swallow_ ? nullptr : action; }

    const char* followUp_ = nullptr;
    bool swallow_ = false;

private:
    std::vector<std::string>* journal_;
};

class Machine : public testing::Test {
protected:
    std::vector<std::string> journal_;
    Recorder a_{"A", &journal_}, b_{"B", &journal_}, c_{"C", &journal_};
    FiniteStateMachine machine_;
};

TEST_F(Machine, MatchesTheWholeActionExactly) {
    machine_.AddTransition(&a_, &b_, "go on");
    machine_.Start(&a_);
    for (const char* near : {"Go on", "go on ", "go", "GO ON", ""}) {
        machine_.OnAction(near);
        EXPECT_EQ(machine_.GetCurrentStateName(), "A") << '"' << near << '"';
    }
    machine_.OnAction("go on");
    EXPECT_EQ(machine_.GetCurrentStateName(), "B");
}

TEST_F(Machine, TransitionsAreKeyedByTheStateObjectNotItsName) {
    Recorder otherA("A", &journal_);
    machine_.AddTransition(&otherA, &c_, "go");
    machine_.AddTransition(&a_, &b_, "go");
    machine_.Start(&a_);
    machine_.OnAction("go");
    EXPECT_EQ(machine_.GetCurrentState(), &b_);
}

TEST_F(Machine, OfTwoDuplicatesOnlyTheFirstIsTaken) {
    machine_.AddTransition(&a_, &b_, "go");
    machine_.AddTransition(&a_, &c_, "go");
    machine_.Start(&a_);
    machine_.OnAction("go");
    EXPECT_EQ(machine_.GetCurrentState(), &b_);
    EXPECT_EQ(machine_.GetTransitionCount(), 2u);
}

TEST_F(Machine, ASwallowedActionKeepsTheState) {
    machine_.AddTransition(&a_, &b_, "go");
    machine_.Start(&a_);
    a_.swallow_ = true;
    machine_.OnAction("go");
    EXPECT_EQ(machine_.GetCurrentState(), &a_);
    EXPECT_EQ(journal_, (std::vector<std::string>{"enter A"}));
}

TEST_F(Machine, AFollowUpIsTakenBeforeOnActionReturnsAndLogged) {
    machine_.AddTransition(&a_, &b_, "go");
    machine_.AddTransition(&b_, &c_, "next");
    b_.followUp_ = "next";
    machine_.Start(&a_);
    const FlowTesting::LogMark mark;
    machine_.OnAction("go");
    EXPECT_EQ(machine_.GetCurrentState(), &c_);
    EXPECT_EQ(journal_, (std::vector<std::string>{"enter A", "exit A", "enter B", "exit B", "enter C"}));
    EXPECT_EQ(FlowTesting::LinesWith(mark.Since(), "[FiniteStateMachine]"),
              "[FiniteStateMachine] OnAction go\n"
              "[FiniteStateMachine] Setting State(): newState: B\n"
              "[FiniteStateMachine] OnAction next\n"
              "[FiniteStateMachine] Setting State(): newState: C\n");
}

TEST_F(Machine, TheInitialStatesFollowUpIsIgnored) {
    machine_.AddTransition(&a_, &b_, "go");
    a_.followUp_ = "go";
    machine_.Start(&a_);
    EXPECT_EQ(machine_.GetCurrentState(), &a_);
}

TEST_F(Machine, AnActionBeforeStartOnlyLogs) {
    machine_.AddTransition(&a_, &b_, "go");
    const FlowTesting::LogMark mark;
    machine_.OnAction("go");
    EXPECT_EQ(machine_.GetCurrentState(), nullptr);
    EXPECT_EQ(machine_.GetCurrentStateName(), "");
    EXPECT_TRUE(journal_.empty());
    EXPECT_EQ(FlowTesting::LinesWith(mark.Since(), "[FiniteStateMachine]"),
              "[FiniteStateMachine] OnAction go\n");
}

TEST_F(Machine, ReenteringTheSameStateLeavesAndEntersAgain) {
    machine_.AddTransition(&a_, &a_, "again");
    machine_.Start(&a_);
    machine_.OnAction("again");
    machine_.OnAction("again");
    EXPECT_EQ(journal_, (std::vector<std::string>{"enter A", "exit A", "enter A", "exit A", "enter A"}));
}

TEST_F(Machine, AnUnmatchedActionChangesNothing) {
    machine_.AddTransition(&b_, &c_, "go");
    machine_.Start(&a_);
    machine_.OnAction("go");
    EXPECT_EQ(machine_.GetCurrentState(), &a_);
    EXPECT_EQ(journal_, (std::vector<std::string>{"enter A"}));
}

}  // namespace
