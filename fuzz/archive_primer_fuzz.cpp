// Primers come with the installer's data: reading one must take any bytes, never read outside
// them, and hand the writer only ranges whose digests matched, each inside the primer's data.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Agent/Streaming/ArchivePrimer.h"
#include "System/Hash/MD5.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Vexmoor::Pakvane::ArchivePrimer primer;
    if (!primer.Parse(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    primer.WriteEntries([size](const uint8_t* bytes, uint64_t, uint32_t length) {
        if (length > size) __builtin_trap();
        uint8_t digest[16];
        MD5Digest(bytes, length, digest);  // touches every byte handed over
        return digest[0] != 0xFF;          // some writes fail, as a full disk would
    });
    return 0;
}
