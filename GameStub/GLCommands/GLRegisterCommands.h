#pragma once

#include <cstddef>

#include "GameStub/GLWorker/GLBaseCommand.h"
#include "GameStub/GLWorker/GLWorker.h"

// Constructs the 218 commands in their fixed order, then `BindOwnCommands`. Tests may run it on a
// registry of their own.
void RegisterCommands(GLCommandRegistry& registry);
// Fills the process-wide registry, once: the stub's start does it before main, other programs
// when they need the process-wide commands.
void GLRegisterGlobalCommands();
// Points the layer's own commands at their cells of the own function table, takes the
// bookkeeping commands out of the name map, and sets the trace and replay flags.
void BindOwnCommands(GLCommandRegistry& registry);

// How a domain's source makes one of its commands; rows without a maker hold a placeholder.
struct GLCommandMaker {
    char const* name;
    GLBaseCommand* (*make)(GLCommandRegistry& registry, char const* name);
    // For the layer's own commands: the function their cell of the own table holds.
    void* own = nullptr;
};
struct GLCommandMakers {
    GLCommandMaker const* makers;
    size_t count;
};
// Command objects live as long as the process, whichever registry holds them.
GLBaseCommand* GLKeepCommand(GLBaseCommand* command);
template <class C>
GLBaseCommand* GLMakeCommand(GLCommandRegistry& registry, char const* name) {
    return GLKeepCommand(new C(registry, name));
}
// Each domain's makers (one source per domain).
GLCommandMakers GLBufferCommandMakers();
GLCommandMakers GLShaderCommandMakers();
GLCommandMakers GLFramebufferCommandMakers();
GLCommandMakers GLStateCommandMakers();
GLCommandMakers GLTextureCommandMakers();
GLCommandMakers GLVertexCommandMakers();
GLCommandMakers GLUniformCommandMakers();
GLCommandMakers GLQueryCommandMakers();
GLCommandMakers GLObjectCommandMakers();
GLCommandMakers GLContextCommandMakers();

// The layer's own functions, one cell per own command, in index order.
constexpr size_t kGLOwnCommandCount = 42;
void** GLOwnFunctionTable();
bool GLIsOwnCommand(GLBaseCommand const& command);

// On the worker: the implementation of the command at `index` in the executing worker's
// registry, as the layer's own functions call the commands they build on.
template <class Fn>
Fn GLImplementationOf(uint32_t index) {
    void* const* cell = *GLWorker::Current()->Registry().ByIndex(index)->ImplementationCell();
    return reinterpret_cast<Fn>(*cell);
}

// A row whose command type is not built yet; executing or sizing it ends the program.
class GLPlaceholderCommand : public GLBaseCommand {
public:
    GLPlaceholderCommand(GLCommandRegistry& registry, char const* name, bool synchronous);
    uint32_t PrintQueued(uint8_t*) override { Missing(); }
    uint32_t PrintRecorded(uint8_t*) override { Missing(); }
    uint32_t QueuedSize(uint8_t const*) override { Missing(); }
    uint32_t RecordedSize(uint8_t const*) override { Missing(); }
    void Execute() override { Missing(); }
    bool ParseText(char*&) override { Missing(); }
    void Replay(uint8_t*&) override { Missing(); }
    void* const** ImplementationCell() override { return &implementation; }

    void* const* implementation = nullptr;

private:
    [[noreturn]] void Missing() const;
};
