// Fuzzes the partial-file meta readers: the input becomes a ".meta" file
// beside a small data file, and the tail of a "ptv3" data file; both are
// opened and queried. The open loop's waits run on a fake clock.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "FuzzScratch.h"
#include "Packages/Streaming/PartialFile.h"
#include "System/File/FileError.h"
#include "System/Time/Clock.h"

namespace {

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Vexmoor::Storage;
    static Vexmoor::Time::FakeClock clock;
    static Vexmoor::Time::ScopedClockSource scoped(clock);
    const std::string& dir = Fuzz::Scratch("vexmoor-meta-fuzz");
    if (size > (1u << 16) || size < 1 || dir.empty()) return 0;
    SetDefaultChunkSize(16);
    const std::uint64_t fileSize = data[0];

    const std::string split = dir + "/split.bin";
    WriteFile(split, data, static_cast<size_t>(fileSize < size ? fileSize : size));
    WriteFile(split + ".meta", data + 1, size - 1);
    {
        DiskStack stack;
        std::unique_ptr<SplitPartialFile> file(
            OpenSplitPartialFile(stack.cell(), split.c_str(), fileSize, 1, nullptr));
        if (file) {
            uint8_t buffer[256];
            file->Read(buffer, 0, static_cast<std::uint32_t>(fileSize));
            file->GetLocalAmount(0, fileSize);
        }
    }

    const std::string whole = dir + "/whole.bin";
    WriteFile(whole, data + 1, size - 1);
    {
        std::unique_ptr<PartialFile> file(OpenPartialFile(whole.c_str(), fileSize, 1, nullptr));
        if (file) {
            Run run;
            file->FindMissingRun(0, fileSize, &run);
            file->GetLocalBytes();
        }
        Trailer trailer;
        ReadTrailerOfPath(whole.c_str(), &trailer);
    }
    Vexmoor::File::SetErrorChain(nullptr);
    return 0;
}
