// Ogg Vorbis to WAV: a three-minute stereo 44.1 kHz stream (encoded at start-up) decoded by the
// converter, by a bare ov_read loop into one buffer, and by `oggdec -o /dev/null`. Counters:
// "x_loop" and "x_oggdec" are our time as a multiple of each baseline's; the peak resident
// memory of each, measured in a child process of its own, is given in MiB.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Shared/OggConverter/OggConverter.h"
#include "Shared/OggConverter/testdata/OggTestEncoder.h"
#include "SideBySide.h"

extern char** environ;

namespace {

const std::vector<uint8_t>& Stream() {
    static const std::vector<uint8_t> ogg = OggTest::EncodeTone(2, 44100, 44100L * 180);
    return ogg;
}

const std::string& StreamFile() {
    static const std::string path = [] {
        std::string p = "/tmp/ogg_convert_bench_" + std::to_string(getpid()) + ".ogg";
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(Stream().data(), 1, Stream().size(), f);
        std::fclose(f);
        std::atexit([] { std::remove(StreamFile().c_str()); });
        return p;
    }();
    return path;
}

size_t Ours() {
    std::vector<uint8_t> wav;
    DecodeOggVorbisToWav(Stream().data(), uint32_t(Stream().size()), wav);
    return wav.size();
}

size_t BareLoop() {
    const auto& ogg = Stream();
    MemoryOggSource source{ogg.data(), uint32_t(ogg.size()), 0};
    ov_callbacks callbacks{MemoryOggRead, MemoryOggSeek, MemoryOggClose, MemoryOggTell};
    OggVorbis_File file;
    if (ov_open_callbacks(&source, &file, nullptr, 0, callbacks) != 0) return 0;
    std::vector<uint8_t> pcm(size_t(ov_pcm_total(&file, -1)) * 4);
    size_t at = 0;
    int section = 0;
    long n;
    while (at < pcm.size() && (n = ov_read(&file, reinterpret_cast<char*>(pcm.data() + at),
                                           int(pcm.size() - at), 0, 2, 1, &section)) > 0)
        at += size_t(n);
    ov_clear(&file);
    return at;
}

bool OggDec() {
    const char* argv[] = {"oggdec", "-Q", "-o", "/dev/null", StreamFile().c_str(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "oggdec", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Peak resident size in MiB of a child that runs fn once (or of oggdec when fn is null).
template <typename Fn>
double PeakMiB(Fn fn) {
    pid_t pid = fork();
    if (pid == 0) {
        if constexpr (std::is_same_v<Fn, std::nullptr_t>) {
            const char* argv[] = {"oggdec", "-Q", "-o", "/dev/null", StreamFile().c_str(), nullptr};
            execvp("oggdec", const_cast<char**>(argv));
            _exit(127);
        } else {
            fn();
            _exit(0);
        }
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void BM_OggToWav(benchmark::State& state) {
    Stream();
    StreamFile();
    if (!OggDec()) {
        state.SkipWithError("oggdec is not available");
        return;
    }
    const auto loop = BenchSupport::RunSideBySide(state, 1, Ours, BareLoop);
    std::chrono::duration<double> oggdec{};
    for (int i = 0; i < int(state.iterations()); ++i) {
        const auto start = std::chrono::steady_clock::now();
        OggDec();
        oggdec += std::chrono::steady_clock::now() - start;
    }
    state.counters["x_loop"] = loop.Time();
    state.counters["x_oggdec"] = oggdec.count() > 0 ? loop.ours / oggdec.count() : 0;
    state.counters["ours_MiB"] = PeakMiB([] { Ours(); });
    state.counters["loop_MiB"] = PeakMiB([] { BareLoop(); });
    state.counters["oggdec_MiB"] = PeakMiB(nullptr);
    state.counters["wav_MiB"] = double(Ours()) / (1 << 20);
}
BENCHMARK(BM_OggToWav)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
