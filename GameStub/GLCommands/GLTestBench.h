#pragma once

// What the command tests share: records built byte by byte as an issuer writes them, a registry
// of the 218 commands with a worker of its own, and contexts that record what their cells see.

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "GameStub/GLCommands/GLBinding.h"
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
