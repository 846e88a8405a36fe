// agent.db: the persistent resources of the resource database as one JSON text. A save never
// leaves the file half written: the text goes to "<path>.new" and is synced before the old
// file steps aside to "<path>.old" and the new one takes its name.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Agent/Resources/Resource.h"

namespace Agent {

// The largest agent.db the Agent reads: a file of many products stays far below it, and a larger
// one is kept aside unread, like a damaged one, rather than parsed into gigabytes of memory.
inline constexpr uint64_t kMaxDatabaseBytes = 16u << 20;

// Sets the file's path and flags, then loads it. An empty path means "agent.db" in the Agent's
// root folder. Without file use nothing is read and a save only logs its text.
void OpenDatabaseFile(const std::string& path, bool saveEnabled, bool useFile, bool loadEnabled);
// Writes every resource whose key is persistent (nothing when saving is off) and returns once a
// save that began after the call has ended. Saves asked for while one runs fold into one next
// save, so a burst of changes costs two saves at most, never a queue of them.
void SaveDatabaseFile();
// Fills the database from the file (nothing when loading or file use is off).
void LoadDatabaseFile();
const std::string& GetDatabaseFilePath();
// Why the file cannot be written now, or empty. Found at open and by every save; while it says
// something, clients' changes are refused (SetChangeRefusal), and the first save that lands ends it.
std::string GetDatabaseWriteProblem();
// Neither reads nor writes the file from now on (an Agent that finds itself already running).
void DisableDatabaseFile();

// Takes up the tasks agent.db held, each only while a client process that asked for it still
// runs; the others leave the tree. Called once, after /agent exists.
void RestartPendingTasks();
// Stops every task, marking the unfinished ones to be saved for a restart; with the flag the
// self-update of /agent is cancelled too.
void StopAllTasks(bool includingSelfUpdate);
// The database's part of the Agent's stop: tasks stopped, exclusive work drained, a last save
// (when the Agent served), every resource unregistered.
void ShutdownDatabase(bool save);

// The text a save writes, built from the database's entries.
std::string SerializeDatabase();
// Registers the resources a text holds; false when it does not parse as a JSON object. Each
// record it drops is logged with its name and why; `dropped` (when given) counts them.
bool LoadDatabaseText(const std::string& text, int* dropped = nullptr);

// Makes resources of a type name that the records of agent.db may hold; the name is the one
// the class's GetTypeName returns. The built-in composites are always known; /agent registers
// itself like the others.
using ResourceFactory = std::function<UriNode*(const UriKey& key)>;
void RegisterResourceType(const std::string& typeName, ResourceFactory factory);

// The key "/agent" under which the Agent's root resource is registered.
UriKey AgentRootKey();

// What the file asks of the /agent resource, which stands above it: found by a cast of the node
// at AgentRootKey() (or of a loaded node).
class LoadedAgentRoot {
public:
    // The running Agent's version and type, which replace the saved ones after a load.
    virtual void SetVersion(const std::string& version) = 0;
    virtual void SetType(const std::string& type) = 0;
    // Whether a saved client process still wants the task at the URI (registering it again).
    virtual bool HasInterestedClient(const std::string& uri) = 0;
    // The clients that want the resource at `from` want it at `to` now (a task that moved).
    virtual void MoveClientInterest(const std::string& from, const std::string& to) = 0;
    virtual void CancelSelfUpdate() = 0;

protected:
    ~LoadedAgentRoot() = default;
};

}  // namespace Agent
