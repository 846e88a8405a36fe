/*
 * Tests the context commands at rising cost: first the block layout, trace text and parsing
 * against the global registry, then real contexts through the worker's queue, then drawing into an
 * X window. The Contexts helper builds the records and reads results from the returned blocks at
 * fixed offsets. The queue test needs an EGL display and Mesa's llvmpipe renderer. The window test
 * starts this same program again under a virtual display and judges it by its exit code.
 */
#include "GameStub/GLCommands/GLContextCommands.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "GameStub/GLCommands/GLObjectCommands.h"
#include "GameStub/GLCommands/GLQueryCommands.h"
#include "GameStub/GLCommands/GLTestBench.h"

// Last: its macros name what the headers above use.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool
#undef Status

namespace {

// Makes a pointer from a number for records whose pointers are printed, compared or overwritten,
// so it need not name real memory.
void* P(uintptr_t v) {
    return reinterpret_cast<void*>(v);
}

TEST(GLContextCommands, BlocksAndTraceLines) {
    GLCommandRegistry& r = GLCommandRegistry::Global();
    unsigned int const words[4] = {12, 24, 5, 0};
    // Each case holds the name, the block, the expected line and the block's size. For four words
    // that is 8 for the pointer, 4 for the byte count, 16 for the words and 8 for the result, 36
    // together; with no words it is 20. GLContextSwap expects a second newline, a blank line after
    // the swap.
    GLTraceCase cases[] = {
        {"GLPixelFormatAlloc", GLRecord().Array(words, 16, true).Put(P(0x10)),
         "GLPixelFormatAlloc({...})=>0x10\n", 36},
        {"GLPixelFormatAlloc", GLRecord().Put(P(0x99)).Put(0u).Put(P(0)), "GLPixelFormatAlloc({...})=>0x0\n",
         20},
        {"GLContextAlloc", GLRecord().Put(P(1)).Put(P(0)).Put(P(2)), "GLContextAlloc(0x1, 0x0)=>0x2\n", 24},
        {"NVContextAlloc", GLRecord().Put(P(1)).Put(P(0)).Put(P(0)), "NVContextAlloc(0x1, 0x0)=>0x0\n", 24},
        {"GLNSViewAdd", GLRecord().Put(P(5)).Put(1u).Put(2u).Put(3u).Put(4u).Put(P(5)),
         "GLNSViewAdd(0x5, 1, 2, 3, 4)=>0x5\n", 32},
        {"GLNSViewUpdate", GLRecord().Put(P(5)).Put(1u).Put(2u).Put(64u).Put(48u),
         "GLNSViewUpdate(0x5, 1, 2, 64, 48)\n", 24},
        {"GLContextSwap", GLRecord().Put(P(3)), "GLContextSwap(0x3)\n\n", 8},
        {"GLContextUpdate", GLRecord().Put(P(3)), "GLContextUpdate(0x3)\n", 8},
        {"GLContextClearCurrentContext", GLRecord(), "GLContextClearCurrentContext()\n", 0},
        {"GLContextCurrentContext", GLRecord().Put(P(3)), "GLContextCurrentContext()=>0x3\n", 8},
        {"GLContextSetParameter", GLRecord().Put(P(3)).Put(222u).Put(-1),
         "GLContextSetParameter(0x3, 222, -1)\n", 16},
        {"GLContextSetView", GLRecord().Put(P(3)).Put(P(5)), "GLContextSetView(0x3, 0x5)\n", 16},
        {"GLContextView", GLRecord().Put(P(3)).Put(P(5)), "GLContextView(0x3)=>0x5\n", 16},
    };
    for (GLTraceCase& k : cases) {
        GLBaseCommand* command = r.ByName(k.name);
        ASSERT_NE(nullptr, command) << k.name;
        GLExpectTrace(*command, k);
    }
    // Printing decodes the block: the attribute pointer names the inline words, or is null.
    EXPECT_EQ(cases[0].block.bytes.data() + 12, GLLoad<uint8_t*>(cases[0].block.bytes.data()));
    // The record was built with 0x99 in this place. With no words to point at, decoding stored
    // null over it.
    EXPECT_EQ(nullptr, GLLoad<void*>(cases[1].block.bytes.data()));
    // The result starts at 8 + 4 + 16 = 28, which is not a multiple of 8, so it is read with
    // GLLoad and not through a typed pointer.
    EXPECT_EQ(0x10u, GLLoad<uintptr_t>(cases[0].block.bytes.data() + 28)) << "the result after the words";
}

TEST(GLContextCommands, ParseText) {
    GLCommandRegistry& r = GLCommandRegistry::Global();
    // Flags may be joined with |. A command with a result needs its => part, and {...} cannot be
    // parsed because the text does not hold the words.
    GLExpectParses(r, {
                          {"GLContextSetParameter", "(0x3, 222|1, -1)", true},
                          {"GLContextAlloc", "(0x1, 0x0)=>0x2", true},
                          {"GLContextAlloc", "(0x1, 0x0)", false},
                          {"GLNSViewAdd", "(0x5, 1, 2, 3, 4)=>0x5", true},
                          {"GLPixelFormatAlloc", "({...})=>0x10", false},
                          {"GLContextMakeCurrent", "(0x3)", true},
                      });
    // A command without arguments succeeds and leaves the cursor where it was, even with text
    // waiting.
    char text[] = "(0x3)";
    char* cursor = text;
    EXPECT_TRUE(r.ByName("GLContextClearCurrentContext")->ParseText(cursor));
    EXPECT_EQ(text, cursor);
}

// Through the queue, as the GL layer issues them.
struct Contexts {
    explicit Contexts(GLTestBench& bench) : bench(bench) {}

    // Sends the words inline and returns the format, or null if it was refused. An empty list goes
    // as a null pointer with a zero byte count.
    NSOpenGLPixelFormat* PixelFormat(std::vector<unsigned int> words) {
        GLRecord r;
        if (words.empty())
            r.Put<void*>(nullptr).Put(0u);
        else
            r.Array(words.data(), static_cast<uint32_t>(4 * words.size()), true);
        r.Put<void*>(nullptr);
        uint8_t* block = bench.Call("GLPixelFormatAlloc", r);
        // The result follows the pointer, the count and the words: for four words at 12 + 16 = 28,
        // for none at 12.
        return GLLoad<NSOpenGLPixelFormat*>(block + 12 + 4 * words.size());
    }
    // The plain and vendor allocations have the same layout, two 8-byte names and then the result
    // at 16, so T changes just the type read back.
    template <class T = NSOpenGLContext>
    T* Context(char const* command, NSOpenGLPixelFormat* format, NSOpenGLContext* share = nullptr) {
        uint8_t* block = bench.Call(command, GLRecord().Put(format).Put(share).Put<void*>(nullptr));
        return GLLoad<T*>(block + 16);
    }
    NSOpenGLContext* Current() {
        // The result slot starts as 1, so a null answer shows that the worker really wrote it.
        return GLLoad<NSOpenGLContext*>(bench.Call("GLContextCurrentContext", GLRecord().Put<void*>(P(1))));
    }
    // Asks for GL_RENDERER. A null string becomes an empty one, since std::string must not be
    // built from null.
    std::string Renderer() {
        uint8_t* block = bench.Call("glGetString", GLRecord().Put(7937u).Put<void*>(nullptr));
        char const* text = GLLoad<char const*>(block + 4);
        return text ? text : "";
    }
    // Borrowed, so the bench must outlive this helper.
    GLTestBench& bench;
};

TEST(GLContextsOnMesa, MadeCurrentReleasedAndRefused) {
    GLTestBench bench;
    Contexts c(bench);
    // This refusal alone proves little, as a machine without a display would give null too; the
    // empty list below tells the two apart.
    EXPECT_EQ(nullptr, c.PixelFormat({1234, 0})) << "an unknown word refuses the format";
    NSOpenGLPixelFormat* plain = c.PixelFormat({});
    ASSERT_NE(nullptr, plain) << "no EGL display on this machine";
    NSOpenGLPixelFormat* format = c.PixelFormat({73, 12, 24, 8, 24, 0});
    ASSERT_NE(nullptr, format);
    EXPECT_EQ(nullptr, c.Context<NVOpenGLContext>("NVContextAlloc", format)) << "no vendor class";
    NSOpenGLContext* first = c.Context("GLContextAlloc", format);
    ASSERT_NE(nullptr, first);
    NSOpenGLContext* shared = c.Context("GLContextAlloc", plain, first);
    ASSERT_NE(nullptr, shared);
    NSView view;
    uint8_t* added =
        bench.Call("GLNSViewAdd", GLRecord().Put(&view).Put(9u).Put(8u).Put(7u).Put(6u).Put<void*>(nullptr));
    // The result lies behind the view pointer and four numbers, at 8 + 16 = 24.
    EXPECT_EQ(&view, GLLoad<NSView*>(added + 24));

    // Creating contexts must not make one current.
    EXPECT_EQ(nullptr, c.Current());
    bench.Issue("GLContextMakeCurrent", GLRecord().Put(first));
    EXPECT_EQ(first, c.Current());
    EXPECT_NE(nullptr, *bench["glGetString"].ImplementationCell()) << "the GL commands point at its cells";
    EXPECT_NE(std::string::npos, c.Renderer().find("llvmpipe"));
    // Turns on GL_DEPTH_TEST in the first context, to be looked for in the second. The two share
    // objects, but enable flags belong to one context.
    bench.Issue("glEnable", GLRecord().Put(0x0B71u));
    bench.Issue("GLContextMakeCurrent", GLRecord().Put(shared));
    EXPECT_EQ(shared, c.Current());
    // The result byte starts as 9, neither true nor false, so a result that was not written would
    // fail the check.
    uint8_t* is = bench.Call("glIsEnabled", GLRecord().Put(0x0B71u).Put<unsigned char>(9));
    EXPECT_EQ(0, is[4]) << "state stays with its own context";

    bench.Issue("GLContextSetParameter", GLRecord().Put(shared).Put(kCGLCPSwapInterval).Put(0));
    bench.Issue("GLContextClearCurrentContext", {});
    EXPECT_EQ(nullptr, c.Current());
    // Makes the context current again so that its release has to clear the current context as
    // well.
    bench.Issue("GLContextMakeCurrent", GLRecord().Put(first));
    bench.Issue("GLContextRelease", GLRecord().Put(first));
    EXPECT_EQ(nullptr, c.Current()) << "releasing the current context leaves none";
    bench.Issue("GLContextRelease", GLRecord().Put(shared));
    bench.Issue("GLPixelFormatRelease", GLRecord().Put(format));
    bench.Issue("GLPixelFormatRelease", GLRecord().Put(plain));
    bench.Issue("GLNSViewRemove", GLRecord().Put(&view));
    // Drains the queue while view, which lives on this stack and is named by a queued record,
    // still exists.
    bench.Finish();
}

// A context on a 64×64 window under a virtual display: cleared to blue and swapped twice, with a
// fence set after each swap as the layer places them.
int WindowCase() {
    Display* x = XOpenDisplay(nullptr);
    if (!x) return 10;
    Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 64, 64, 0, 0, 0);
    XMapWindow(x, window);
    // Has the server create and map the window before its ID is handed to the GL side.
    XSync(x, False);
    int failures = 0;
    {
        // The bench lives in an inner scope, so it is gone before the window is read back and
        // destroyed.
        GLTestBench bench;
        Contexts c(bench);
        NSOpenGLPixelFormat* format = c.PixelFormat({5, 8, 24, 0});
        if (!format) return 11;
        NSOpenGLContext* context = c.Context("GLContextAlloc", format);
        if (!context) return 12;
        NSView view;
        view.frame = {0, 0, 64, 64};
        view.hasWindow = true;
        // A view without a native window would make GLContextSetView detach instead.
        view.nativeWindow = window;
        bench.Issue("GLContextSetView", GLRecord().Put(context).Put(&view));
        bench.Issue("GLContextMakeCurrent", GLRecord().Put(context));
        bench.Issue("GLContextUpdate", GLRecord().Put(context));
        uint8_t* viewBlock = bench.Call("GLContextView", GLRecord().Put(context).Put<void*>(nullptr));
        // GLContextView is synchronous and queued after GLContextSetView, so a missing view here
        // means that the window was not accepted as a drawable.
        if (GLLoad<NSView*>(viewBlock + 8) != &view) return 13;
        // The worker writes to these through the queued pointers, so they must live until the
        // queue is drained.
        GLFenceWorkerState fences[2];
        for (GLFenceWorkerState& fence : fences) {
            bench.Issue("glViewport", GLRecord().Put(0).Put(0).Put(64).Put(64));
            bench.Issue("glClearColor", GLRecord().Put(0.0f).Put(0.0f).Put(1.0f).Put(1.0f));
            bench.Issue("glClear", GLRecord().Put(0x4000u));
            bench.Issue("GLContextSwap", GLRecord().Put(context));
            bench.Issue("glSetFence", GLRecord().Put(&fence));
        }
        // The states may be read only after the worker has run the queued fence commands.
        bench.Finish();
        for (GLFenceWorkerState& fence : fences) {
            // A state below 3 counts as a failure. A state of exactly 3 leads to a wait on the
            // fence's name, and a higher one needs no wait.
            if (fence.state < 3) ++failures;
            if (fence.state == 3) {
                bench.As<glFinishFenceAPPLECmdType>("glFinishFenceAPPLE").Wait(bench.worker, fence.name);
            }
        }
        // The slot starts as 7, so a call that wrote nothing would count as a failure too; 0 is
        // GL_NO_ERROR.
        uint8_t* error = bench.Call("glGetError", GLRecord().Put(7u));
        if (GLLoad<unsigned int>(error) != 0) ++failures;
        // The context is still current here, so its release must leave none.
        bench.Issue("GLContextRelease", GLRecord().Put(context));
        if (c.Current() != nullptr) ++failures;
        bench.Issue("GLPixelFormatRelease", GLRecord().Put(format));
        bench.Finish();
    }
    XImage* image = XGetImage(x, window, 0, 0, 64, 64, AllPlanes, ZPixmap);
    if (!image) return 14;
    // The screenshot, for a person looking into a failure.
    if (std::FILE* out = std::fopen("GLContextWindow.ppm", "wb")) {
        std::fprintf(out, "P6 64 64 255\n");
        for (int y = 0; y < 64; ++y)
            for (int i = 0; i < 64; ++i) {
                // The 24-bit screen packs a pixel as 0xRRGGBB while PPM wants the bytes red,
                // green, blue: 0x0000FF is written as 0, 0, 255.
                unsigned long p = XGetPixel(image, i, y);
                unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16),
                                        static_cast<unsigned char>(p >> 8), static_cast<unsigned char>(p)};
                std::fwrite(rgb, 1, 3, out);
            }
        std::fclose(out);
    }
    int wrong = 0;
    // Steps of 7 visit 0, 7 and so on up to 63, ten per axis and 100 samples in all, including the
    // four corners. The mask drops bits above the 24 of color.
    for (int y = 0; y < 64; y += 7)
        for (int i = 0; i < 64; i += 7)
            if ((XGetPixel(image, i, y) & 0xFFFFFF) != 0x0000FF) ++wrong;
    XDestroyImage(image);
    XDestroyWindow(x, window);
    XCloseDisplay(x);
    // Wrong color is reported ahead of the fence and error failures, which share one code.
    if (wrong) return 20;
    return failures ? 21 : 0;
}

// Runs in two roles. Without the environment variable it is the parent, which starts this test
// again under Xvfb; with it, it is the child that draws.
TEST(GLContextsOnAWindow, ClearedBlueAndSwappedShowsBlue) {
    if (std::getenv("VEXMOOR_GL_WINDOW_CASE")) {
        int const result = WindowCase();
        // _exit skips the test runner's report and the exit handlers, and does not flush stdio,
        // hence the flush first.
        std::fflush(nullptr);
        _exit(result);
    }
    // Resolved before the exec, because inside the wrapper /proc/self/exe would name another
    // program.
    std::string const self = "/proc/self/exe";
    char path[4096] = {};
    // readlink adds no terminator; the zeroed array and the spared last byte provide it.
    ssize_t const n = readlink(self.c_str(), path, sizeof path - 1);
    ASSERT_GT(n, 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("VEXMOOR_GL_WINDOW_CASE", "1", 1);
        // Returns only if the program could not be started. -a picks a free display number, and
        // the depth of 24 fits the pixel checks in WindowCase.
        execl(XVFB_RUN_PROGRAM, XVFB_RUN_PROGRAM, "-a", "-s", "-screen 0 1280x1024x24", path,
              "--gtest_filter=GLContextsOnAWindow.ClearedBlueAndSwappedShowsBlue",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    // xvfb-run passes on the exit code of the program it ran, so WindowCase's result arrives here.
    EXPECT_EQ(0, WEXITSTATUS(status)) << "10 no display, 11 no format, 12 no context, 13 no view, "
                                         "14 no image, 20 not blue, 21 fence, error or current context left";
}

}  // namespace
