#include "Packages/Pakvane/SFileNamedLocality.h"

#include <algorithm>
#include <cstdint>

#include "Packages/Pakvane/SFile.h"
#include "System/Streaming/Streaming.h"

namespace Vexmoor::Pakvane {

int SFileIsNamedFileLocal(const char* name) {
    if (!Streaming::IsRegistryReady()) return 1;
    int64_t local = 0, total = 0;
    if (!name || !SFileGetLocalAmount(name, &local, &total)) return -1;
    return local >= total ? 1 : 0;
}

uint32_t SFileEnumerateOpenArchives(uint64_t* handles, uint32_t capacity) {
    uint64_t all[256];
    const uint32_t n = std::min<uint32_t>(SFileListArchiveHandles(all, 256), 256);
    std::sort(all, all + n, [](uint64_t x, uint64_t y) { return (x & 0xFF) < (y & 0xFF); });
    for (uint32_t i = 0; handles && i < n && i < capacity; ++i) handles[i] = all[i];
    return n;
}

}  // namespace Vexmoor::Pakvane
