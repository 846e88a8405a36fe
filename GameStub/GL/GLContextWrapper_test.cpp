/*
 * Checks the order of the commands a GLContextWrapper records, and that they work on real
 * contexts. For the ordering tests, LogCommand stands in for the real commands and appends names
 * to gLog as the worker runs them, while RecordingDevice puts its own steps into the same stream
 * as glComment records, so one list shows both in sequence. Two further tests use MesaDevice,
 * whose steps do nothing: one counts record bytes without running them, the other clears and reads
 * back a pixel. The current context, wrapper and device are process-wide, so they are reset before
 * a test starts.
 */
#include "GameStub/GL/GLContextWrapper.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "GameStub/GLCommands/GLTestBench.h"

namespace {

// What the worker ran, in queue order: each context command by its name, and the recording
// device's steps by the comments it records for them.
std::vector<std::string> gLog;
NSOpenGLContext* gWorkerCurrent = nullptr;  // what "GLContextCurrentContext" answers

// Takes over the name of a real command and logs it instead of doing its work. Sizes still come
// from the real command, because the queue can only be walked if they match what was recorded.
class LogCommand : public GLBaseCommand {
public:
    LogCommand(GLCommandRegistry& r, GLBaseCommand& real)
        : GLBaseCommand(r, real.name, real.synchronous, false), real_(real) {}
    uint32_t PrintQueued(uint8_t* b) override { return real_.QueuedSize(b); }
    uint32_t PrintRecorded(uint8_t* b) override { return real_.RecordedSize(b); }
    uint32_t QueuedSize(uint8_t const* b) override { return real_.QueuedSize(b); }
    uint32_t RecordedSize(uint8_t const* b) override { return real_.RecordedSize(b); }
    bool ParseText(char*&) override { return false; }
    void Execute() override {
        GLWorker* w = GLWorker::Current();
        // A record of no bytes may end the queue: never ask for a next one.
        uint8_t* block = w->ExecutingArguments();
        // The step past the arguments uses the real command's size; a wrong one would make the
        // worker read the next command from the middle of this record.
        w->Advance(real_.QueuedSize(block));
        std::string line = name;
        if (line == "glComment") {
            // The comment's text starts 8 bytes into the arguments.
            line = reinterpret_cast<char const*>(block + 8);
        } else if (line == "GLContextCurrentContext") {
            // Written into the record itself, where MakeCurrent(true) loads it once its wait
            // returns.
            GLStore(block, gWorkerCurrent);
        } else if (line == "GLNSViewUpdate") {
            // The four numbers follow the 8-byte view pointer, at offsets 8, 12, 16 and 20: x, y,
            // width, height.
            for (int i = 0; i < 4; ++i) line += " " + std::to_string(GLLoad<unsigned int>(block + 8 + 4 * i));
        }
        gLog.push_back(line);
    }

private:
    GLBaseCommand& real_;
};

// A device whose steps are only comments in the stream, each ending in the device's name. The
// wrapper keeps a pointer to `record`, so a test may still change the record, such as its vendor
// bit, after construction.
struct RecordingDevice : GLWrapperDevice {
    RecordingDevice(GLTestBench& bench, char const* name, NSOpenGLContext* context)
        : bench(bench), name(name), wrapper(*this, &record, bench.worker) {
        record.context = context;
    }
    void Step(std::string const& what) {
        bench.Issue("glComment", GLRecord().Text((what + " " + name).c_str()));
    }
    void MakeCurrent() override {
        Step("device make current");
        wrapper.MakeCurrent(false);
        // Set after the wrapper's switch: during it, Current() must still name the previous
        // device, or a change of device would look like a new context for the same one and move
        // state.
        Current() = this;
    }
    void EndDeviceQueries() override { Step("end queries"); }
    void FinishDeviceFences() override { Step("finish fences"); }
    void ResetBindings() override { Step("reset bindings"); }
    void ResetVertexArrayState() override { Step("reset vertex array"); }
    void UpdateSystemBuffers() override { Step("system buffers"); }
    void ApplyState() override { Step("apply state"); }
    void ApplyBindings() override { Step("apply bindings"); }
    void SyncVertexArrayState() override { Step("sync vertex arrays"); }
    void* CreateFence(uint32_t flags) override {
        // The number in this line is the flags value, not the fence's index.
        Step("create fence " + std::to_string(flags));
        // The handle is the address of an array element, from which the wait and set steps work
        // out the index again. Two elements are enough because the wrapper creates one fence for
        // each of its two slots.
        return &fences[created++];
    }
    void WaitFence(void* f) override { Step("wait fence " + std::to_string(static_cast<int*>(f) - fences)); }
    void SetFence(void* f) override { Step("set fence " + std::to_string(static_cast<int*>(f) - fences)); }

    GLTestBench& bench;
    std::string name;
    GLContextRecord record;
    GLContextWrapper wrapper;
    int fences[2] = {};
    int created = 0;
};

// The pixel size is fixed and unrelated to the frame in `view`, so a test can tell which of the
// two was used.
struct TestView : GLViewObject {
    int Width() override { return 320; }
    int Height() override { return 200; }
    NSView* View() override { return &view; }
    NSView view;
};

// Makes a context handle out of a plain number. It is compared and stored but not dereferenced,
// since the commands that would use it are replaced by LogCommand.
NSOpenGLContext* Fake(uintptr_t v) {
    return reinterpret_cast<NSOpenGLContext*>(v);
}

class Wrapper : public testing::Test {
protected:
    void SetUp() override {
        // The commands the wrapper can record, plus glComment for the device's steps. ByName runs
        // before the new LogCommand registers itself, so it still finds the real command.
        for (char const* name : {"glComment", "glFinish", "GLContextCurrentContext", "GLContextClearDrawable",
                                 "GLContextMakeCurrent", "NVContextMakeCurrent", "GLContextSetView",
                                 "GLContextUpdate", "GLNSViewUpdate", "GLContextSwap"})
            logs.emplace_back(new LogCommand(bench.registry, *bench.registry.ByName(name)));
        // Devices and wrappers live on a test's stack, so pointers left by an earlier test would
        // dangle here.
        GLContextWrapper::BelievedCurrent() = nullptr;
        GLContextWrapper::CurrentWrapper() = nullptr;
        GLWrapperDevice::Current() = nullptr;
        gLog.clear();
    }
    // Lets the worker finish the queue before taking the log, then leaves it empty, so a call
    // returns just what ran since the last one.
    std::vector<std::string> Run() {
        bench.Finish();
        std::vector<std::string> ran;
        ran.swap(gLog);
        return ran;
    }
    // Declared before `logs` so that it is destroyed after the commands that refer to its
    // registry.
    GLTestBench bench;
    std::vector<std::unique_ptr<LogCommand>> logs;
};

TEST_F(Wrapper, FirstSwitchAgainAndTheVendorStep) {
    RecordingDevice a(bench, "a", Fake(0x10));
    a.MakeCurrent();
    EXPECT_EQ((std::vector<std::string>{"device make current a", "GLContextMakeCurrent"}), Run())
        << "nothing believed current: no finish, no state moved";
    a.wrapper.MakeCurrent(false);
    EXPECT_TRUE(Run().empty()) << "the believed current context again records nothing";

    RecordingDevice vendor(bench, "v", Fake(0x20));
    vendor.record.vendor = 1;
    // Device a is still current while this switch runs, so no state moves, but its context 0x10 is
    // believed current and gets a glFinish first.
    vendor.MakeCurrent();
    EXPECT_EQ((std::vector<std::string>{"device make current v", "glFinish", "GLContextMakeCurrent",
                                        "NVContextMakeCurrent"}),
              Run())
        << "another device: finish the old context, make the new one current";

    // The worker's answer replaces the belief: here it says nothing is current, so nothing is
    // finished, while the device that stays current still has its state moved.
    gWorkerCurrent = nullptr;
    // The query sets the belief to null, which differs from 0x20, so the switch goes ahead
    // although this context was made current before. With no view attached, the set-view, update
    // and system-buffer steps do not appear.
    vendor.wrapper.MakeCurrent(true);
    std::vector<std::string> const queried = {
        "GLContextCurrentContext", "end queries v",        "finish fences v",      "reset bindings v",
        "reset vertex array v",    "GLContextMakeCurrent", "NVContextMakeCurrent", "apply state v",
        "apply bindings v",        "sync vertex arrays v"};
    EXPECT_EQ(queried, Run());
}

// The old context is wound down, finished and stripped of its drawable before the new one becomes
// current; then the view is attached, and the device's state is applied last.
TEST_F(Wrapper, ASwitchThatKeepsTheDeviceMovesItsState) {
    RecordingDevice a(bench, "a", Fake(0x10));
    TestView view;
    a.wrapper.view = &view;
    a.MakeCurrent();
    Run();
    // A second wrapper on device a, pointed at another record below. Calling its MakeCurrent
    // directly leaves Current() at a, which is what makes this a switch within one device.
    GLContextWrapper other(a, &a.record, bench.worker);
    GLContextRecord second;
    second.context = Fake(0x30);
    other.record = &second;
    other.view = &view;
    other.MakeCurrent(false);
    std::vector<std::string> const expected = {
        "end queries a",        "finish fences a",  "reset bindings a",
        "reset vertex array a", "glFinish",         "GLContextClearDrawable",
        "GLContextMakeCurrent", "GLContextSetView", "GLContextUpdate",
        "system buffers a",     "apply state a",    "apply bindings a",
        "sync vertex arrays a",
    };
    EXPECT_EQ(expected, Run());
    // The first switch left the owner alone, since attaching the view happens only when the device
    // stays the same.
    EXPECT_EQ(&other, view.owner);
    EXPECT_EQ(Fake(0x30), GLContextWrapper::BelievedCurrent());
}

TEST_F(Wrapper, UpdateViewMakesItsDeviceCurrentForTheSystemBuffersOnly) {
    RecordingDevice a(bench, "a", Fake(0x10));
    RecordingDevice b(bench, "b", Fake(0x20));
    TestView view;
    // The expected numbers come from 100 + 10.9 = 110.9 and 200 + 20.2 = 220.2, with the size
    // 640.7 by 480, all truncated: 110 220 640 480.
    view.view.frame = {10.9, 20.2, 640.7, 480.0};
    view.view.windowFrame = {100, 200, 800, 600};
    view.view.hasWindow = true;
    b.wrapper.view = &view;
    a.MakeCurrent();
    Run();
    // Device b becomes current for its system buffers, then a is restored. Both are changes of
    // device, so each costs a glFinish and no view or state steps follow, even though b has a
    // view.
    b.wrapper.UpdateView();
    std::vector<std::string> const expected = {
        "GLNSViewUpdate 110 220 640 480", "GLContextUpdate",  "device make current b", "glFinish",
        "GLContextMakeCurrent",           "system buffers b", "device make current a", "glFinish",
        "GLContextMakeCurrent",
    };
    EXPECT_EQ(expected, Run());
    EXPECT_EQ(&a, GLWrapperDevice::Current());
}

TEST_F(Wrapper, GeometryAndSize) {
    NSView lone;
    // Without a window the origin 5, 6 is ignored. The -1 values below show that x and y really
    // are written.
    lone.frame = {5, 6, 64.9, 32.5};
    int x = -1, y = -1, w = 0, h = 0;
    GLViewGeometry(&lone, x, y, w, h);
    EXPECT_EQ((std::vector<int>{0, 0, 64, 32}), (std::vector<int>{x, y, w, h})) << "no window: at 0, 0";
    GLViewGeometry(nullptr, x, y, w, h);
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), (std::vector<int>{x, y, w, h}));

    RecordingDevice a(bench, "a", Fake(0x10));
    TestView view;
    a.wrapper.storedWidth = 1024;
    a.wrapper.storedHeight = 768;
    a.wrapper.view = &view;
    EXPECT_EQ(1024, a.wrapper.Width()) << "the stored size unless the flag asks for the view's";
    EXPECT_EQ(768, a.wrapper.Height());
    a.wrapper.sizeFromView = 1;
    EXPECT_EQ(320, a.wrapper.Width());
    EXPECT_EQ(200, a.wrapper.Height());
}

// Slots go 0, 1, 0: the first two swaps create a fence, and the third waits on fence 0 before
// setting it again.
TEST_F(Wrapper, SwapAlternatesTwoFences) {
    RecordingDevice a(bench, "a", Fake(0x10));
    for (int i = 0; i < 3; ++i) a.wrapper.Swap();
    std::vector<std::string> const expected = {
        "GLContextSwap", "create fence 1 a", "set fence 0 a",  "GLContextSwap", "create fence 1 a",
        "set fence 1 a", "GLContextSwap",    "wait fence 0 a", "set fence 0 a",
    };
    EXPECT_EQ(expected, Run());
    EXPECT_EQ(3u, a.wrapper.swapCount);
}

// On Mesa through the real context commands: a device's wrapper makes its context current and
// what it clears reads back; a second device's wrapper then finishes it and takes over.
struct MesaDevice : GLWrapperDevice {
    MesaDevice(GLTestBench& bench, NSOpenGLContext* context) : wrapper(*this, &record, bench.worker) {
        record.context = context;
    }
    void MakeCurrent() override {
        wrapper.MakeCurrent(false);
        Current() = this;
    }
    void EndDeviceQueries() override {}
    void FinishDeviceFences() override {}
    void ResetBindings() override {}
    void ResetVertexArrayState() override {}
    void UpdateSystemBuffers() override {}
    void ApplyState() override {}
    void ApplyBindings() override {}
    void SyncVertexArrayState() override {}
    // A null fence leaves the wrapper's slot empty, so each swap tries to create one again and
    // WaitFence is not reached.
    void* CreateFence(uint32_t) override { return nullptr; }
    void WaitFence(void*) override {}
    void SetFence(void*) override {}
    GLContextRecord record;
    GLContextWrapper wrapper;
};

// Records carry 8-byte pointer slots: a view update is 28 bytes with its command index, a
// context update and a swap 12 each.
TEST(GLContextWrapperRecords, SizesFollowThePointerWidth) {
    GLContextWrapper::BelievedCurrent() = nullptr;
    GLContextWrapper::CurrentWrapper() = nullptr;
    GLWrapperDevice::Current() = nullptr;
    GLTestBench bench;
    MesaDevice quiet(bench, reinterpret_cast<NSOpenGLContext*>(0x10));
    GLWrapperDevice::Current() = &quiet;  // current already: the update switches nothing
    bench.worker.Reserve(4);              // a write chunk to count in
    // Taken after the reservation, so the differences below count the wrapper's records alone.
    uint32_t const before = bench.worker.WriteChunk()->used;
    quiet.wrapper.UpdateView();
    // The view update is 4 + 24 bytes and the context update 4 + 8. The device's system-buffer
    // step records nothing.
    EXPECT_EQ(28u + 12u, bench.worker.WriteChunk()->used - before);
    quiet.wrapper.Swap();
    EXPECT_EQ(28u + 12u + 12u, bench.worker.WriteChunk()->used - before);
    // The further 4 bytes give back the reservation made above, which was never filled with a
    // command.
    bench.worker.WriteChunk()->used = before - 4;  // nothing of it is to run
    // `quiet` is about to go out of scope, so the static must not keep pointing at it.
    GLWrapperDevice::Current() = nullptr;
}

TEST(GLContextWrapperOnMesa, ClearReadsBackAndASecondDeviceTakesOver) {
    GLContextWrapper::BelievedCurrent() = nullptr;
    GLContextWrapper::CurrentWrapper() = nullptr;
    GLWrapperDevice::Current() = nullptr;
    GLTestBench bench;
    unsigned int const words[5] = {8, 24, 11, 8, 0};  // colour 24, alpha 8
    uint8_t* pf =
        bench.Call("GLPixelFormatAlloc", GLRecord().Array(words, sizeof words, true).Put<void*>(nullptr));
    // The result lands in the pointer slot after the array: 12 + 20 bytes puts it at offset 32.
    auto* format = GLLoad<NSOpenGLPixelFormat*>(pf + 12 + sizeof words);
    ASSERT_NE(nullptr, format) << "no EGL display on this machine";
    NSOpenGLContext* contexts[2];
    for (auto& c : contexts)
        c = GLLoad<NSOpenGLContext*>(
            bench.Call("GLContextAlloc", GLRecord().Put(format).Put<void*>(nullptr).Put<void*>(nullptr)) +
            16);
    ASSERT_NE(nullptr, contexts[0]);
    ASSERT_NE(nullptr, contexts[1]);
    MesaDevice first(bench, contexts[0]);
    MesaDevice second(bench, contexts[1]);
    first.MakeCurrent();
    bench.Issue("glViewport", GLRecord().Put(0).Put(0).Put(16).Put(16));
    bench.Issue("glDisable", GLRecord().Put(0x0BD0u));  // dithering
    bench.Issue("glClearColor", GLRecord().Put(0.25f).Put(0.5f).Put(0.75f).Put(1.0f));
    bench.Issue("glClear", GLRecord().Put(0x4000u));
    uint8_t pixel[4] = {};
    bench.Call("glReadPixels",
               GLRecord().Put(2).Put(2).Put(1).Put(1).Put(0x1908u).Put(0x1401u).Array(pixel, 4, false));
    // The clear colour times 255 is 63.75, 127.5, 191.25 and 255; the tolerance of 1 allows for
    // either rounding.
    int const expected[4] = {64, 128, 191, 255};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(expected[i], pixel[i], 1) << i;

    // A change of device: the first context is finished and waited for before the second becomes
    // current.
    second.MakeCurrent();
    uint8_t* current = bench.Call("GLContextCurrentContext", GLRecord().Put<void*>(nullptr));
    EXPECT_EQ(contexts[1], GLLoad<NSOpenGLContext*>(current));
    for (auto& c : contexts) bench.Issue("GLContextRelease", GLRecord().Put(c));
    bench.Issue("GLPixelFormatRelease", GLRecord().Put(format));
    // The releases are only queued until this runs them. The belief is cleared afterwards, as it
    // names a context that has been released.
    bench.Finish();
    GLContextWrapper::BelievedCurrent() = nullptr;
}

}  // namespace
