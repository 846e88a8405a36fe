// A game window end to end under a virtual display: the shell's window and view, whose X window
// is the drawable of a GL device's context, show the frames the device presents when the view
// redraws. A cleared frame fills the 640 × 480 window; an animated resize (a live resize of the
// view) and a resize from outside each reach the game as `resizedWindow:to:`, and the next frame
// fills the new size. What the window shows is read back from the X server and saved.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "GameStub/GL/GLDevice.h"
#include "GameStub/GL/GLLayerStart.h"
#include "GameStub/GL/GLTextureManager.h"
#include "GameStub/GL/testing/GLLayerBench.h"
#include "GameStub/GLCommands/GLTestBench.h"
#include "GameStub/Shell/GLCocoaWindow.h"
#include "GameStub/Shell/GLLayerView.h"

namespace {

// Failures end the display run with a code the test names.
enum Code {
    kNoContext = 10,
    kNotShown = 11,
    kNotPresented = 12,
    kFirstFrame = 20,
    kLiveResizeNotBegun = 30,
    kResizedAfterTheEnd = 31,
    kLiveResizeNotEnded = 32,
    kLiveResizeSize = 33,
    kLiveResizeFrame = 34,
    kOutsideResize = 40,
    kOutsideResizeFrame = 41,
};

// Waits for the condition while the event loop runs; a generous bound ends a run that never gets
// there, with its failure code.
template <typename F>
bool RunUntil(F condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// The game's view object for the device's context: the size of the shell view it was given.
struct GameViewObject : GLViewObject {
    int Width() override { return view ? int(view->frame.width) : 0; }
    int Height() override { return view ? int(view->frame.height) : 0; }
    NSView* View() override { return view; }
    NSView* view = nullptr;
};

struct Resized {
    int width, height;
    bool liveResize;  // the device's state when the game heard it
};

class GameDelegate : public GLWindowDelegate {
public:
    bool RespondsTo(GLWindowMessage m) const override { return m == GLWindowMessage::kResizedWindow; }
    void ResizedWindow(GLWindowRecord*, ShellPoint size) override {
        resized.push_back({int(size.x), int(size.y), device != nullptr && device->liveResize});
    }
    GLDevice* device = nullptr;
    std::vector<Resized> resized;
};

// The game's record of its window: its context is the device's; a drawable change attaches the
// context to the view's X window once and updates the device's view.
class GameRecord : public GLWindowRecord {
public:
    GLWindowDelegate* Delegate() override { return &delegate; }
    void UpdateView(NSView* nsView) override {
        if (device == nullptr) return;
        if (nsView->nativeWindow != attached) {
            bench->Issue("GLContextSetView", GLRecord().Put(device->contextRecord.context).Put(nsView));
            attached = nsView->nativeWindow;
        }
        viewObject.view = nsView;
        // The record's size is the view's in points, its context's the drawable's in pixels.
        width = nsView->frame.width;
        height = nsView->frame.height;
        device->wrapper.UpdateView();
        drawableWidth = device->wrapper.Width();
        drawableHeight = device->wrapper.Height();
        if (device->liveResize) ++updatesInLiveResize;
    }
    GLDevice* device = nullptr;
    GLTestBench* bench = nullptr;
    GameViewObject viewObject;
    GameDelegate delegate;
    unsigned long attached = 0;
    int updatesInLiveResize = 0;
};

// The device and its context, drawing into whatever view the record hands it.
struct Game {
    Game() {
        GLContextWrapper::BelievedCurrent() = nullptr;
        GLContextWrapper::CurrentWrapper() = nullptr;
        GLWrapperDevice::Current() = nullptr;
        GLRenderer() = GLPlainTestRenderer();
        GLLayerUseWorker(bench.worker);
        unsigned int const words[5] = {8, 24, 11, 8, 0};  // colour 24, alpha 8, no depth
        uint8_t* pf =
            bench.Call("GLPixelFormatAlloc", GLRecord().Array(words, sizeof words, true).Put<void*>(nullptr));
        format = GLLoad<NSOpenGLPixelFormat*>(pf + 12 + sizeof words);
        if (!format) return;
        context = GLLoad<NSOpenGLContext*>(
            bench.Call("GLContextAlloc", GLRecord().Put(format).Put<void*>(nullptr).Put<void*>(nullptr)) +
            16);
        if (!context) return;
        device = std::make_unique<GLDevice>();
        device->contextRecord.context = context;
        device->contextRecord.colourFormat = GLTF_ARGB8888;
        device->systemBuffersEnabled = true;
        device->wrapper.view = &record.viewObject;
        device->wrapper.sizeFromView = 1;
        device->MakeCurrent();
        record.device = device.get();
        record.bench = &bench;
        record.delegate.device = device.get();
        record.hasContext = true;
    }
    ~Game() {
        if (device) {
            device->BindFramebuffer(nullptr, 0x8D40);
            for (GLTextureSurface*& target : device->renderTargets) target = nullptr;
            device->presentSource = nullptr;
            for (GLTexture* t : textures) Release(t);
            device->wrapper.view = nullptr;
            bench.Finish();
            device.reset();
        }
        bench.Finish();
        if (context) bench.Issue("GLContextRelease", GLRecord().Put(context));
        if (format) bench.Issue("GLPixelFormatRelease", GLRecord().Put(format));
        bench.Finish();
        GLLayerUseWorker(GLWorker::Global());
        GLContextWrapper::BelievedCurrent() = nullptr;
        GLContextWrapper::CurrentWrapper() = nullptr;
        GLWrapperDevice::Current() = nullptr;
    }

    // The game's frame: an offscreen target of the drawable's size cleared to `rgb`, made the
    // present source; the view's redraw presents it. False when the redraw presents nothing.
    bool Frame(GLLayerView* view, uint32_t rgb) {
        int const w = device->wrapper.Width(), h = device->wrapper.Height();
        GLTexture* target = CreateTexture(0x0DE1, w, h, 1, 1, 1, GLTF_ARGB8888, GLTU_RenderTarget);
        GLTextureManager::Get().MakeResident(target);
        textures.push_back(target);
        GLTextureSurface* targets[kGLRenderTargetSlots] = {&target->Surface(0, 0)};
        device->SetTargets(targets);
        int32_t const viewport[4] = {0, 0, w, h};
        device->SetViewport(viewport, 0, 1);
        float const colour[4] = {float(rgb >> 16 & 0xFF) / 255, float(rgb >> 8 & 0xFF) / 255,
                                 float(rgb & 0xFF) / 255, 1};
        device->Clear(0x4000, colour, 1.0, 0);
        device->presentSource = target;
        uint64_t const before = CurrentFrameNumber();
        view->update();
        bool const presented = RunUntil([&] { return CurrentFrameNumber() > before; });
        bench.Finish();
        return presented;
    }

    GLTestBench bench;
    NSOpenGLPixelFormat* format = nullptr;
    NSOpenGLContext* context = nullptr;
    std::unique_ptr<GLDevice> device;
    std::vector<GLTexture*> textures;
    GameRecord record;
};

// What the view's X window shows, from the server.
QImage Shown(GLLayerView* view) {
    QScreen* const screen =
        view->windowHandle() ? view->windowHandle()->screen() : QGuiApplication::primaryScreen();
    return screen->grabWindow(view->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

bool Fills(const QImage& image, int width, int height, uint32_t rgb) {
    if (image.width() != width || image.height() != height) return false;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != rgb) return false;
    return true;
}

// Waits until the window shows the frame (the server may draw it after the swap returned), and
// saves what it showed last.
bool ShowsFrame(GLLayerView* view, uint32_t rgb, const char* screenshot) {
    QImage image;
    const bool shown = RunUntil([&] {
        image = Shown(view);
        return Fills(image, view->width(), view->height(), rgb);
    });
    image.save(QString(ARTIFACT_DIR) + "/" + screenshot);
    if (!shown)
        std::fprintf(stderr, "%s: %dx%d, first pixel %06x, wanted %dx%d of %06x\n", screenshot, image.width(),
                     image.height(), image.isNull() ? 0u : image.pixel(0, 0) & 0xFFFFFF, view->width(),
                     view->height(), rgb);
    return shown;
}

int RunInDisplay() {
    int argc = 1;
    char name[] = "GameStubGLWindow_tests";
    char* argv[] = {name, nullptr};
    GLApplication app(argc, argv);
    GLJoinShellViews();
    std::filesystem::create_directories(ARTIFACT_DIR);

    Game game;
    if (!game.device) return kNoContext;
    GameRecord& record = game.record;
    auto window = std::make_unique<GLCocoaWindow>();
    window->SetGLWindow(&record);
    auto* view = new GLLayerView(&record);
    window->SetContentView(view);
    window->setGeometry(100, 100, 640, 480);
    window->show();
    if (!RunUntil([&] {
            return window->windowHandle() && window->windowHandle()->isExposed() && view->width() == 640 &&
                   record.attached != 0;
        }))
        return kNotShown;

    constexpr uint32_t kFirst = 0x3366CC, kLive = 0xCC6633, kOutside = 0x33CC66;
    if (!game.Frame(view, kFirst)) return kNotPresented;
    if (!ShowsFrame(view, kFirst, "GameWindow640x480.png")) return kFirstFrame;

    // An animated frame change: a live resize, heard by the game once at its end while the device
    // is still in it; the device's live resize ends after.
    record.delegate.resized.clear();
    window->SetFrame(QRect(100, 100, 800, 600), true);
    if (!game.device->liveResize) return kLiveResizeNotBegun;
    if (!RunUntil([&] { return !window->IsAnimating(); })) return kLiveResizeNotEnded;
    if (record.delegate.resized.size() != 1 || !record.delegate.resized[0].liveResize)
        return kResizedAfterTheEnd;
    if (game.device->liveResize) return kLiveResizeNotEnded;
    const Resized live = record.delegate.resized[0];
    if (live.width != 800 || live.height != 600 || record.updatesInLiveResize == 0) {
        std::fprintf(stderr, "live resize heard %dx%d, %d updates in it\n", live.width, live.height,
                     record.updatesInLiveResize);
        return kLiveResizeSize;
    }
    if (!game.Frame(view, kLive)) return kNotPresented;
    if (!ShowsFrame(view, kLive, "GameWindowLiveResized800x600.png")) return kLiveResizeFrame;

    // A resize from outside, as a window manager makes it: heard at once, no live resize.
    record.delegate.resized.clear();
    if (QProcess::execute("xdotool", {"windowsize", QString::number(window->winId()), "512", "384"}) != 0)
        return kOutsideResize;
    if (!RunUntil([&] {
            return !record.delegate.resized.empty() && record.delegate.resized.back().width == 512 &&
                   record.delegate.resized.back().height == 384;
        }))
        return kOutsideResize;
    for (const Resized& r : record.delegate.resized)
        if (r.liveResize) return kOutsideResize;
    if (!game.Frame(view, kOutside)) return kNotPresented;
    if (!ShowsFrame(view, kOutside, "GameWindowResized512x384.png")) return kOutsideResizeFrame;

    // The context lets go of the view's X window before the window goes.
    game.bench.Issue("GLContextClearDrawable", GLRecord().Put(game.context));
    game.bench.Finish();
    window.reset();
    return 0;
}

}  // namespace

TEST(GameWindowWithGLDevice, ShowsTheDevicesFramesAndTheNextFrameFillsEachNewSize) {
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("GLWINDOW_IN_DISPLAY", "1", 1);
        unsetenv("QT_QPA_PLATFORM");
        // In the sanitizer build: Qt's X plug-ins are unloaded at exit, and what they keep shows as
        // lost in an unknown module, which would become the run's exit status.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        const std::string options = std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
        execl(XVFB_RUN_PROGRAM, XVFB_RUN_PROGRAM, "-a", "-s", "-screen 0 1280x1024x24", self, nullptr);
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "10 no GL context, 11 the window never showed, 12 a redraw presented nothing, 20 the first frame "
           "is not "
           "shown, 30 to 34 the live resize (not begun, heard after its end, not "
           "ended, wrong size, next frame not shown), 40 and 41 the outside resize "
           "(not heard, next frame not shown)";
}

int main(int argc, char** argv) {
    if (std::getenv("GLWINDOW_IN_DISPLAY") != nullptr) {
        const int result = RunInDisplay();
        std::fflush(nullptr);
        return result;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
