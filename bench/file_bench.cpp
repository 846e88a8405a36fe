// A 4 KiB positioned read through the file-operation stack (the POSIX layer
// below the dispatcher) against a raw pread of the same bytes on the same
// descriptor. The "x_pread" counter is stack time / raw pread time, measured
// in alternating rounds so both see the same page cache and machine load.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Packages/Streaming/StreamingLayer.h"
#include "System/File/File.h"

namespace {

// Measures small reads over one 1 MiB temporary file that the benchmarks share. Shared builds the
// file on first use and keeps a read handle open until the process exits. StackRound and RawRound
// walk identical offsets, one through ReadAt and the other through pread, and the two paired
// benchmarks add up their times to form a ratio. The last two benchmarks run each path alone under
// the library's own timer.
constexpr std::uint32_t kReadSize = 4096;
constexpr std::int64_t kFileSize = 1 << 20;
// 1048576 / 4096 gives 256 slots. Slot 255 starts at 1044480 and ends exactly at the end of the
// file, so no offset used here asks for bytes past it.
constexpr std::int64_t kSlots = kFileSize / kReadSize;

struct Fixture {
    std::string dir;
    std::string path;
    Vexmoor::File::Handle* handle = nullptr;

    Fixture() {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer and not a
        // literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "vexmoor-file-bench-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
        path = dir + "/data";
        std::vector<char> bytes(kFileSize, 'b');
        Vexmoor::File::Handle* out = nullptr;
        Vexmoor::File::Open(path.c_str(), Vexmoor::File::ModeWriteCreate, &out);
        Vexmoor::File::WriteBytesAt(out, bytes.data(), 0, static_cast<std::uint32_t>(bytes.size()));
        // The writer is closed before the file is opened again for reading, so the long-lived
        // handle sees the finished file.
        Vexmoor::File::Close(out);
        Vexmoor::File::Open(path.c_str(), Vexmoor::File::ModeReadExisting, &handle);
    }
    ~Fixture() {
        Vexmoor::File::Close(handle);
        // With an error code, a failed removal is reported there and not thrown out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

double StackRound(Vexmoor::File::Handle* handle, char* buffer, int reads) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < reads; ++i) {
        // Passed by address, so it is set again for each read and no earlier result carries over
        // as the next request size.
        std::uint32_t count = kReadSize;
        Vexmoor::File::ReadAt(handle, buffer, (i % kSlots) * kReadSize, &count);
        benchmark::DoNotOptimize(count);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double RawRound(int fd, char* buffer, int reads) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < reads; ++i) {
        // The offset must stay the same expression as in StackRound, or the two sides would no
        // longer read the same pages.
        ssize_t got = ::pread(fd, buffer, kReadSize, (i % kSlots) * kReadSize);
        benchmark::DoNotOptimize(got);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_StackReadAt4K(benchmark::State& state) {
    Fixture& f = Shared();
    std::vector<char> buffer(kReadSize);
    double stack = 0, raw = 0;
    for (auto _ : state) {
        // Each round starts again at slot 0, so 64 reads cover only the first 256 KiB of the file.
        stack += StackRound(f.handle, buffer.data(), 64);
        raw += RawRound(f.handle->descriptor, buffer.data(), 64);
    }
    // The factor 2 counts both sides: 64 * 4096 * 2 is 512 KiB an iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 64 * kReadSize * 2);
    state.counters["x_pread"] = raw > 0 ? stack / raw : 0;
}
BENCHMARK(BM_StackReadAt4K);

// The read every game read takes: the streaming layer installed (for a
// manifest of another file, whose server is never asked), the file read not
// streamed. Goal: x_pread 1.05 at most.
void BM_StackReadAt4KStreamingInstalled(benchmark::State& state) {
    Fixture& f = Shared();
    // Placed under the fixture's directory, so its destructor removes this too.
    const std::string folder = f.dir + "/streamed";
    std::filesystem::create_directories(folder);
    // The temporary stream is closed at the end of this statement, so the manifest is complete
    // before the layer is given its path.
    std::ofstream(folder + "/other.mfil") << "server=mirror\r\n\tlocation=http://127.0.0.1:9/\r\n"
                                             "file=other.bin\r\n\tname=other.bin\r\n\tsize=4096\r\n";
    if (!Vexmoor::Streaming::InitializeStreaming((folder + "/other.mfil").c_str(), folder.c_str(), nullptr,
                                                 nullptr)) {
        state.SkipWithError("the streaming layer did not start");
        return;
    }
    // Opened with the layer in place, as a game opens its files.
    Vexmoor::File::Handle* handle = nullptr;
    if (!Vexmoor::File::Open(f.path.c_str(), Vexmoor::File::ModeReadExisting, &handle)) {
        // The layer is process-wide state that later benchmarks would run under, so this early
        // return has to take it down as well.
        Vexmoor::Streaming::ShutdownStreaming();
        state.SkipWithError("the file did not open");
        return;
    }
    std::vector<char> buffer(kReadSize);
    double stack = 0, raw = 0;
    for (auto _ : state) {
        stack += StackRound(handle, buffer.data(), 64);
        // The raw side borrows the fixture's descriptor, which is open on the same file as the new
        // handle.
        raw += RawRound(f.handle->descriptor, buffer.data(), 64);
    }
    // The handle was opened under the layer, so it is closed while the layer is still there.
    Vexmoor::File::Close(handle);
    Vexmoor::Streaming::ShutdownStreaming();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 64 * kReadSize * 2);
    state.counters["x_pread"] = raw > 0 ? stack / raw : 0;
}
BENCHMARK(BM_StackReadAt4KStreamingInstalled);

void BM_RawPread4K(benchmark::State& state) {
    Fixture& f = Shared();
    std::vector<char> buffer(kReadSize);
    std::int64_t i = 0;
    for (auto _ : state) {
        // The counter runs on across iterations, so this loop cycles through all 256 slots, unlike
        // the paired rounds.
        ssize_t got = ::pread(f.handle->descriptor, buffer.data(), kReadSize, (i++ % kSlots) * kReadSize);
        benchmark::DoNotOptimize(got);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kReadSize);
}
BENCHMARK(BM_RawPread4K);

void BM_StackOnly4K(benchmark::State& state) {
    Fixture& f = Shared();
    std::vector<char> buffer(kReadSize);
    std::int64_t i = 0;
    for (auto _ : state) {
        std::uint32_t count = kReadSize;
        // Same walk as BM_RawPread4K, so the two reported times can be set side by side.
        Vexmoor::File::ReadAt(f.handle, buffer.data(), (i++ % kSlots) * kReadSize, &count);
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kReadSize);
}
BENCHMARK(BM_StackOnly4K);

}  // namespace
