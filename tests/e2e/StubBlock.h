// The shipped stub's hand-over block under a test's folder root. The last live user removes it; a
// game that a test kills or crashes leaves it behind, and under a root of the test's own no later
// run takes it up again, so the test removes it with its root.
#pragma once

#include <sys/mman.h>

#include <string>

#include "GameStub/testdata/BlockNameUnderRoot.h"

namespace EndToEnd {

// The block's name under `root`, as the stub and the game make it.
inline std::string StubBlockNameUnder(const std::string& root) {
    return "/" + GameStub::Testing::BlockNameUnderRoot(root);
}

inline void RemoveStubBlockUnder(const std::string& root) {
    shm_unlink(StubBlockNameUnder(root).c_str());
}

}  // namespace EndToEnd
