// Whether a named file of the open archives has its data on disk, for callers that choose among
// several archives before they open anything.
#pragma once

#include <cstdint>

namespace Vexmoor::Pakvane {

// While streaming storage runs: -1 when no open archive holds the name, 0 when its stored range
// (with its chunk MD5s) is not wholly present, 1 when it is. Otherwise 1.
int SFileIsNamedFileLocal(const char* name);

// The handles of the open archives in the library's slot order, at most `capacity` of them; the
// answer is the number of open archives (at most 256).
uint32_t SFileEnumerateOpenArchives(uint64_t* handles, uint32_t capacity);

}  // namespace Vexmoor::Pakvane
