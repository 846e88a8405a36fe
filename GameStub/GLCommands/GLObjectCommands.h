#pragma once

#include <map>
#include <string>

#include "GameStub/GLCommands/GLCommand.h"
#include "GameStub/GLWorker/GLFence.h"

// The layer's own commands about objects rather than drawing: metadata kept per object, the
// layer's fences and occlusion queries driven on the worker, and the stream markers.

// An object type travels as a signed 32-bit number and parses as one or as its enumerator name.
template <>
struct GLKind<eGLObjectNameType> : GLKind<int> {
    using Passed = eGLObjectNameType;
    static Passed Get(uint8_t const* p) { return static_cast<Passed>(GLLoad<int>(p)); }
    static bool Parse(char*& cursor) {
        int v = 0;
        return ParseValue(cursor, v);
    }
};

#define VEXMOOR_GL_OBJECT_COMMANDS(X)                                         \
    X(glTestFence, GLFenceWorkerState*)                                       \
    X(glSetFence, GLFenceWorkerState*)                                        \
    X(glBeginQuery, GLOcclusionQuery*)                                        \
    X(glEndQuery, GLOcclusionQuery*)                                          \
    X(glGetQueryResultAvailable, GLOcclusionQuery*)                           \
    X(glSetObjectName, eGLObjectNameType, void*, char const*)                 \
    X(glSetObjectTarget, eGLObjectNameType, unsigned int, unsigned int)       \
    X(glSetObjectSize, eGLObjectNameType, void*, unsigned int)                \
    X(glSetObjectClientStorage, eGLObjectNameType, unsigned int, void const*) \
    X(glSetObjectFormat, eGLObjectNameType, unsigned int, unsigned int)       \
    X(glDeleteObjectName, eGLObjectNameType, void*)                           \
    X(glBeginRecording, int)                                                  \
    X(glEndRecording)                                                         \
    X(glFrameTimestamp, GLFixedArray<unsigned long long, 1u, true>)           \
    X(glComment, char const*)                                                 \
    X(glStackCrawl, unsigned int, GLVariableArray<void const*, true>)

#define VEXMOOR_GL_OBJECT_TYPE(name, ...) \
    struct glc_##name {};                 \
    using name##CmdType = GLCommand<glc_##name, void, GLCommandModeAsynchronous, ##__VA_ARGS__>;
VEXMOOR_GL_OBJECT_COMMANDS(VEXMOOR_GL_OBJECT_TYPE)
#undef VEXMOOR_GL_OBJECT_TYPE

// What the metadata commands keep, keyed by the object's 32-bit value. Made when the first
// worker starts; only the worker touches them.
struct GLObjectMetadata {
    std::map<uint32_t, std::string> names[eGLObjectNameTypeCount];
    std::map<uint32_t, uint32_t> targets[eGLObjectNameTypeCount];
    std::map<uint32_t, uint32_t> sizes;
    std::map<uint32_t, void const*> clientStorage;
    std::map<uint32_t, uint32_t> formats;
};
GLObjectMetadata& GLMetadataTables();

// The next frame timestamp a worker reaches counts as the first again (zero), for tests that run
// one after another in a process. Call it while no worker runs a timestamp.
void GLResetFrameTimestampsForTesting();
