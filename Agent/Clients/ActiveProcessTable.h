// The authorised client processes of the Agent: each with the 16-byte token it sends with its
// requests and the URIs of the resources it asked for. A resource that no live client wants any
// more is deleted; the Agent stays up only while some client that is not ignored is alive.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Shared/Json/Json.h"
#include "System/Lock/Mutex.h"

namespace Agent {

// The all-zero token stands for no token.
using ClientTokenBytes = uint8_t[16];
bool IsNullToken(const ClientTokenBytes& token);

// Who is at the other end of a request's connection.
struct ClientConnection {
    // HTTP: the connection's remote address and the Agent's port it reached.
    const sockaddr_in* tcpPeer = nullptr;
    uint16_t localPort = 0;
    // Unix-domain socket: the kernel's peer credentials (SO_PEERCRED).
    bool hasCredentials = false;
    pid_t credentialPid = -1;
    uid_t credentialUid = uid_t(-1);
};

// What the table needs of the resource database.
class ClientResourceIndex {
public:
    virtual ~ClientResourceIndex() = default;
    // True when a resource is registered under the URI.
    virtual bool HasResource(const std::string& uri) = 0;
    // Deletes the URI's resource through its DELETE operation, with no request and no reply.
    virtual void DeleteResource(const std::string& uri) = 0;
    // Asks for agent.db to be written soon (on the main loop).
    virtual void RequestFlush() = 0;
};

class ActiveProcessTable {
public:
    // Every access goes through a view. A write view takes the writer mutex, then the table
    // mutex; both are recursive, so a thread holding a view may open another.
    class Lock {
    public:
        enum Mode { kRead, kWrite };
        Lock(ActiveProcessTable& table, Mode mode);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        ActiveProcessTable& table_;
        Mode mode_;
    };

    struct Record {
        uint8_t token[16] = {};
        int32_t processId = 0;
        std::string processName;
        std::vector<std::string> uris;  // each once, compared without regard to case
        bool ignored = false;
    };

    // The refused names start as the browser names.
    ActiveProcessTable();
    ActiveProcessTable(const ActiveProcessTable&) = delete;
    ActiveProcessTable& operator=(const ActiveProcessTable&) = delete;

    // Null: no resources are known, and flushes fire "database flush event".
    void SetResourceIndex(ClientResourceIndex* index);
    // The user whose processes may be authorised (the Agent's effective user by default).
    void SetTrustedUser(uid_t uid) { trustedUser_ = uid; }
    bool IsTrustedUser(uid_t uid) const;

    // Issues a token to the process at the other end of the connection when it runs as the
    // trusted user (or root) and is not a browser. The given process id is not trusted: without a
    // connection whose owner can be traced nothing is issued.
    bool Authorize(const ClientConnection* connection, ClientTokenBytes& tokenOut, int32_t processId);
    // Records the process under a new random token, replacing an earlier record of that id: the
    // same program keeps its URIs; for another program they are released.
    void Register(Lock& view, const char* processName, ClientTokenBytes& tokenOut, int32_t processId);
    // Adds the URI to every record that holds the token (once per record).
    void AddUri(const ClientTokenBytes& token, const std::string& uri);
    // One interest in the URI less; at none its resource is deleted (under a write view, which
    // the caller usually holds already).
    void ReleaseUri(const std::string& uri);
    // Every record that watches `from` watches `to` in its place (a resource that moved); no
    // resource is deleted on the way.
    void MoveUri(const std::string& from, const std::string& to);
    // Drops the records of ended processes, releasing their URIs.
    void PruneEndedProcesses();
    void RemoveByToken(const ClientTokenBytes& token);
    // True when some record is not ignored (processes are not checked; prune first).
    bool HasLiveClient();
    void MarkIgnored(Lock& view, int32_t processId);
    // True when the first record holding the token belongs to a process that still exists.
    bool IsTokenValid(const ClientTokenBytes& token);
    // "active_processes": [{"pid", "process_name", "uris"}] for records with URIs, by pid.
    void WriteActiveProcesses(Lock& view, Json::Object& object);

    // Copies for diagnostics and tests.
    std::vector<Record> Records();
    int32_t InterestCount(const std::string& uri);

private:
    void RequestFlush();
    bool IsRefusedName(const char* name) const;

    Vexmoor::Lock::RecursiveMutex tableMutex_;
    Vexmoor::Lock::RecursiveMutex writerMutex_;
    std::map<int32_t, Record> records_;
    std::map<uint64_t, int32_t> interest_;
    std::vector<uint32_t> refusedNames_;
    ClientResourceIndex* index_ = nullptr;
    uid_t trustedUser_;
};

// The Agent's table.
ActiveProcessTable& GetActiveProcessTable();

// 16 bytes from the operating system's random source, never all zero.
void MakeClientToken(ClientTokenBytes& token);

}  // namespace Agent
