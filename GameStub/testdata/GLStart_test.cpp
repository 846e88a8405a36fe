// A program that starts as the stub does: the Core's and the GL layer's anchors run before main.
// It looks at what is running when main begins, draws through the process-wide worker on Mesa,
// and leaves records for the exit to run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "GameStub/GL/GLContextWrapper.h"
#include "GameStub/GL/GLLayerStart.h"
#include "GameStub/GL/GLRendererInfo.h"
#include "GameStub/GLCommands/GLTestBench.h"
#include "GameStub/GLWorker/GLConstants.h"
#include "Platform/CGL/CGLContext.h"
#include "Platform/IOKit/GraphicsDevices.h"

namespace {

int ThreadsNamed(char const* name) {
    int count = 0;
    std::error_code error;
    for (auto const& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        std::getline(comm, line);
        count += line == name;
    }
    return count;
}

// The sanitizer's leak check at exit cannot see into the Core's heap, which here holds the only
// references to much of what the test framework allocates. So a process of this program ends
// after every other exit handler (the GL layer's among them) but before that check.
int gExitStatus = 0;
#if defined(__SANITIZE_ADDRESS__)
__attribute__((constructor(101))) void EndBeforeTheLeakCheck() {
    std::atexit([] { _exit(gExitStatus); });
}
#endif
void Exit(int status) {
    gExitStatus = status;
    std::exit(status);
}

int gWorkersAtMain = -1;
CGLContextObject* gCurrentAtMain = reinterpret_cast<CGLContextObject*>(1);

TEST(StubStart, WorkerRegistryAndRendererAreReadyWhenMainBegins) {
    EXPECT_EQ(1, gWorkersAtMain) << "\"GLWorker Thread\" runs before main";
    GLBaseCommand* viewport = GLCommandRegistry::Global().ByName("glViewport");
    ASSERT_NE(nullptr, viewport);
    EXPECT_EQ(217, viewport->index);
    EXPECT_EQ(218u, GLCommandRegistry::Global().commands.size());
    uint32_t value = 0;
    EXPECT_TRUE(GLLookupConstantName("GL_TRIANGLES", value));
    EXPECT_EQ(nullptr, gCurrentAtMain) << "the probe leaves the thread's context as it found it";
}

// On llvmpipe: Mesa names no vendor of the table and the machine has no DRM card, so the GPU id
// stays 0 with the "UNKNOWN" record; the strings and limits are the renderer's own.
TEST(StubStart, TheProbeDescribesMesa) {
    GLRendererInfo const& info = GLRenderer();
    ASSERT_NE('\0', info.renderer[0]) << "no EGL renderer on this machine";
    EXPECT_EQ(kGLMainDisplay, info.display);
    EXPECT_NE('\0', info.vendor[0]);
    EXPECT_NE('\0', info.version[0]);
    EXPECT_EQ(0xA68u, info.osVersion);
    EXPECT_NE(0u, info.glslVersion) << "llvmpipe's shading language reads as a version";
    for (int32_t limit : {info.maxTextureSize, info.maxRectangleTextureSize, info.max3DTextureSize,
                          info.maxCubeMapTextureSize, info.maxTextureUnits, info.maxTextureImageUnits,
                          info.maxColourAttachments, info.maxClipPlanes, info.maxElementsIndices,
                          info.vertexNativeInstructions, info.fragmentNativeInstructions})
        EXPECT_GT(limit, 0);
    EXPECT_GT(info.maxPointSize, 0.0f);
    EXPECT_LE(info.maxTextureUnits, 8);
    EXPECT_LE(info.maxTextureImageUnits, 16);
    EXPECT_LE(info.maxColourAttachments, 4);
    EXPECT_LE(info.maxClipPlanes, 6);
    EXPECT_GE(info.maxSamples, 1u);
    EXPECT_TRUE(info.capabilities.vertexBufferObjects);
    EXPECT_TRUE(info.capabilities.framebufferObjects);
    std::vector<Vexmoor::Platform::IOKit::DrmDevice> cards;
    Vexmoor::Platform::IOKit::ListDrmCards(cards);
    if (!cards.empty()) GTEST_SKIP() << "this machine has DRM cards: the GPU id is theirs";
    EXPECT_EQ(0u, uint32_t(info.pciVendor) << 16 | info.pciDevice);
    EXPECT_STREQ("UNKNOWN", info.accelerator.driverText);
    EXPECT_EQ(0x20000000u, info.accelerator.gartSize);
}

// A device that makes its wrapper's context current and has no state of its own to move.
struct MesaDevice : GLWrapperDevice {
    explicit MesaDevice(NSOpenGLContext* context) : wrapper(*this, &record) { record.context = context; }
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
    void* CreateFence(uint32_t) override { return nullptr; }
    void WaitFence(void*) override {}
    void SetFence(void*) override {}
    GLContextRecord record;
    GLContextWrapper wrapper;
};

uint8_t* Issue(char const* name, GLRecord const& record) {
    GLBaseCommand* command = GLCommandRegistry::Global().ByName(name);
    if (!command) throw std::runtime_error(std::string("no command ") + name);
    uint8_t* p = GLWorker::Global().Reserve(4 + record.size());
    GLStore<uint32_t>(p, static_cast<uint32_t>(command->index));
    if (record.size()) std::memcpy(p + 4, record.bytes.data(), record.size());
    return p + 4;
}
uint8_t* Call(char const* name, GLRecord const& record) {
    uint8_t* block = Issue(name, record);
    GLWorker::Global().FlushAndWait();
    return block;
}

TEST(StubStart, ADeviceDrawsOnTheWorkerAndASecondOneTakesOver) {
    unsigned int const words[5] = {8, 24, 11, 8, 0};  // colour 24, alpha 8
    uint8_t* pf = Call("GLPixelFormatAlloc", GLRecord().Array(words, sizeof words, true).Put<void*>(nullptr));
    auto* format = GLLoad<NSOpenGLPixelFormat*>(pf + 12 + sizeof words);
    ASSERT_NE(nullptr, format) << "no EGL display on this machine";
    NSOpenGLContext* contexts[2];
    for (auto& c : contexts)
        c = GLLoad<NSOpenGLContext*>(
            Call("GLContextAlloc", GLRecord().Put(format).Put<void*>(nullptr).Put<void*>(nullptr)) + 16);
    ASSERT_NE(nullptr, contexts[0]);
    ASSERT_NE(nullptr, contexts[1]);
    MesaDevice first(contexts[0]);
    MesaDevice second(contexts[1]);
    first.MakeCurrent();
    Issue("glViewport", GLRecord().Put(0).Put(0).Put(16).Put(16));
    Issue("glDisable", GLRecord().Put(0x0BD0u));  // dithering
    Issue("glClearColor", GLRecord().Put(0.25f).Put(0.5f).Put(0.75f).Put(1.0f));
    Issue("glClear", GLRecord().Put(0x4000u));
    uint8_t pixel[4] = {};
    Call("glReadPixels",
         GLRecord().Put(2).Put(2).Put(1).Put(1).Put(0x1908u).Put(0x1401u).Array(pixel, 4, false));
    int const expected[4] = {64, 128, 191, 255};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(expected[i], pixel[i], 1) << i;

    second.MakeCurrent();
    EXPECT_EQ(contexts[1],
              GLLoad<NSOpenGLContext*>(Call("GLContextCurrentContext", GLRecord().Put<void*>(nullptr))));
    for (auto& c : contexts) Issue("GLContextRelease", GLRecord().Put(c));
    Issue("GLPixelFormatRelease", GLRecord().Put(format));
    GLWorker::Global().Flush();
    GLContextWrapper::BelievedCurrent() = nullptr;
    GLContextWrapper::CurrentWrapper() = nullptr;
    GLWrapperDevice::Current() = nullptr;
}

// A command added by this program only: it says when the worker ran it.
class AtExitCommand : public GLBaseCommand {
public:
    AtExitCommand() : GLBaseCommand(GLCommandRegistry::Global(), "testAtExit", false, false) {}
    uint32_t PrintQueued(uint8_t*) override { return 0; }
    uint32_t PrintRecorded(uint8_t*) override { return 0; }
    uint32_t QueuedSize(uint8_t const*) override { return 0; }
    uint32_t RecordedSize(uint8_t const*) override { return 0; }
    bool ParseText(char*&) override { return true; }
    void Execute() override { std::fputs("the last record ran at exit\n", stderr); }
};

TEST(StubStartDeathTest, ExitRunsWhatWasNeverFlushed) {
    // A fresh process, so that its worker starts before its main as the stub's does.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static AtExitCommand command;
            uint8_t* r = GLWorker::Global().Reserve(4);
            GLStore<uint32_t>(r, static_cast<uint32_t>(command.index));
            Exit(0);
        },
        ::testing::ExitedWithCode(0), "the last record ran at exit");
}

TEST(StubStartDeathTest, AForkedChildExitsWithoutWaitingForAThreadItHasNot) {
    GTEST_FLAG_SET(death_test_style, "fast");  // fork: the child has the worker object, not its thread
    EXPECT_EXIT(Exit(3), ::testing::ExitedWithCode(3), "");
}

}  // namespace

// The start runs before main, also when the build lists the tests without the test run's
// suppressions: the leak check of the sanitizer build is told here what Mesa and Qt keep for the
// life of the process (as the suppression file of the test runs does).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libEGL_mesa.so\nleak:libgallium\nleak:swrast_dri.so\nleak:libLLVM\nleak:libglapi.so\n"
           "leak:libQt5Core.so\nleak:libQt5Gui.so\nleak:libfontconfig.so\n";
}

int main(int argc, char** argv) {
    gWorkersAtMain = ThreadsNamed("GLWorker Thread");
    gCurrentAtMain = CGLGetCurrentContext();
    testing::InitGoogleTest(&argc, argv);
    gExitStatus = RUN_ALL_TESTS();
    return gExitStatus;
}
