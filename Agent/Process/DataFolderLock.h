// One Agent per data folder: each normal Agent holds an exclusive lock on "Agent.lock" in the
// folder of its agent.db for as long as it runs. Two Agents that start at once on one folder
// would each load the products, serve them apart and overwrite each other's agent.db at their
// stops; the lock, taken before the file is read, lets exactly one of them go on.
#pragma once

#include <string>

namespace Agent {

enum class DataFolderLockResult {
    kTaken,        // this process holds the lock now
    kHeld,         // another process holds it
    kUnavailable,  // the lock file cannot be opened (the folder is missing or read-only)
};

// Tries once, without waiting, to lock "Agent.lock" in `folder` (a trailing separator is
// optional); errno tells why when it is unavailable. A descriptor taken stays open, closed on exec so that no
// started game keeps it.
DataFolderLockResult TakeDataFolderLock(const std::string& folder);
// Lets go of the lock (before a restart starts the next Agent); harmless when none is held.
void ReleaseDataFolderLock();
// The folder a database path lies in: the Agent's root folder for an empty path.
std::string DataFolderOf(const std::string& databasePath);

}  // namespace Agent
