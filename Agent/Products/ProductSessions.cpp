// The product's game sessions: starting one under the launch lock, their status, ending and
// pruning them, and their part of the database record ("sessions").
#include <climits>
#include <cstdlib>

#include "Agent/Clients/ActiveProcessTable.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Products/Product.h"
#include "System/Time/Time.h"

namespace Agent {

// launchLock_ is held for the whole launch, so two starts of this product run one after the other.
// productLock_ is taken only once the session exists, so a lookup does not wait for a slow launch.
// When Launch gives no session, the map and *number stay as they were.
bool Product::StartSession(Operation* operation, bool run64bit, std::vector<std::string> arguments,
                           int32_t* number) {
    LogOut(kAgentLog, "Agent::Product::StartSession() - Begin Waiting\n");
    std::lock_guard<std::recursive_mutex> launch(launchLock_);
    LogOut(kAgentLog, "Agent::Product::StartSession() - End Waiting\n");
    // The product's own arguments follow the caller's, and the caller's list is unchanged because
    // the vector came in by value.
    for (const std::string& argument : GetLaunchArguments()) arguments.push_back(argument);
    GameSessionRef session =
        GameSession::Launch(GetGameExecutablePath(run64bit), arguments, GetSwitcher(), run64bit);
    if (!session) return false;
    std::lock_guard<std::recursive_mutex> guard(productLock_);
    // With numbers 1 and 3 in use the search starts at 3, finds it taken and settles on 2; with 1
    // and 2 in use, 3 is free at once.
    int32_t chosen = int32_t(sessions_.size()) + 1;
    // count sessions cannot fill all of 1 ... count + 1, so the search always ends on a free one.
    while (chosen > 1 && sessions_.count(chosen) != 0) --chosen;
    session->SetOperation(operation);
    sessions_[chosen] = session;
    if (number != nullptr) *number = chosen;
    return true;
}

// Only the lookup runs under productLock_. The counted reference taken there keeps the session
// alive while the object is filled, even if EndSession erases the entry meanwhile.
void Product::GetSessionStatus(int32_t number, ::Json::Object& object) {
    // The path is read before the product lock: the record lock always comes first.
    const std::string defaultPath = GetGameExecutablePath(false);
    GameSessionRef session;
    bool running = false;
    {
        std::lock_guard<std::recursive_mutex> guard(productLock_);
        const auto found = sessions_.find(number);
        if (found != sessions_.end()) {
            session = found->second;
            running = session->IsRunning();
        }
    }
    // An unknown number is answered like an ended game, with pid -1, but with the default
    // executable path and no launch_arguments.
    if (!session) {
        object["pid"] = ::Json::Element(-1.0);
        object["launch_path"] = ::Json::Element(defaultPath);
        return;
    }
    if (running) {
        object["pid"] = ::Json::Element(double(session->GetPid()));
    } else {
        {
            // productLock_ is already released here; taking the record lock inside it would
            // reverse the lock order and could deadlock. Each status request that finds the
            // session ended moves lastPlayed_ forward.
            std::lock_guard<std::recursive_mutex> record(recordLock_);
            lastPlayed_ = Vexmoor::Time::Now();
        }
        object["pid"] = ::Json::Element(-1.0);
    }
    object["launch_path"] = ::Json::Element(session->GetLaunchPath());
    if (!session->GetArguments().empty())
        object["launch_arguments"] = ::Json::Element(session->GetArguments());
}

GameSessionRef Product::GetSession(int32_t number) {
    std::lock_guard<std::recursive_mutex> guard(productLock_);
    const auto found = sessions_.find(number);
    return found != sessions_.end() ? found->second : GameSessionRef();
}

// A null expected accepts whichever session holds the number, and an unknown number is ignored.
// With terminate false the entry is dropped without a call to Terminate.
void Product::EndSession(int32_t number, bool terminate, const GameSession::Identity* expected) {
    GameSessionRef session;
    {
        std::lock_guard<std::recursive_mutex> guard(productLock_);
        const auto found = sessions_.find(number);
        if (found == sessions_.end()) return;
        // A later session may carry the number now: only the one asked for is ended.
        if (expected != nullptr && found->second->GetIdentity() != *expected) return;
        session = found->second;
        if (terminate) session->Terminate();
        sessions_.erase(found);
    }
    // The last reference may go here, outside the lock: it joins the session's thread.
}

// The process table is pruned only when a session was dropped, and after DropEndedSessions has let
// go of productLock_.
void Product::PruneSessions() {
    if (DropEndedSessions()) GetActiveProcessTable().PruneEndedProcesses();
}

bool Product::DropEndedSessions() {
    // Declared outside the locked block so that the references outlive it: the last one to go
    // joins the session's thread, which must not happen under productLock_.
    std::vector<GameSessionRef> dropped;
    {
        std::lock_guard<std::recursive_mutex> guard(productLock_);
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            if (it->second->IsRunning()) {
                ++it;
            } else {
                dropped.push_back(it->second);
                // erase returns the next entry; stepping on from the erased iterator would be
                // invalid.
                it = sessions_.erase(it);
            }
        }
    }
    return !dropped.empty();
}

// Works on a copy of the numbers, so the visitor runs without productLock_ and may end sessions
// itself. A number can therefore be gone by the time it is visited.
void Product::ForEachSession(const std::function<void(Product&, int32_t)>& visit) {
    for (const int32_t number : GetSessionNumbers()) visit(*this, number);
}

std::vector<int32_t> Product::GetSessionNumbers() {
    std::lock_guard<std::recursive_mutex> guard(productLock_);
    std::vector<int32_t> numbers;
    for (const auto& entry : sessions_) numbers.push_back(entry.first);
    return numbers;
}

// ---- The database record ------------------------------------------------------------------------

void Product::ReadSessions(const ::Json::Object& sessions) {
    for (const ::Json::Member& member : sessions) {
        if (!member.value.IsObject()) continue;
        const ::Json::Object& stored = member.value.AsObject();
        // A field that is missing or of the wrong type keeps its default. A pid left at 0 fails
        // the range check below, so that entry is skipped while the others are still read.
        double pid = 0, start = 0, processSession = 0;
        std::string params;
        bool run64bit = false;
        if (const ::Json::Element* value = stored.Find("pid"); value != nullptr && value->IsNumber())
            pid = value->AsNumber();
        if (const ::Json::Element* value = stored.Find("params"); value != nullptr && value->IsString())
            params = value->AsString();
        if (const ::Json::Element* value = stored.Find("run64bit"); value != nullptr && value->IsBoolean())
            run64bit = value->AsBoolean();
        if (const ::Json::Element* value = stored.Find("start"); value != nullptr && value->IsNumber())
            start = value->AsNumber();
        if (const ::Json::Element* value = stored.Find("session"); value != nullptr && value->IsNumber())
            processSession = value->AsNumber();
        // A pid outside the positive range names no single process.
        if (!(pid >= 1 && pid <= 4194304)) continue;
        // The member name is the session number. A name without leading digits gives 0, and one
        // too large for long gives its limit; both are refused by the range check.
        const long number = std::strtol(member.name.c_str(), nullptr, 10);
        if (number < 1 || number > INT32_MAX) continue;
        // No launch path is known yet; FinishSessionsLocked fills it in. A start time out of range
        // becomes 0: the bound 1.8e19 lies just under 2^64, beyond which the cast to uint64_t
        // would be undefined.
        GameSessionRef session(new GameSession(params, pid_t(pid), run64bit));
        // Kept by this Agent: the process is known by its start time, and the game by its session.
        session->SetRestoredIdentity(
            start >= 1 && start < 1.8e19 ? uint64_t(start) : 0,
            processSession >= 1 && processSession <= 4194304 ? pid_t(processSession) : 0);
        std::lock_guard<std::recursive_mutex> guard(productLock_);
        sessions_[int32_t(number)] = session;
    }
}

void Product::FinishSessionsLocked() {
    {
        // This guard has to end before DropEndedSessions: the mutex is recursive, so an outer hold
        // would keep it locked while the dropped sessions are destroyed.
        std::lock_guard<std::recursive_mutex> guard(productLock_);
        for (auto& entry : sessions_)
            if (entry.second->GetLaunchPath().empty())
                entry.second->SetLaunchPath(GameExecutablePathLocked(entry.second->IsRun64Bit()));
    }
    // A record being read has no client registrations to forget yet.
    DropEndedSessions();
}

// Sessions from StartSession already have their operation and are passed over, so this serves the
// ones ReadSessions made. Two such sessions add two entries to runningKinds_.
void Product::AttachRestoredOperations() {
    std::lock_guard<std::recursive_mutex> guard(productLock_);
    for (auto& entry : sessions_) {
        if (entry.second->HasOperation()) continue;
        runningKinds_.push_back(kOperationGameSession);
        Vexmoor::Jobs::RefPtr<Operation> operation(new Operation(kOperationGameSession, this));
        entry.second->SetOperation(operation.get());
    }
}

// The keys here are the ones ReadSessions looks for, so a change to one needs the same change in
// the other. Ended sessions are left out.
void Product::WriteSessionsLocked(::Json::Object& object) {
    ::Json::Object sessions;
    {
        std::lock_guard<std::recursive_mutex> guard(productLock_);
        for (const auto& [number, session] : sessions_) {
            if (!session->IsRunning()) continue;
            ::Json::Object stored;
            stored["pid"] = ::Json::Element(double(session->GetPid()));
            stored["params"] = ::Json::Element(session->GetArguments());
            stored["run64bit"] = ::Json::Element(session->IsRun64Bit());
            // A start of 0 means none is known. Leaving it out gives the same 0 when the record is
            // read back.
            if (const uint64_t start = session->GetPidStartTicks(); start != 0)
                stored["start"] = ::Json::Element(double(start));
            if (const pid_t processSession = session->GetProcessSession(); processSession > 0)
                stored["session"] = ::Json::Element(double(processSession));
            sessions[std::to_string(number)] = ::Json::Element(std::move(stored));
        }
    }
    if (!sessions.Empty()) object["sessions"] = ::Json::Element(std::move(sessions));
}

}  // namespace Agent
