#pragma once

#include "GameStub/GLWorker/GLBaseCommand.h"
#include "Platform/CGL/CGLContext.h"

// The vendor's extended context: a first word of its own, then its table of entry points.
struct NVExtendedContext {
    void* object;
    void* const* table;
};

// On the worker: makes `context` current and re-points every OpenGL command at its cells. Null
// leaves the thread without a context, the renderer handle 0 and the bindings as they were.
void GLSetCurrentContext(CGLContextObject* context,
                         GLCommandRegistry& registry = GLCommandRegistry::Global());
// Binds the two vendor commands to the extended context's table, or to functions that do nothing
// when it has none; null changes nothing.
void GLSetCurrentExtendedContext(NVExtendedContext* context,
                                 GLCommandRegistry& registry = GLCommandRegistry::Global());
bool GLIsVendorCommand(GLBaseCommand const& command);
