// Paths the installer deletes when it shuts down: stale bootstrap folders and
// the last run's temporary data, each folder queued after its contents. One
// process-wide queue, used from the installer's thread.
#pragma once

#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"

// Appends the path (either separator) to the queue; always ok.
InstallerStatus DeleteAtShutdown(const std::string& path);
// Deletes the queued files (and links, as links) in order, then removes the queued folders that
// are empty by then; other paths are dropped. Empties the queue.
void DeleteQueuedPaths();
// A copy of the queue (tests, logs).
std::vector<std::string> GetQueuedPaths();
