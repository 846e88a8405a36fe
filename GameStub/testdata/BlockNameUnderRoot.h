// The name of the game's hand-over block under a folder root, as the stub makes it: the block's
// name and the user's id, and under a root the FNV-1a digest of the root (trailing slashes cut) in
// 16 hexadecimal digits after a '-'. For programs that stand beside the stub (the test game, the
// tests that clear a root's block) without linking the file library that makes it for the stub.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

#include "GameStub/Launch/IpcBlock.h"

namespace GameStub::Testing {

inline std::string BlockNameUnderRoot(std::string root) {
    while (!root.empty() && root.back() == '/') root.pop_back();
    const std::string name =
        std::string(kBlockName) + "." + std::to_string(static_cast<unsigned long>(geteuid()));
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

}  // namespace GameStub::Testing
