// Frames end to end on Mesa: a texture uploaded through a lock is drawn as a quad with
// fixed-function state into an offscreen target, that target is presented into the context's
// drawable, and the drawable is read back: a pbuffer through glReadPixels, and a window under a
// virtual display through the X server.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GameStub/GL/GLDevice.h"
#include "GameStub/GL/GLFramebuffer.h"
#include "GameStub/GL/GLSurface.h"
#include "GameStub/GL/GLTextureManager.h"
#include "GameStub/GL/testing/GLLayerBench.h"
#include "GameStub/GLCommands/GLTestBench.h"
#include "Platform/AppKit/NSView.h"

// Last: its macros name what the headers above use.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool
#undef Status

namespace {

struct glcFrameGen {};
using GenCmd =
    GLCommand2<glcFrameGen, int, GLFixedArray<unsigned int, 1u, false>, void, GLCommandModeSynchronous>;
struct glcFrameReadPixels {};
// Asynchronous with a plain pointer: the pixels land when the queue has run.
using ReadPixelsCmd = GLCommand7<glcFrameReadPixels, int, int, int, int, unsigned int, unsigned int, void*,
                                 void, GLCommandModeAsynchronous>;

struct FrameView : GLViewObject {
    int Width() override { return width; }
    int Height() override { return height; }
    NSView* View() override { return view.nativeWindow ? &view : nullptr; }
    int width = 0, height = 0;
    NSView view;
};

// The texture's four quadrants, as R, G, B: lower left, lower right, upper left, upper right.
uint32_t const kQuadrants[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
constexpr int kTextureSide = 4;

uint32_t Expected(int x, int y, int width, int height) {
    return kQuadrants[(y * 2 / height) * 2 + x * 2 / width];
}

// One device drawing into one context's drawable, with what a frame needs.
struct Frames {
    explicit Frames(FrameView& view) : view(view) {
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
        if (view.View()) bench.Issue("GLContextSetView", GLRecord().Put(context).Put(view.View()));
        device = std::make_unique<GLDevice>();
        device->contextRecord.context = context;
        device->contextRecord.colourFormat = GLTF_ARGB8888;
        device->systemBuffersEnabled = true;
        device->wrapper.view = &view;
        device->wrapper.sizeFromView = 1;
        device->MakeCurrent();
        device->wrapper.UpdateView();
    }
    ~Frames() {
        if (device) {
            device->BindFramebuffer(nullptr, 0x8D40);
            device->SetSamplerTexture(0, nullptr);
            device->BindTexture(0x0DE1, nullptr);
            device->BindVertexArray(nullptr);
            for (GLTextureSurface*& target : device->renderTargets) target = nullptr;
            device->presentSource = nullptr;
            for (GLTexture* t : textures) Release(t);
            device->wrapper.view = nullptr;
            bench.Finish();
            device.reset();
        }
        buffer.reset();
        bench.Finish();
        if (context) bench.Issue("GLContextRelease", GLRecord().Put(context));
        if (format) bench.Issue("GLPixelFormatRelease", GLRecord().Put(format));
        bench.Finish();
        GLLayerUseWorker(GLWorker::Global());
        GLContextWrapper::BelievedCurrent() = nullptr;
        GLContextWrapper::CurrentWrapper() = nullptr;
        GLWrapperDevice::Current() = nullptr;
        for (int slot = 0; slot < kGLBufferTargetSlots; ++slot) GLBoundBuffer(slot).store(0);
    }
    bool Ready() const { return device != nullptr; }

    GLTexture* Keep(GLTexture* t) {
        GLTextureManager::Get().MakeResident(t);
        textures.push_back(t);
        return t;
    }
    // The quadrant texture, written through a lock and committed.
    GLTexture* Source() {
        GLTexture* t = Keep(CreateTexture(0x0DE1, kTextureSide, kTextureSide, 1, 1, 1, GLTF_ARGB8888, 0));
        device->BindTexture(0x0DE1, t);
        uint8_t* texels = LockSurface(t->Surface(0, 0), kGLWriteOnly, nullptr);
        for (int y = 0; y < kTextureSide; ++y)
            for (int x = 0; x < kTextureSide; ++x) {
                uint32_t const rgb = Expected(x, y, kTextureSide, kTextureSide);
                uint8_t* bgra = texels + 4 * (y * kTextureSide + x);  // ARGB8888 lies as B, G, R, A
                bgra[0] = static_cast<uint8_t>(rgb);
                bgra[1] = static_cast<uint8_t>(rgb >> 8);
                bgra[2] = static_cast<uint8_t>(rgb >> 16);
                bgra[3] = 255;
            }
        UnlockSurface(t->Surface(0, 0));
        CommitTexture(t);
        device->BindTexture(0x0DE1, nullptr);
        return t;
    }
    // Draws `source` over the whole of a new offscreen target of the view's size and presents it.
    void Frame(GLTexture* source) {
        int const w = view.width, h = view.height;
        GLTexture* target = Keep(CreateTexture(0x0DE1, w, h, 1, 1, 1, GLTF_ARGB8888, GLTU_RenderTarget));
        GLTextureSurface* targets[kGLRenderTargetSlots] = {&target->Surface(0, 0)};
        device->SetTargets(targets);
        int32_t const viewport[4] = {0, 0, w, h};
        device->SetViewport(viewport, 0, 1);
        if (!buffer) {
            // A strip of four vertices: position, then texture coordinates.
            float const quad[16] = {-1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, 1, 1, 1, 1};
            unsigned int name = 0;
            bench.Call("glGenBuffers", GLRecord().Put(1).Put(&name));
            buffer = std::make_unique<GLBuffer>(name, sizeof quad, 0x8892u, 0x88E4u);
            std::memcpy(buffer->Map(0, 0, GLMap_None), quad, sizeof quad);
            buffer->Unmap(0);
            declaration.count = 2;
            declaration.elements[0] = {0, 0, 2, 0};  // FLOAT2 position
            declaration.elements[1] = {0, 8, 2, 8};  // FLOAT2 texture coordinates 0
        }
        GLVertexBinding binding;
        binding.declaration = &declaration;
        binding.streams[0] = {buffer.get(), 16, 0, 0, 0};
        BindVertexInput(*device, binding);
        device->SetSamplerTexture(0, source);
        device->Draw(5, 0, 3, 0, 0, 0);
        device->presentSource = target;
        device->Present();
    }
    // The drawable's pixels as 0xRRGGBB, bottom row first.
    std::vector<uint32_t> ReadDrawable() {
        int const w = view.width, h = view.height;
        std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
        bench.Issue(readPixels,
                    GLRecord().Put(0).Put(0).Put(w).Put(h).Put(0x1908u).Put(0x1401u).Put<void*>(rgba.data()));
        bench.Finish();
        std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint32_t{rgba[4 * i]} << 16 | uint32_t{rgba[4 * i + 1]} << 8 | rgba[4 * i + 2];
        return pixels;
    }

    FrameView& view;
    GLTestBench bench;
    GenCmd genBuffers{bench.registry, "glGenBuffers"};
    ReadPixelsCmd readPixels{bench.registry, "glReadPixels"};
    NSOpenGLPixelFormat* format = nullptr;
    NSOpenGLContext* context = nullptr;
    std::unique_ptr<GLDevice> device;
    std::unique_ptr<GLBuffer> buffer;
    GLVertexDeclaration declaration;
    std::vector<GLTexture*> textures;
};

// Pixels that differ from the quadrant picture of the given size; `at(x, y)` answers with y
// counted from the bottom. Linear filtering blends within half a texel of the quadrant edges and of
// the repeating border, which the count leaves out.
template <class At>
int Wrong(At at, int width, int height) {
    auto blended = [](int i, int size) {
        int const centre = 2 * i + 1;  // in half pixels
        int const margin = size / kTextureSide + 2;
        return centre < margin || centre > 2 * size - margin || std::abs(centre - size) < margin;
    };
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (!blended(x, width) && !blended(y, height) && at(x, y) != Expected(x, y, width, height))
                ++wrong;
    return wrong;
}

TEST(PresentOnMesa, ATexturedQuadPresentedIntoAPbufferReadsBack) {
    // Inside the 16×16 pbuffer a context draws into before it has a window; a size no other case
    // uses, as pooled textures of a size keep what was done to them.
    constexpr int kSide = 15;
    FrameView view;
    view.width = view.height = kSide;
    Frames frames(view);
    ASSERT_TRUE(frames.Ready()) << "no EGL display on this machine";
    ASSERT_NE(nullptr, frames.device->systemColour);
    EXPECT_EQ(kSide, frames.device->systemColour->width);
    uint64_t const before = CurrentFrameNumber();
    frames.Frame(frames.Source());
    EXPECT_EQ(before + 1, CurrentFrameNumber());
    std::vector<uint32_t> const pixels = frames.ReadDrawable();
    EXPECT_EQ(0, Wrong([&](int x, int y) { return pixels[y * kSide + x]; }, kSide, kSide));
    EXPECT_EQ(0xFF0000u, pixels[2 * kSide + 2]) << "lower left";
    EXPECT_EQ(0xFFFFFFu, pixels[12 * kSide + 12]) << "upper right";
}

// Under xvfb-run: a 64×64 window shows the frame; resized to 96×80 it gets new system buffers and
// the next frame fills the new size.
int WindowCase() {
    Display* x = XOpenDisplay(nullptr);
    if (!x) return 10;
    int width = 64, height = 64;
    Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, width, height, 0, 0, 0);
    XMapWindow(x, window);
    XSync(x, False);
    int result = 0;
    // The swap's pixels reach the server over the GL library's own connection, so the window can
    // show the frame a little after the swap returned: wait for it, and save what it showed last.
    auto showsOnce = [&](char const* screenshot) {
        XSync(x, False);
        XImage* image = XGetImage(x, window, 0, 0, width, height, AllPlanes, ZPixmap);
        if (!image) return false;
        // The screenshot, for a person looking into a failure.
        std::filesystem::create_directories(ARTIFACT_DIR);
        if (std::FILE* out = std::fopen((std::string(ARTIFACT_DIR) + "/" + screenshot).c_str(), "wb")) {
            std::fprintf(out, "P6 %d %d 255\n", width, height);
            for (int y = 0; y < height; ++y)
                for (int i = 0; i < width; ++i) {
                    unsigned long p = XGetPixel(image, i, y);
                    unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16),
                                            static_cast<unsigned char>(p >> 8),
                                            static_cast<unsigned char>(p)};
                    std::fwrite(rgb, 1, 3, out);
                }
            std::fclose(out);
        }
        // X counts rows from the top.
        int const wrong = Wrong(
            [&](int i, int y) {
                return static_cast<uint32_t>(XGetPixel(image, i, height - 1 - y) & 0xFFFFFF);
            },
            width, height);
        XDestroyImage(image);
        return wrong == 0;
    };
    auto shows = [&](char const* screenshot) {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!showsOnce(screenshot)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    };
    {
        FrameView view;
        view.width = width;
        view.height = height;
        view.view.frame = {0, 0, double(width), double(height)};
        view.view.hasWindow = true;
        view.view.nativeWindow = window;
        Frames frames(view);
        if (!frames.Ready()) return 11;
        GLTexture* source = frames.Source();
        frames.Frame(source);
        frames.bench.Finish();
        if (!shows("GLPresentWindow.ppm")) result = 20;

        width = 96;
        height = 80;
        XResizeWindow(x, window, width, height);
        XSync(x, False);
        view.width = width;
        view.height = height;
        view.view.frame = {0, 0, double(width), double(height)};
        uint64_t const before = CurrentFrameNumber();
        frames.device->wrapper.UpdateView();
        GLTexture* const colour = frames.device->systemColour;
        // The pool may hand the old buffer's object back: the size tells the new one.
        if (!colour || colour->width != width || colour->height != height) result = 30;
        if (CurrentFrameNumber() != before + 1) result = 31;  // the resize presents once
        frames.Frame(source);
        frames.bench.Finish();
        if (!shows("GLPresentWindowResized.ppm") && !result) result = 32;
    }
    XDestroyWindow(x, window);
    XCloseDisplay(x);
    return result;
}

TEST(PresentOnMesa, AWindowShowsTheFrameAndAResizedWindowTheNextFrame) {
    if (std::getenv("VEXMOOR_GL_PRESENT_WINDOW_CASE")) {
        int const result = WindowCase();
        std::fflush(nullptr);
        _exit(result);
    }
    char path[4096] = {};
    ssize_t const n = readlink("/proc/self/exe", path, sizeof path - 1);
    ASSERT_GT(n, 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("VEXMOOR_GL_PRESENT_WINDOW_CASE", "1", 1);
        execl(XVFB_RUN_PROGRAM, XVFB_RUN_PROGRAM, "-a", "-s", "-screen 0 1280x1024x24", path,
              "--gtest_filter=PresentOnMesa.AWindowShowsTheFrameAndAResizedWindowTheNextFrame",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status))
        << "10 no display, 11 no context, 20 the window does not show the frame, "
           "30 no new system buffers, 31 not one present, 32 the next frame "
           "does not fill the resized window";
}

}  // namespace
