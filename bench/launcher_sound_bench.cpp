// The launcher's interface sounds. BM_FirstWavStart: the first start of an Ogg-backed ".wav" name
// (decode to a WAV image and queue it on a held in-memory output) against `oggdec` of the same
// file. BM_MediaStreamDecode: the media stream decoding a 60 s Vorbis and Theora file (audio by
// halves, video frames following the audio) against `ffmpeg -i f.ogv -f null -` of the same file.
// Counter "x_baseline": our time as a multiple of the baseline's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Launcher/Sound/MediaStream.h"
#include "Launcher/Sound/Sound.h"
#include "Platform/Carbon/MemoryDevice.h"
#include "Shared/OggConverter/testdata/OggTestEncoder.h"

namespace {

namespace fs = std::filesystem;
namespace Carbon = Vexmoor::Platform::Carbon;

const fs::path& Folder() {
    static const fs::path folder = [] {
        fs::path f = fs::temp_directory_path() / ("launcher_sound_bench_" + std::to_string(getpid()));
        fs::create_directories(f);
        std::atexit([] { fs::remove_all(Folder()); });
        return f;
    }();
    return folder;
}

// Five seconds of stereo 44.1 kHz, a long interface sound.
const fs::path& HoverOgg() {
    static const fs::path path = [] {
        const auto ogg = OggTest::EncodeTone(2, 44100, 44100 * 5);
        fs::path p = Folder() / "Hover.ogg";
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(ogg.data(), 1, ogg.size(), f);
        std::fclose(f);
        return p;
    }();
    return path;
}

const fs::path& MovieOgv() {
    static const fs::path path = [] {
        fs::path p = Folder() / "movie.ogv";
        const std::string command =
            "ffmpeg -loglevel error -y -f lavfi -i 'testsrc=size=320x240:rate=15' -f lavfi -i "
            "'sine=frequency=440:sample_rate=44100:duration=60' -t 60 -c:v libtheora -c:a libvorbis '" +
            p.string() + "' </dev/null";
        if (std::system(command.c_str()) != 0) return fs::path();
        return p;
    }();
    return path;
}

double Seconds(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_FirstWavStart(benchmark::State& state) {
    auto device = std::make_shared<Carbon::MemoryDevice>();
    device->SetSpeed(0);
    Carbon::SetOutputDevicesForTesting({device});
    const std::string name = (HoverOgg().parent_path() / "Hover.wav").string();
    const std::string oggdec = "oggdec -Q -o /dev/null '" + HoverOgg().string() + "'";
    double ours = 0, baseline = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!Sound::PlayOnce(name, 100)) state.SkipWithError("the sound did not start");
        ours += Seconds(start);
        start = std::chrono::steady_clock::now();
        if (std::system(oggdec.c_str()) != 0) state.SkipWithError("oggdec is not available");
        baseline += Seconds(start);
        state.PauseTiming();
        Sound::Shutdown();  // the next start is a first one again
        state.ResumeTiming();
    }
    state.counters["x_baseline"] = baseline > 0 ? ours / baseline : 0;
    Carbon::ClearOutputDevicesForTesting();
}
BENCHMARK(BM_FirstWavStart)->Unit(benchmark::kMillisecond)->Iterations(5);

size_t DecodeMovie(const std::string& path) {
    std::unique_ptr<OGGMediaStream> stream(OGGMediaStream::Create(path));
    if (!stream || !stream->HasAudio()) return 0;
    const size_t half = size_t(stream->SampleRate()) * stream->Channels() * 2;
    std::vector<uint8_t> buffer(half);
    uint64_t decoded = 0;
    for (;;) {
        stream->DecodeAudio(half, decoded);
        const size_t real = std::min(stream->LastDecode(), half);
        stream->TakePcm(buffer.data(), half);
        decoded += real;
        if (real < half) break;
    }
    return size_t(decoded);
}

void BM_MediaStreamDecode(benchmark::State& state) {
    if (MovieOgv().empty()) {
        state.SkipWithError("ffmpeg could not make the file");
        return;
    }
    const std::string ffmpeg = "ffmpeg -loglevel error -i '" + MovieOgv().string() + "' -f null - </dev/null";
    double ours = 0, baseline = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (DecodeMovie(MovieOgv().string()) == 0) state.SkipWithError("no audio decoded");
        ours += Seconds(start);
        start = std::chrono::steady_clock::now();
        if (std::system(ffmpeg.c_str()) != 0) state.SkipWithError("ffmpeg failed");
        baseline += Seconds(start);
    }
    state.counters["x_baseline"] = baseline > 0 ? ours / baseline : 0;
}
BENCHMARK(BM_MediaStreamDecode)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
