// The destination that repack operations write into (a folder, forks, an
// archive, a streamed archive). The installer state holds the current one;
// this is the part of its interface the state needs.
#pragma once

#include "Agent/AgentInstaller/Source/InstallerStatus.h"

class RepackTarget {
public:
    virtual ~RepackTarget() = default;
    // Finishes the target's writes, closes it and deletes the object.
    virtual InstallerStatus ReleaseTarget() = 0;
};
