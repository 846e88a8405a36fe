#include "Agent/Resources/ChangeGate.h"

#include <condition_variable>
#include <mutex>

namespace Agent {

namespace {

struct GateState {
    std::mutex mutex;
    std::condition_variable changed;
    int changes = 0;       // threads inside a change
    int waitingSaves = 0;  // saves waiting for the changes to end
    bool saving = false;
};

GateState& State() {
    static GateState state;
    return state;
}

// How deep this thread is inside changes.
thread_local int t_depth = 0;

}  // namespace

ChangeGate::Change::Change() {
    if (t_depth++ > 0) return;
    GateState& state = State();
    std::unique_lock<std::mutex> lock(state.mutex);
    state.changed.wait(lock, [&] { return !state.saving && state.waitingSaves == 0; });
    ++state.changes;
}

ChangeGate::Change::~Change() {
    if (--t_depth > 0) return;
    GateState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (--state.changes == 0) state.changed.notify_all();
}

ChangeGate::Snapshot::Snapshot() {
    GateState& state = State();
    std::unique_lock<std::mutex> lock(state.mutex);
    ++state.waitingSaves;
    state.changed.wait(lock, [&] { return state.changes == 0 && !state.saving; });
    --state.waitingSaves;
    state.saving = true;
}

ChangeGate::Snapshot::~Snapshot() {
    GateState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.saving = false;
    state.changed.notify_all();
}

int ChangeGate::WaitingSaves() {
    GateState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.waitingSaves;
}

}  // namespace Agent
