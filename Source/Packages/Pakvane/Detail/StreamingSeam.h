// What the archive library asks of streaming storage: whether a host file
// is bound to a streaming storage entry, and whether ranges are local (until
// streaming storage answers that, every range is; tests may install a
// locality hook).
#pragma once

#include <cstdint>

namespace Vexmoor::Pakvane {
struct FileObject;
}

namespace Vexmoor::Pakvane::Detail {

// True when the file is served by streaming storage.
bool IsStreamedFile(const FileObject* hostFile);
// True when [position, position + length) of the host file is on disk.
bool IsRangeLocal(const FileObject* hostFile, uint64_t position, uint64_t length);

using RangeLocalHook = bool (*)(const FileObject* hostFile, uint64_t position, uint64_t length);
// Replaces the locality answer (null restores "always local").
void SetRangeLocalHook(RangeLocalHook hook);

}  // namespace Vexmoor::Pakvane::Detail
