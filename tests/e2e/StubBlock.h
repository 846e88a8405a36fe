// The shipped stub's hand-over block under a test's folder root. The last live user removes it; a
// game that a test kills or crashes leaves it behind, and under a root of the test's own no later
// run takes it up again, so the test removes it with its root.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "GameStub/Launch/IpcBlock.h"
#include "System/File/File.h"

namespace EndToEnd {

// The block's name under `root`, as the stub and the game make it.
inline std::string StubBlockNameUnder(const std::string& root) {
    const std::string previous = Vexmoor::File::GetFolderRoot();
    Vexmoor::File::SetFolderRoot(root.c_str());
    const std::string name = "/" + Vexmoor::File::ScopedToFolderRoot(std::string(GameStub::kBlockName) + "." +
                                                                     std::to_string(geteuid()));
    Vexmoor::File::SetFolderRoot(previous.c_str());
    return name;
}

inline void RemoveStubBlockUnder(const std::string& root) {
    shm_unlink(StubBlockNameUnder(root).c_str());
}

}  // namespace EndToEnd
