// Fuzzes reading a game file that is the one entry of a zip container, with the container's bytes
// arbitrary inside a disk file: the open either fails and leaves the file closed, or succeeds and
// reads at most the room given, with an entry of any case of the name accepted.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Core/Runtime/File/CFile.h"
#include "FuzzScratch.h"
#include "Packages/Pakvane/PakvaneSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = Fuzz::Scratch("core_zip_container_fuzz");
    if (folder.empty()) return 0;
    static const bool once = [] {
        Vexmoor::Pakvane::SFileSetRepairDisabled(true);
        return true;
    }();
    (void)once;
    const std::string container = folder + "/entry.dat.zip";
    FILE* out = std::fopen(container.c_str(), "wb");
    if (!out) return 0;
    if (size) std::fwrite(data, 1, size, out);
    std::fclose(out);

    CFile file;
    uint32_t flags = kFileZip | kFileDiskOnly | kFileOnDiskToo;
    const std::string path = folder + "/Entry.DAT";
    const ResultCode opened = file.Open(CPath(path.c_str()).View(), &flags, nullptr);
    if (opened != e_success) {
        if (file.IsOpen()) std::abort();
        return 0;
    }
    std::vector<uint8_t> buffer(1 << 16);
    for (int round = 0; round < 64; ++round) {
        uint64_t count = buffer.size();
        const ResultCode read = file.Read(buffer.data(), &count);
        if (count > buffer.size()) std::abort();
        if (read != e_success || count < buffer.size()) break;
    }
    uint64_t count = 1;
    if (file.Write("x", &count) != e_fileAccessDenied || count != 0) std::abort();
    file.Close();
    if (file.IsOpen()) std::abort();
    return 0;
}
