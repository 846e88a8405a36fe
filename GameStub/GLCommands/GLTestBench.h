#pragma once

// What the command tests share: records built byte by byte as an issuer writes them, a registry
// of the 218 commands with a worker of its own, contexts that record what their cells see, the
// trace a block prints, and a bench on a Mesa context that draws into framebuffer objects.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "GameStub/GLCommands/GLBinding.h"
#include "GameStub/GLCommands/GLBufferCommands.h"
#include "GameStub/GLCommands/GLCommand.h"
#include "GameStub/GLCommands/GLRegisterCommands.h"
#include "Platform/CGL/CGLContext.h"

// An argument block in queued or recorded layout.
struct GLRecord {
    std::vector<uint8_t> bytes;

    template <class T>
    GLRecord& Put(T v) {
        size_t const at = bytes.size();
        bytes.resize(at + sizeof(T));
        std::memcpy(bytes.data() + at, &v, sizeof(T));
        return *this;
    }
    GLRecord& Bytes(void const* p, size_t n) {
        auto const* b = static_cast<uint8_t const*>(p);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }
    GLRecord& Zeros(size_t n) {
        bytes.resize(bytes.size() + n);
        return *this;
    }
    // A `char const*`: the pointer slot, then the text and its terminator.
    GLRecord& Text(char const* s) { return Put<void*>(nullptr).Bytes(s, std::strlen(s) + 1); }
    // A variable array: pointer, byte length, and the bytes when they travel inline.
    GLRecord& Array(void const* p, uint32_t n, bool inlineBytes) {
        Put<void const*>(inlineBytes ? nullptr : p).Put<uint32_t>(n);
        return inlineBytes ? Bytes(p, n) : *this;
    }
    uint32_t size() const { return static_cast<uint32_t>(bytes.size()); }
};

// Makes a context current on the worker and re-points the registry's commands at it.
class GLTestMakeCurrent : public GLBaseCommand {
public:
    explicit GLTestMakeCurrent(GLCommandRegistry& r) : GLBaseCommand(r, "testMakeCurrent", false, false) {}
    uint32_t PrintQueued(uint8_t*) override { return 8; }
    uint32_t PrintRecorded(uint8_t*) override { return 8; }
    uint32_t QueuedSize(uint8_t const*) override { return 8; }
    uint32_t RecordedSize(uint8_t const*) override { return 8; }
    bool ParseText(char*&) override { return true; }
    void Execute() override {
        GLWorker* w = GLWorker::Current();
        uint8_t* block = w->NextRecord();
        w->Advance(8);
        GLSetCurrentContext(GLLoad<CGLContextObject*>(block), w->Registry());
    }
};

// A synchronous record that calls nothing: the issuer's wait for everything before it.
class GLTestSync : public GLBaseCommand {
public:
    explicit GLTestSync(GLCommandRegistry& r) : GLBaseCommand(r, "testSync", true, false) {}
    uint32_t PrintQueued(uint8_t*) override { return 0; }
    uint32_t PrintRecorded(uint8_t*) override { return 0; }
    uint32_t QueuedSize(uint8_t const*) override { return 0; }
    uint32_t RecordedSize(uint8_t const*) override { return 0; }
    bool ParseText(char*&) override { return true; }
    void Execute() override {}
};

// An asynchronous record that holds the worker where it runs until the test releases it.
struct GLTestHold : GLTestSync {
    explicit GLTestHold(GLCommandRegistry& r) : GLTestSync(r) {
        name = "testHold";
        synchronous = false;
    }
    void Execute() override {
        std::unique_lock<std::mutex> hold(lock);
        reached = true;
        changed.notify_all();
        changed.wait(hold, [&] { return released; });
    }
    void Release() {
        std::lock_guard<std::mutex> hold(lock);
        released = true;
        changed.notify_all();
    }
    bool WaitReached() {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(60), [&] { return reached; });
    }
    std::mutex lock;
    std::condition_variable changed;
    bool reached = false;
    bool released = false;
};

struct GLTestBench {
    GLTestBench() { worker.Start(); }
    ~GLTestBench() {
        if (context) MakeCurrent(nullptr);
        worker.Shutdown();
    }

    // The last command registered under `name`, so a test's own type overrides the row.
    // Unlisted commands are found by their name in the list.
    GLBaseCommand& operator[](char const* name) {
        if (GLBaseCommand* listed = registry.ByName(name)) return *listed;
        for (auto it = registry.commands.rbegin(); it != registry.commands.rend(); ++it)
            if (std::strcmp((*it)->name, name) == 0) return **it;
        throw std::runtime_error(std::string("no command ") + name);
    }
    template <class C>
    C& As(char const* name) {
        return *dynamic_cast<C*>(&(*this)[name]);
    }

    // Writes the record and gives its argument block in the queue.
    uint8_t* Issue(GLBaseCommand& command, GLRecord const& record) {
        uint8_t* p = worker.Reserve(4 + record.size());
        GLStore<uint32_t>(p, static_cast<uint32_t>(command.index));
        if (record.size()) std::memcpy(p + 4, record.bytes.data(), record.size());
        return p + 4;
    }
    uint8_t* Issue(char const* name, GLRecord const& record) { return Issue((*this)[name], record); }
    // For a synchronous command: hands it over and waits.
    uint8_t* Call(char const* name, GLRecord const& record) {
        uint8_t* block = Issue(name, record);
        worker.FlushAndWait();
        return block;
    }
    // Runs everything queued so far and waits for it.
    void Finish() {
        Issue(sync, {});
        worker.FlushAndWait();
    }

    void MakeCurrent(CGLContextObject* c) {
        Issue(makeCurrent, GLRecord().Put(c));
        Finish();
        context = c;
    }

    GLCommandRegistry registry;
    // The 218 rows first, so that they keep their indices; the test's own commands come after.
    bool registered = (RegisterCommands(registry), true);
    GLTestMakeCurrent makeCurrent{registry};
    GLTestSync sync{registry};
    GLWorker worker{registry};
    CGLContextObject* context = nullptr;
};

// A context whose every cell is a slot the test fills; an empty slot is a test fault.
class GLRecordingContext : public CGLContextObject {
public:
    GLRecordingContext() { renderer = this; }
    void* const* Cell(char const* name) const override { return &cells_[name]; }
    bool MakeCurrent() override { return true; }
    void ReleaseCurrent() override {}
    template <class Fn>
    void Set(char const* name, Fn fn) {
        cells_[name] = reinterpret_cast<void*>(fn);
    }
    mutable std::map<std::string, void*> cells_;
};

// What the recording cells saw, one line per call.
inline std::vector<std::string>& GLCalls() {
    static std::vector<std::string> calls;
    return calls;
}

// The trace a command prints for a queued or a recorded block; `size` gets the size the print read.
inline std::string GLPrinted(GLBaseCommand& command, uint8_t* block, bool recorded, uint32_t* size) {
    std::ostringstream out;
    GLSetTraceStream(&out);
    uint32_t const n = recorded ? command.PrintRecorded(block) : command.PrintQueued(block);
    GLSetTraceStream(nullptr);
    if (size) *size = n;
    return out.str();
}
inline std::string GLPrintQueued(GLBaseCommand& command, uint8_t* block, uint32_t* size = nullptr) {
    return GLPrinted(command, block, false, size);
}
inline std::string GLPrintRecorded(GLBaseCommand& command, uint8_t* block, uint32_t* size = nullptr) {
    return GLPrinted(command, block, true, size);
}

// A block's trace line and the size every reading of it gives. The block is padded with zeros that
// nothing may read: a block ends where its contents say.
struct GLTraceCase {
    char const* name;
    GLRecord block;
    char const* line;
    uint32_t size;
};
inline void GLExpectTrace(GLBaseCommand& command, GLTraceCase& k) {
    k.block.Zeros(8);
    uint32_t size = 0;
    EXPECT_EQ(k.line, GLPrintQueued(command, k.block.bytes.data(), &size));
    EXPECT_EQ(k.size, size) << k.name;
    EXPECT_EQ(k.size, command.QueuedSize(k.block.bytes.data())) << k.name;
    EXPECT_EQ(k.size, command.RecordedSize(k.block.bytes.data())) << k.name;
}

// Whether a listed command takes a text form.
struct GLParseCase {
    char const* name;
    char const* text;
    bool parses;
};
inline void GLExpectParses(GLCommandRegistry& r, std::initializer_list<GLParseCase> cases) {
    for (GLParseCase const& k : cases) {
        std::string text = k.text;
        char* cursor = text.data();
        EXPECT_EQ(k.parses, r.ByName(k.name)->ParseText(cursor)) << k.name << k.text;
    }
}

// GLSL objects travel as handles in pointer slots.
inline void* GLTestHandle(unsigned int h) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(h));
}
inline unsigned int GLTestHandleAt(uint8_t const* p) {
    return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(GLLoad<void*>(p)));
}

// A name generator of the kind the rows leave out (framebuffers, renderbuffers, buffers, textures,
// programs): one name into the caller's word.
struct glcTestGenNames {};
using GLTestGenNamesCmd =
    GLCommand2<glcTestGenNames, int, GLFixedArray<unsigned int, 1u, false>, void, GLCommandModeSynchronous>;

// A bench on a surfaceless Mesa context, current from SetUp to TearDown. A fixture's own commands
// are its members: built before SetUp, they are bound when the context is made current.
struct GLMesaTest : ::testing::Test {
    static constexpr unsigned int kFramebuffer = 0x8D40, kRenderbuffer = 0x8D41, kColour0 = 0x8CE0;

    void SetUp() override {
        context.reset(CGLCreateSurfacelessContext());
        ASSERT_TRUE(context) << "no EGL surfaceless context on this machine";
        bench.MakeCurrent(context.get());
    }
    void TearDown() override { bench.MakeCurrent(nullptr); }

    unsigned int Name(char const* generator) {
        unsigned int name = 0;
        bench.Call(generator, GLRecord().Put(1).Put(&name));
        return name;
    }
    // Binds a framebuffer with one RGBA8 colour renderbuffer of size × size, or without storage
    // when size is 0.
    unsigned int Target(int size) {
        unsigned int const framebuffer = Name("glGenFramebuffersEXT");
        unsigned int const renderbuffer = Name("glGenRenderbuffersEXT");
        bench.Issue("glBindRenderbufferEXT", GLRecord().Put(kRenderbuffer).Put(renderbuffer));
        if (size)
            bench.Issue("glRenderbufferStorageEXT",
                        GLRecord().Put(kRenderbuffer).Put(0x8058u).Put(size).Put(size));
        bench.Issue("glBindFramebufferEXT", GLRecord().Put(kFramebuffer).Put(framebuffer));
        bench.Issue("glFramebufferRenderbufferEXT",
                    GLRecord().Put(kFramebuffer).Put(kColour0).Put(kRenderbuffer).Put(renderbuffer));
        return framebuffer;
    }
    // A target with the viewport over all of it.
    unsigned int Viewed(int size) {
        unsigned int const framebuffer = Target(size);
        bench.Issue("glViewport", GLRecord().Put(0).Put(0).Put(size).Put(size));
        return framebuffer;
    }
    void Clear(float r, float g, float b) {
        bench.Issue("glClearColor", GLRecord().Put(r).Put(g).Put(b).Put(1.0f));
        bench.Issue("glClear", GLRecord().Put(0x4000u));
    }
    // RGBA bytes of the bound framebuffer's rectangle.
    std::vector<uint8_t> Read(int x, int y, int w, int h) {
        std::vector<uint8_t> pixels(static_cast<size_t>(w * h * 4));
        bench.Call("glReadPixels", GLRecord().Put(x).Put(y).Put(w).Put(h).Put(0x1908u).Put(0x1401u).Array(
                                       pixels.data(), static_cast<uint32_t>(pixels.size()), false));
        return pixels;
    }
    unsigned int Error() { return GLLoad<unsigned int>(bench.Call("glGetError", GLRecord().Zeros(4))); }

    // Sends [start, end) of a storage block into the buffer bound to `target`, as the tracked
    // update does; the record holds a reference to the block.
    void Update(GLStorageBlock* block, uint32_t size, unsigned int target, unsigned int usage, uint32_t start,
                uint32_t end, bool initialised) {
        auto& update = dynamic_cast<glUpdateBufferCmdType&>(*bench.registry.ByIndex(211));
        update.AddDataReference(block);
        update.WidenPendingRange(block, start, end);
        bench.Issue(update, GLRecord()
                                .Put(size)
                                .Put(target)
                                .Put(usage)
                                .Put(block)
                                .Put(start)
                                .Put(end)
                                .Put(0xFFFFFFFFu)
                                .Put(initialised));
    }

    // A shader object with its source compiled; its handle.
    unsigned int Shader(unsigned int type, char const* text) {
        uint8_t* block = bench.Call("glCreateShaderObjectARB", GLRecord().Put(type).Zeros(8));
        unsigned int const shader = GLTestHandleAt(block + 4);
        auto const n = static_cast<uint32_t>(std::strlen(text));
        bench.Issue("glShaderSourceARB",
                    GLRecord().Put(GLTestHandle(shader)).Array(text, n, true).Put<int>(int(n)));
        bench.Issue("glCompileShaderARB", GLRecord().Put(GLTestHandle(shader)));
        return shader;
    }

    std::unique_ptr<CGLContextObject> context;
    GLTestBench bench;
    GLTestGenNamesCmd genFramebuffers{bench.registry, "glGenFramebuffersEXT"};
    GLTestGenNamesCmd genRenderbuffers{bench.registry, "glGenRenderbuffersEXT"};
    GLTestGenNamesCmd genBuffers{bench.registry, "glGenBuffers"};
};
