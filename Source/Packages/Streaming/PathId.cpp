#include "Packages/Streaming/PathId.h"

#include "System/Streaming/Streaming.h"

namespace Vexmoor::Streaming {

// The core keeps the numbers, so that its by-path calls and the streaming
// layer know a file by the same identifier.
std::string CanonicalPath(const char* path) {
    return CanonicalStoragePath(path);
}

std::uint32_t GetPathId(const char* path) {
    return GetPathIdentifier(path);
}

void ClearPathIds() {
    ClearPathIdentifiers();
}

}  // namespace Vexmoor::Streaming
