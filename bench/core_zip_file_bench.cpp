// A 64 MiB entry of a zip container on disk written and read back through the Core's CFile
// (minizip over the archive library's file calls) against minizip writing and reading the same
// bytes on a plain file with its own stdio calls, in alternating rounds of the same run. The
// printed ratio is CFile time / plain minizip time.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <unzip.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Core/Runtime/File/CFile.h"
#include "SideBySide.h"

namespace {

constexpr size_t kSize = size_t(64) << 20;

struct Fixture {
    std::string dir;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> back;

    Fixture() : bytes(kSize), back(kSize) {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexmoor-zip-bench-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        // Text-like bytes: they deflate, but not to nothing.
        uint32_t x = 7;
        for (size_t i = 0; i < kSize; ++i) {
            x = x * 1103515245u + 12345u;
            bytes[i] = uint8_t('a' + (x >> 24) % 16);
        }
    }
    ~Fixture() { std::filesystem::remove_all(dir); }
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

void ThroughCFile() {
    Fixture& f = TheFixture();
    const std::string path = f.dir + "/core.dat";
    {
        CFile file;
        uint32_t flags = kFileZip | kFileCreate | kFileWrite;
        if (file.Open(CPath(path.c_str()).View(), &flags, nullptr) != e_success) std::abort();
        uint64_t count = kSize;
        if (file.Write(f.bytes.data(), &count) != e_success) std::abort();
    }
    CFile file;
    uint32_t flags = kFileZip | kFileDiskOnly | kFileOnDiskToo;
    if (file.Open(CPath(path.c_str()).View(), &flags, nullptr) != e_success) std::abort();
    uint64_t count = kSize;
    if (file.Read(f.back.data(), &count) != e_success || count != kSize) std::abort();
    benchmark::DoNotOptimize(f.back.data());
}

void PlainMinizip() {
    Fixture& f = TheFixture();
    const std::string path = f.dir + "/plain.dat.zip";
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    zip_fileinfo info{};
    if (!zip || zipOpenNewFileInZip3_64(zip, "plain.dat", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                        Z_DEFAULT_COMPRESSION, 0, MAX_WBITS, 9, Z_DEFAULT_STRATEGY, nullptr,
                                        0, 0) != ZIP_OK)
        std::abort();
    if (zipWriteInFileInZip(zip, f.bytes.data(), unsigned(kSize)) < 0) std::abort();
    zipCloseFileInZip(zip);
    zipClose(zip, nullptr);
    unzFile in = unzOpen64(path.c_str());
    if (!in || unzLocateFile(in, "plain.dat", 2) != UNZ_OK || unzOpenCurrentFile(in) != UNZ_OK) std::abort();
    if (unzReadCurrentFile(in, f.back.data(), unsigned(kSize)) != int(kSize)) std::abort();
    unzCloseCurrentFile(in);
    unzClose(in);
    benchmark::DoNotOptimize(f.back.data());
}

void BM_ZipEntryWriteAndRead(benchmark::State& state) {
    TheFixture();
    const BenchSupport::Seconds s = BenchSupport::RunSideBySide(state, 1, ThroughCFile, PlainMinizip);
    state.counters["x_minizip"] = s.Time();
    std::printf("CFile zip entry / plain minizip time = %.2f\n", s.Time());
}
BENCHMARK(BM_ZipEntryWriteAndRead)->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace
