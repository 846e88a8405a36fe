// Arbitrary bytes loaded as a chunk MD5 list from a folder archive: the loader must end every
// input with a status, allocate nothing beyond the file's size and read only inside its body.
#include <cstddef>
#include <cstdint>
#include <fstream>

#include "Agent/AgentInstaller/Source/Jobs/InterleavedMD5List.h"
#include "FuzzScratch.h"
#include "Packages/Pakvane/SFile.h"

using namespace Vexmoor::Pakvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& folder = Fuzz::Scratch("md5_list_fuzz");
    if (folder.empty()) return 0;
    {
        std::ofstream out(folder + "/Data-md5.lst", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    uint64_t archive = 0;
    if (!SFileOpenDirectoryArchive(folder.c_str(), 100, 0, &archive)) return 0;
    const InstallerStatus status = LoadMD5List(archive, "Data-md5.lst");
    if (status.Severity() != kSeverityOk && status.Severity() != kSeverityError) __builtin_trap();
    // Every digest a lookup hands out must lie inside the loaded body.
    for (uint32_t key = 0; key < 64; ++key) {
        const MD5ListEntry entry = GetMD5List(key);
        if ((entry.count == 0) != (GetMD5ListSize(key) == 0)) __builtin_trap();
        for (uint32_t i = 0; i < entry.count * 16; ++i) (void)*(volatile const uint8_t*)(entry.digests + i);
    }
    ClearMD5List();
    SFileCloseArchive(archive);
    return 0;
}
