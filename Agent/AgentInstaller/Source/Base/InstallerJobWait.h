// The executor's waits on the installer's background jobs. The job controller
// installs its own wait and stop here; until one is installed there are no
// jobs, so the wait returns ok at once.
#pragma once

#include <functional>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"

struct InstallerJobHooks {
    // Waits for the running jobs (with the flag: until the longest queue is at its low-water mark)
    // and returns the worst status they reported.
    std::function<InstallerStatus(bool lowWater)> wait;
    // Stops the jobs and empties their status queue.
    std::function<void()> stop;
};

InstallerStatus WaitForInstallerJobs(bool lowWater = false);
void StopInstallerJobs();
// Empty hooks go back to the no-jobs behaviour.
void SetInstallerJobHooks(InstallerJobHooks hooks);
