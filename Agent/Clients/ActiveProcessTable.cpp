/*
 * Hands each client process a random token and remembers which resource URIs it wants, so that a
 * resource can be deleted once nobody wants it. Authorize traces a connection to a process and
 * passes it to Register, which issues the token; AddUri then uses that token to find the record.
 * Records are kept by process id, while interest_ counts, under a case-blind hash, how many
 * records list a URI. Pruning, removal by token and a change of program take a record out of the
 * map and pass its URIs to ReleaseUri, which lowers the counts and deletes at zero. DeleteResource
 * may call back into the table, so the mutexes are recursive and no iterator is used across a
 * release.
 */
#include "Agent/Clients/ActiveProcessTable.h"

#include <strings.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Agent/Clients/ClientChecks.h"
#include "Agent/Events/AgentEvents.h"
#include "Agent/Log/AgentLog.h"
#include "System/Hash/Hash.h"
#include "System/SysInfo/SysInfo.h"

namespace Agent {

bool IsNullToken(const ClientTokenBytes& token) {
    for (uint8_t byte : token)
        if (byte != 0) return false;
    return true;
}

void MakeClientToken(ClientTokenBytes& token) {
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the inner loop
    // continues from where it stopped: after 10 of 16 bytes the next call asks for 6 at offset 10.
    // An all-zero result is drawn again, because that value means no token.
    do {
        size_t filled = 0;
        while (filled < sizeof token) {
            const ssize_t n = getrandom(token + filled, sizeof token - filled, 0);
            if (n > 0) {
                filled += size_t(n);
            } else if (n < 0 && errno != EINTR) {
                // Without the system's random source no token can be made safely.
                LogOut(kAgentErrorsLog, "No random source for client tokens (errno %d)\n", errno);
                std::abort();
            }
        }
    } while (IsNullToken(token));
}

// Read views exclude each other too, since both modes take the table mutex. A thread that is going
// to write must open its write view first: asking for one while holding only a read view takes the
// mutexes in the opposite order and can deadlock with another writer.
ActiveProcessTable::Lock::Lock(ActiveProcessTable& table, Mode mode) : table_(table), mode_(mode) {
    if (mode_ == kWrite) table_.writerMutex_.lock();
    table_.tableMutex_.lock();
}

ActiveProcessTable::Lock::~Lock() {
    table_.tableMutex_.unlock();
    if (mode_ == kWrite) table_.writerMutex_.unlock();
}

ActiveProcessTable::ActiveProcessTable() : trustedUser_(geteuid()) {
    for (const char* name : kBrowserNames) refusedNames_.push_back(BrowserNameHash(name));
}

void ActiveProcessTable::SetResourceIndex(ClientResourceIndex* index) {
    Lock view(*this, Lock::kWrite);
    // The pointer is not owned: the index must stay alive until another one, or null, is set.
    index_ = index;
}

// Only hashes are compared, so which spellings count as the same name is decided by
// BrowserNameHash, applied alike to the list and to the name asked about.
bool ActiveProcessTable::IsRefusedName(const char* name) const {
    const uint32_t hash = BrowserNameHash(name);
    for (uint32_t refused : refusedNames_)
        if (refused == hash) return true;
    return false;
}

void ActiveProcessTable::RequestFlush() {
    if (index_ != nullptr)
        index_->RequestFlush();
    else
        GetEventManager()->FireEvent(kDatabaseFlushEventName);
}

// The Agent's own user, and root: the administrator Agent runs as root and must reach the
// per-user Agent that started it; root can act as any user anyway, so trusting it adds no reach.
bool ActiveProcessTable::IsTrustedUser(uid_t uid) const {
    return uid == trustedUser_ || uid == 0;
}

// A refusal leaves tokenOut untouched, since only Register writes to it.
bool ActiveProcessTable::Authorize(const ClientConnection* connection, ClientTokenBytes& tokenOut,
                                   int32_t processId) {
    // A process id that the client names itself proves nothing: only the kernel's view of the
    // connection decides who is asking (the named process is merely looked at first).
    if (connection == nullptr) return false;
    pid_t pid = -1;
    if (connection->tcpPeer != nullptr) {
        // A local port of 0 means it is not known; the lookup then has only the peer's address to
        // go by.
        const PeerProcess peer = connection->localPort != 0
                                     ? FindPeerProcess(*connection->tcpPeer, connection->localPort, processId)
                                     : FindPeerProcess(*connection->tcpPeer, processId);
        if (peer.pid <= 0 || !IsTrustedUser(peer.uid)) return false;
        pid = peer.pid;
    } else if (connection->hasCredentials) {
        if (connection->credentialPid <= 0 || !IsTrustedUser(connection->credentialUid)) return false;
        pid = connection->credentialPid;
    } else {
        return false;
    }
    char name[64];
    // The name is read from the traced process, not taken from the client. A process that has
    // already ended has no name to read and gets no token.
    if (!Vexmoor::System::GetProcessName(int(pid), name, sizeof name)) return false;
    Lock view(*this, Lock::kWrite);
    if (IsRefusedName(name)) return false;
    // The record goes under the traced pid; the processId argument served only as a hint for the
    // TCP lookup.
    Register(view, name, tokenOut, int32_t(pid));
    return true;
}

void ActiveProcessTable::Register(Lock& view, const char* processName, ClientTokenBytes& tokenOut,
                                  int32_t processId) {
    (void)view;
    Record record;
    MakeClientToken(record.token);
    std::memcpy(tokenOut, record.token, sizeof record.token);
    record.processId = processId;
    record.processName = processName ? processName : "";
    // The same program asking again (its token died with an earlier Agent, or the start registers
    // it once for each saved URI) keeps what it watched, which the interest counts still include.
    // Another program under a reused process id is a new client: the ended one's interest goes as
    // a prune would release it.
    std::vector<std::string> released;
    if (auto earlier = records_.find(processId); earlier != records_.end()) {
        if (earlier->second.processName == record.processName)
            record.uris = std::move(earlier->second.uris);
        else
            released = std::move(earlier->second.uris);
    }
    // The new record starts with ignored false, so a process that was marked must be marked again
    // after registering anew. It is in place before the releases below, which may come back into
    // the table.
    records_[processId] = std::move(record);
    for (const std::string& uri : released) ReleaseUri(uri);
    RequestFlush();
}

void ActiveProcessTable::AddUri(const ClientTokenBytes& token, const std::string& uri) {
    {
        Lock view(*this, Lock::kWrite);
        for (auto& [pid, record] : records_) {
            if (std::memcmp(record.token, token, sizeof record.token) != 0) continue;
            bool listed = false;
            for (const std::string& existing : record.uris)
                if (strcasecmp(existing.c_str(), uri.c_str()) == 0) listed = true;
            // The count must rise only when a record gains the URI, because it will be lowered
            // once for that record.
            if (listed) continue;
            record.uris.push_back(uri);
            ++interest_[Vexmoor::String::HashNoCase64(uri)];
        }
    }
    // The view is closed by now, so unless the caller holds one itself, the flush request runs
    // outside the table's locks.
    RequestFlush();
}

void ActiveProcessTable::ReleaseUri(const std::string& uri) {
    Lock view(*this, Lock::kWrite);
    const uint64_t hash = Vexmoor::String::HashNoCase64(uri);
    auto count = interest_.find(hash);
    // With two interested records the count goes from 2 to 1 and the resource stays. At zero, or
    // when the URI was never counted, the code goes on to delete. Callers take the URI out of its
    // record first, so that counts and records agree.
    if (count != interest_.end() && --count->second > 0) return;
    if (index_ != nullptr && index_->HasResource(uri)) {
        LogOut(kAgentLog, "Removing uri \"%s\" since it has no process interested in it.\n", uri.c_str());
        index_->DeleteResource(uri);
    }
    // Erased by key, not through the iterator, which a callback from DeleteResource may have
    // invalidated.
    interest_.erase(hash);
}

void ActiveProcessTable::MoveUri(const std::string& from, const std::string& to) {
    {
        Lock view(*this, Lock::kWrite);
        const auto same = [](const std::string& a, const std::string& b) {
            return strcasecmp(a.c_str(), b.c_str()) == 0;
        };
        int32_t moved = 0;
        for (auto& [pid, record] : records_) {
            auto old = std::find_if(record.uris.begin(), record.uris.end(),
                                    [&](const std::string& uri) { return same(uri, from); });
            if (old == record.uris.end()) continue;
            ++moved;
            // A record that watches both URIs drops the old entry and adds no interest, since its
            // interest in the new one is counted already.
            if (std::any_of(record.uris.begin(), record.uris.end(),
                            [&](const std::string& uri) { return same(uri, to); })) {
                record.uris.erase(old);
                continue;
            }
            *old = to;
            ++interest_[Vexmoor::String::HashNoCase64(to)];
        }
        if (moved == 0) return;
        auto count = interest_.find(Vexmoor::String::HashNoCase64(from));
        // The old count is lowered directly, for all moved records at once; going through
        // ReleaseUri could delete a resource.
        if (count != interest_.end() && (count->second -= moved) <= 0) interest_.erase(count);
    }
    RequestFlush();
}

void ActiveProcessTable::PruneEndedProcesses() {
    Lock view(*this, Lock::kWrite);
    // Ended ids are collected first, because erasing inside the loop over the map would invalidate
    // its iterator.
    std::vector<int32_t> ended;
    for (const auto& [pid, record] : records_)
        if (!Vexmoor::System::ProcessExists(pid)) ended.push_back(pid);
    // A record leaves the map before its URIs are released: deleting a resource may come back
    // into the table on this thread.
    for (int32_t pid : ended) {
        auto found = records_.find(pid);
        // Releasing an earlier record's URIs may already have removed this one.
        if (found == records_.end()) continue;
        const std::vector<std::string> uris = std::move(found->second.uris);
        records_.erase(found);
        for (const std::string& uri : uris) ReleaseUri(uri);
    }
}

void ActiveProcessTable::RemoveByToken(const ClientTokenBytes& token) {
    Lock view(*this, Lock::kWrite);
    for (;;) {
        // Each pass searches again from the start, since the releases of the pass before may have
        // changed the map.
        auto found = records_.begin();
        while (found != records_.end() && std::memcmp(found->second.token, token, sizeof token) != 0) ++found;
        if (found == records_.end()) return;
        const std::vector<std::string> uris = std::move(found->second.uris);
        records_.erase(found);
        for (const std::string& uri : uris) ReleaseUri(uri);
    }
}

bool ActiveProcessTable::HasLiveClient() {
    Lock view(*this, Lock::kRead);
    for (const auto& [pid, record] : records_)
        if (!record.ignored) return true;
    return false;
}

// The view is not read; asking for it makes the caller hold the lock, which is not taken here. An
// id without a record is passed over.
void ActiveProcessTable::MarkIgnored(Lock& view, int32_t processId) {
    (void)view;
    auto found = records_.find(processId);
    if (found != records_.end()) found->second.ignored = true;
}

bool ActiveProcessTable::IsTokenValid(const ClientTokenBytes& token) {
    Lock view(*this, Lock::kRead);
    // An all-zero token matches no record, because Register stores only tokens from
    // MakeClientToken.
    for (const auto& [pid, record] : records_)
        if (std::memcmp(record.token, token, sizeof token) == 0) return Vexmoor::System::ProcessExists(pid);
    return false;
}

void ActiveProcessTable::WriteActiveProcesses(Lock& view, Json::Object& object) {
    (void)view;
    Json::Array processes;
    for (const auto& [pid, record] : records_) {
        if (record.uris.empty()) continue;
        Json::Object entry;
        entry["pid"] = Json::Element(pid);
        entry["process_name"] = Json::Element(record.processName);
        Json::Array uris;
        for (const std::string& uri : record.uris) uris.emplace_back(uri);
        entry["uris"] = Json::Element(std::move(uris));
        processes.emplace_back(std::move(entry));
    }
    // Written even when no record has URIs, so that readers find an empty array rather than a
    // missing key.
    object["active_processes"] = Json::Element(std::move(processes));
}

std::vector<ActiveProcessTable::Record> ActiveProcessTable::Records() {
    Lock view(*this, Lock::kRead);
    std::vector<Record> copy;
    for (const auto& [pid, record] : records_) copy.push_back(record);
    return copy;
}

int32_t ActiveProcessTable::InterestCount(const std::string& uri) {
    Lock view(*this, Lock::kRead);
    // Looked up with find, since operator[] would leave a zero entry behind for each URI asked
    // about.
    auto found = interest_.find(Vexmoor::String::HashNoCase64(uri));
    return found == interest_.end() ? 0 : found->second;
}

ActiveProcessTable& GetActiveProcessTable() {
    // Built on the first call, which is also when the effective user is read as the trusted one.
    static ActiveProcessTable table;
    return table;
}

}  // namespace Agent
