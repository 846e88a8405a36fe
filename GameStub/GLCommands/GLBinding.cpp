/*
 * Decides which function a command calls by writing the address of a cell into the command's slot,
 * not the function itself. Making a context current gives the ordinary OpenGL commands that
 * context's cells, while the vendor pair follows the extended context's table through a second
 * function. The layer's own commands keep the cells they were registered with.
 */
#include "GameStub/GLCommands/GLBinding.h"

#include <cstring>

#include "GameStub/GLCommands/GLRegisterCommands.h"
#include "GameStub/GLWorker/GLWorker.h"

namespace {
char const kBindBufferRange[] = "glBindBufferRangeNV";
char const kProgramBufferParameters[] = "glProgramBufferParametersfvNV";

// Without the vendor's table the pair does nothing, each with its own signature.
void NoBindBufferRange(void*, unsigned int, unsigned int, unsigned int, long, long) {}
void NoProgramBufferParameters(void*, unsigned int, unsigned int, unsigned int, int, float const*) {}
// A slot takes the address of a cell, so the two empty functions need variables that hold them.
void* const kNoBindBufferRange = reinterpret_cast<void*>(&NoBindBufferRange);
void* const kNoProgramBufferParameters = reinterpret_cast<void*>(&NoProgramBufferParameters);

void Bind(GLCommandRegistry& registry, char const* name, void* const* cell) {
    for (GLBaseCommand* command : registry.commands)
        if (std::strcmp(command->name, name) == 0)
            if (void* const** slot = command->ImplementationCell()) *slot = cell;
}
}  // namespace

bool GLIsVendorCommand(GLBaseCommand const& command) {
    return std::strcmp(command.name, kBindBufferRange) == 0 ||
           std::strcmp(command.name, kProgramBufferParameters) == 0;
}

void GLSetCurrentContext(CGLContextObject* context, GLCommandRegistry& registry) {
    CGLSetCurrentContext(context);
    if (!context) {
        GLSetCurrentRenderer(nullptr);
        return;
    }
    GLSetCurrentRenderer(context->renderer);
    for (GLBaseCommand* command : registry.commands) {
        // Looking these names up in the context would overwrite bindings that do not come from it.
        if (GLIsOwnCommand(*command) || GLIsVendorCommand(*command)) continue;
        void* const** slot = command->ImplementationCell();
        if (!slot) continue;
        // The queued read into a bound pixel buffer is glReadPixels with an offset for a pointer.
        char const* function =
            std::strcmp(command->name, "glReadPixelsPBO") == 0 ? "glReadPixels" : command->name;
        *slot = context->Cell(function);
    }
}

void GLSetCurrentExtendedContext(NVExtendedContext* context, GLCommandRegistry& registry) {
    if (!context) return;
    if (!context->table) {
        Bind(registry, kBindBufferRange, &kNoBindBufferRange);
        Bind(registry, kProgramBufferParameters, &kNoProgramBufferParameters);
        return;
    }
    // The slot keeps the address of the table entry, so the table must outlive the binding.
    Bind(registry, kBindBufferRange, &context->table[17]);
    Bind(registry, kProgramBufferParameters, &context->table[20]);
}
