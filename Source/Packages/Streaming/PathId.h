// Path identifiers: one 32-bit number per streamed file however its path is
// written (relative or absolute, either separator, "." and ".." segments).
// Letter case is kept, as the file system keeps it.
#pragma once

#include <cstdint>
#include <string>

namespace Vexmoor::Streaming {

// The canonical form of a path: absolute, '/' separators, segments collapsed,
// at most 1023 characters; empty when the path cannot be made absolute.
std::string CanonicalPath(const char* path);
// The identifier of the path's canonical form (numbers start at 1); 0 for a
// null or empty path.
std::uint32_t GetPathId(const char* path);
// Forgets every identifier (numbering starts again at 1).
void ClearPathIds();

}  // namespace Vexmoor::Streaming
