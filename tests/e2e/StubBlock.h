// The shipped stub's hand-over block under a test's folder root. The last live user removes it; a
// game that a test kills or crashes leaves it behind, and under a root of the test's own no later
// run takes it up again, so the test removes it with its root.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "GameStub/Launch/IpcBlock.h"

namespace EndToEnd {

// The block's name under `root`, as the stub and the game make it: the FNV-1a digest of the root
// (trailing slashes cut) in 16 hexadecimal digits after a '-'. (The test programs that use this do
// not all link the file library that makes it for the stub.)
inline std::string StubBlockNameUnder(std::string root) {
    while (!root.empty() && root.back() == '/') root.pop_back();
    std::string name = "/" + std::string(GameStub::kBlockName) + "." + std::to_string(geteuid());
    if (root.empty()) return name;
    unsigned long long hash = 14695981039346656037ull;
    for (const unsigned char c : root) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char digest[24];
    std::snprintf(digest, sizeof digest, "-%016llx", hash);
    return name + digest;
}

inline void RemoveStubBlockUnder(const std::string& root) {
    shm_unlink(StubBlockNameUnder(root).c_str());
}

}  // namespace EndToEnd
