// A 1024 x 1024 ARGB8888 texture rewritten through the layer's lock, unlock and commit, against
// glTexSubImage2D of the same bytes issued directly on the worker, on one llvmpipe context in
// one run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "GameStub/GL/GLDevice.h"
#include "GameStub/GL/GLSurface.h"
#include "GameStub/GL/GLTextureManager.h"
#include "GameStub/GLCommands/GLTestBench.h"
#include "Platform/CGL/CGLContext.h"
#include "bench/SideBySide.h"

namespace {

constexpr int kSide = 1024;
// The multiplication is done in int and gives 4,194,304, well within its range, before the
// conversion to uint32_t.
constexpr uint32_t kBytes = kSide * kSide * 4;
constexpr unsigned int kTexture2D = 0x0DE1;

// The baseline's upload: glTexSubImage2D of the whole level straight through the context.
class SubImage : public GLBaseCommand {
public:
    explicit SubImage(GLCommandRegistry& r) : GLBaseCommand(r, "benchSubImage", false, false) {}
    // The pixels are reached through the memory member and not carried as command bytes, so there
    // is nothing to print or size.
    uint32_t PrintQueued(uint8_t*) override { return 0; }
    uint32_t PrintRecorded(uint8_t*) override { return 0; }
    uint32_t QueuedSize(uint8_t const*) override { return 0; }
    uint32_t RecordedSize(uint8_t const*) override { return 0; }
    bool ParseText(char*&) override { return true; }
    void Execute() override {
        using Fn =
            void (*)(void*, unsigned int, int, int, int, int, int, unsigned int, unsigned int, void const*);
        // Cell yields a pointer to a slot, and the function read from it takes the renderer ahead
        // of the usual GL arguments.
        reinterpret_cast<Fn> (*CGLGetCurrentContext()->Cell("glTexSubImage2D"))(
            GLCurrentRenderer(), kTexture2D, 0, 0, 0, kSide, kSide, 0x80E1, 0x8367,
            memory);  // BGRA, 8_8_8_8_REV
    }
    // Borrowed, not owned: the buffer must stay alive until the command has executed.
    uint8_t const* memory = nullptr;
};

void BM_LockCommitVsTexSubImage(benchmark::State& state) {
    std::unique_ptr<CGLContextObject> context(CGLCreateSurfacelessContext());
    if (!context) {
        state.SkipWithError("no EGL surfaceless context");
        return;
    }
    GLTestBench bench;
    SubImage subImage(bench.registry);
    bench.MakeCurrent(context.get());
    GLLayerUseWorker(bench.worker);
    {
        auto device = std::make_unique<GLDevice>();
        GLDevice::Current() = device.get();
        std::unique_ptr<uint8_t[]> source(new uint8_t[kBytes]);
        // The cast keeps the low byte: i = 20 gives 260, stored as 4.
        for (uint32_t i = 0; i < kBytes; ++i) source[i] = static_cast<uint8_t>(i * 13);
        subImage.memory = source.get();
        GLTexture* texture = CreateTexture(kTexture2D, kSide, kSide, 1, 1, 1, GLTF_ARGB8888, 0);
        GLTextureManager::Get().MakeResident(texture);
        device->BindTexture(kTexture2D, texture);
        // glTexSubImage2D can only write into a level that already exists, so this commit has to
        // come before the baseline runs.
        CommitTexture(texture);  // the level's storage, once
        bench.Finish();

        GLTextureSurface& surface = texture->Surface(0, 0);
        // The single memcpy relies on locked rows being exactly kSide * 4 bytes apart. Finish is
        // inside both lambdas so that the upload itself is timed, not just its queuing.
        auto ours = [&] {
            std::memcpy(LockSurface(surface, kGLWriteOnly, nullptr), source.get(), kBytes);
            UnlockSurface(surface);
            CommitTexture(texture);
            bench.Finish();
        };
        // The command names only the target, so it writes to whichever texture is bound there; the
        // binding made above must stay in place.
        auto baseline = [&] {
            bench.Issue(subImage, {});
            bench.Finish();
        };
        auto const seconds = BenchSupport::RunSideBySide(state, 4, ours, baseline);
        state.counters["time_ratio"] = seconds.Time();
        // The texture is unbound before its release, and the current device pointer is cleared
        // before the device dies. The last Finish comes while the context is still current and
        // source still exists.
        device->BindTexture(kTexture2D, nullptr);
        Release(texture);
        GLDevice::Current() = nullptr;
        device.reset();
        bench.Finish();
    }
    GLLayerUseWorker(GLWorker::Global());
    bench.MakeCurrent(nullptr);
}
// Wall time is used because the upload runs on the worker, which the calling thread's processor
// time would leave out.
BENCHMARK(BM_LockCommitVsTexSubImage)->UseRealTime()->Iterations(10);

}  // namespace
