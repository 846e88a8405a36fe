// A small finite-state machine: states are objects, transitions are keyed by action texts. The
// machine finds the transition for the current state and an action, leaves the old state, enters
// the new one, and processes at once the follow-up action the new state may answer with. Every
// step goes to the launcher log, so the log shows the path the flow took.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace Kestrin {

class FSMState {
public:
    explicit FSMState(const std::string& name) : name_(std::make_unique<std::string>(name)) {}
    virtual ~FSMState();
    FSMState(const FSMState&) = delete;
    FSMState& operator=(const FSMState&) = delete;

    // A follow-up action, or null for none.
    virtual const char* OnEnter() { return nullptr; }
    // The action to look up, or null to swallow it.
    virtual const char* FilterAction(const char* action) { return action; }
    virtual void OnExit() {}

    const std::string& GetName() const { return *name_; }

private:
    std::unique_ptr<std::string> name_;
};

// Not thread-safe: one thread at a time may act on it (the flow controller posts every action to
// its own thread). The current state may be read from any thread.
class FiniteStateMachine {
public:
    FiniteStateMachine() = default;
    FiniteStateMachine(const FiniteStateMachine&) = delete;
    FiniteStateMachine& operator=(const FiniteStateMachine&) = delete;

    // Duplicates are kept; only the first added of them is ever taken.
    void AddTransition(FSMState* from, FSMState* to, const char* action);
    // Enters the initial state; its follow-up action is ignored.
    void Start(FSMState* initial);
    // Leaves the current state, enters the given one and answers its follow-up action.
    const char* SetState(FSMState* state);
    // Processes the action and every follow-up action it leads to.
    void OnAction(const char* action);

    // Empty before Start.
    std::string GetCurrentStateName() const;
    FSMState* GetCurrentState() const { return current_.load(); }
    size_t GetTransitionCount() const { return transitions_.size(); }

private:
    struct Transition {
        FSMState* from;
        FSMState* to;
        std::string action;
    };

    const char* HandleAction(const char* action);

    std::vector<Transition> transitions_;
    std::atomic<FSMState*> current_{nullptr};
    FSMState* initial_ = nullptr;
    // The follow-up action is a state's own text; a copy keeps it alive while it is processed.
    std::string pending_;
};

}  // namespace Kestrin
