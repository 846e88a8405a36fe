#include "Launcher/Flow/StateMachine.h"

#include "Launcher/Core/LogPaths.h"

namespace Kestrin {

FSMState::~FSMState() = default;

void FiniteStateMachine::AddTransition(FSMState* from, FSMState* to, const char* action) {
    transitions_.push_back(Transition{from, to, action ? action : ""});
}

void FiniteStateMachine::Start(FSMState* initial) {
    initial_ = initial;
    SetState(initial);
}

const char* FiniteStateMachine::SetState(FSMState* state) {
    if (FSMState* old = current_.load()) old->OnExit();
    current_.store(state);
    WriteLauncherLog("[FiniteStateMachine] Setting State(): newState: %s\n", state->GetName().c_str());
    return state->OnEnter();
}

const char* FiniteStateMachine::HandleAction(const char* action) {
    FSMState* current = current_.load();
    if (!current) return nullptr;
    const char* filtered = current->FilterAction(action);
    if (!filtered) return nullptr;
    for (const Transition& transition : transitions_) {
        if (transition.from == current && transition.action == filtered) return SetState(transition.to);
    }
    return nullptr;
}

void FiniteStateMachine::OnAction(const char* action) {
    std::string text = action ? action : "";
    for (;;) {
        WriteLauncherLog("[FiniteStateMachine] OnAction %s\n", text.c_str());
        const char* next = HandleAction(text.c_str());
        if (!next) return;
        text = next;
    }
}

std::string FiniteStateMachine::GetCurrentStateName() const {
    FSMState* current = current_.load();
    return current ? current->GetName() : std::string();
}

}  // namespace Kestrin
