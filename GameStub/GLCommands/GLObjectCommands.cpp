/*
 * Runs the layer's own commands on the worker: metadata about objects, fences, occlusion queries
 * and a frame timestamp. Each row of kMakers ties a command name to its maker and its
 * implementation, and GLObjectCommandMakers hands the rows out. The metadata commands write to one
 * process-wide set of tables. Fence and query commands receive a pointer to a state struct, call
 * GL through GLCell and store the outcome in that struct. A query goes from state 2 when begun to
 * 3 when ended and 4 once its sample count is stored.
 */
#include "GameStub/GLCommands/GLObjectCommands.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "GameStub/GLCommands/GLRegisterCommands.h"

namespace {

GLObjectMetadata* gMetadata = nullptr;

// Later calls change nothing, so another worker start keeps the entries already stored.
void MakeMetadataTables() {
    if (!gMetadata) gMetadata = new GLObjectMetadata;
}

struct InstallHook {
    // The constructor runs during static initialisation, which puts the hook in place before main
    // can start a worker.
    InstallHook() { GLWorker::SetStartHook(&MakeMetadataTables); }
} gInstallHook;

// The type comes out of a record as a plain number and then indexes an array, so -1, 13 and 99
// must be stopped here. The cast to int keeps the lower bound meaningful if the enum's underlying
// type is unsigned.
bool ValidType(eGLObjectNameType type) {
    return static_cast<int>(type) >= 0 && type < eGLObjectNameTypeCount;
}

// Keeps the lower 32 bits, so a handle given as a pointer and the same name given as a number
// reach the same entry.
uint32_t Key(void const* object) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object));
}

// The current context's entry point behind a GL command of the executing worker's registry.
template <class Fn>
Fn GLCell(char const* name) {
    // There are two steps: the command leads to the context's cell, and the cell holds the
    // function. An unknown name, a missing cell and an empty cell all end in the abort below, so
    // callers never get null.
    GLBaseCommand* command = GLWorker::Current()->Registry().ByName(name);
    void* const* cell = command ? *command->ImplementationCell() : nullptr;
    if (!cell || !*cell) {
        std::fprintf(stderr, "GL: the current context has no %s\n", name);
        std::abort();
    }
    // Fn is not checked against the real function; the caller must name the exact signature, with
    // the context handle first.
    return reinterpret_cast<Fn>(*cell);
}

// The text is copied into a std::string, so the record may be reused afterwards, and an earlier
// name is replaced. The type is not checked here.
void Name(eGLObjectNameType type, uint32_t object, char const* text) {
    GLMetadataTables().names[type][object] = text;
}

void glcSetObjectName(void*, eGLObjectNameType type, void* object, char const* text) {
    if (ValidType(type) && text) Name(type, Key(object), text);
}
void glcSetObjectTarget(void*, eGLObjectNameType type, unsigned int object, unsigned int target) {
    if (ValidType(type)) GLMetadataTables().targets[type][object] = target;
}
void glcSetObjectSize(void*, eGLObjectNameType type, void* object, unsigned int size) {
    // Sizes are keyed by value alone: object 5 has one size, whichever type set it. Client storage
    // and formats work the same way.
    if (ValidType(type)) GLMetadataTables().sizes[Key(object)] = size;
}
void glcSetObjectClientStorage(void*, eGLObjectNameType type, unsigned int object, void const* storage) {
    // Keeps the address, not the bytes behind it.
    if (ValidType(type)) GLMetadataTables().clientStorage[object] = storage;
}
void glcSetObjectFormat(void*, eGLObjectNameType type, unsigned int object, unsigned int format) {
    if (ValidType(type)) GLMetadataTables().formats[object] = format;
}
void glcDeleteObjectName(void*, eGLObjectNameType type, void* object) {
    if (!ValidType(type)) return;
    GLObjectMetadata& tables = GLMetadataTables();
    uint32_t const key = Key(object);
    tables.names[type].erase(key);
    // Targets go for these three types; a renderbuffer's stays after its deletion. Erasing a key
    // that was never stored does nothing.
    if (type == eGLOBuffer || type == eGLOProgram || type == eGLOTexture) tables.targets[type].erase(key);
    if (type == eGLOTexture) {
        tables.formats.erase(key);
        tables.clientStorage.erase(key);
    }
    // Sizes are shared between types, so deleting texture 5 leaves the size stored under 5.
    if (type == eGLOClientStorageBuffer) tables.sizes.erase(key);
}

using GenFn = void (*)(void*, int, unsigned int*);
using NameFn = void (*)(void*, unsigned int);
using TestFn = unsigned char (*)(void*, unsigned int);
using TargetNameFn = void (*)(void*, unsigned int, unsigned int);
using QueryObjectFn = void (*)(void*, unsigned int, unsigned int, unsigned int*);

constexpr unsigned int kSamplesPassed = 0x8914;
constexpr unsigned int kQueryResult = 0x8866;
constexpr unsigned int kQueryResultAvailable = 0x8867;

void glcTestFence(void* handle, GLFenceWorkerState* fence) {
    // A fence that has not passed is left as it was, so the command can be issued again. The fence
    // needs a GL name from an earlier glSetFence.
    if (GLCell<TestFn>("glTestFenceAPPLE")(handle, fence->name)) GLFenceMarkFinished(*fence);
}

void glcSetFence(void* handle, GLFenceWorkerState* fence) {
    // A client-only fence makes no GL call: it is marked set as soon as the worker gets here, and
    // its name stays as it was.
    bool const gl = !(fence->flags & GLFenceWorkerState::kClientOnly);
    if (gl) {
        // The name is generated on first use and kept, so later sets reuse it.
        if (!fence->name) {
            unsigned int name = 0;
            GLCell<GenFn>("glGenFencesAPPLE")(handle, 1, &name);
            fence->name = name;
            Name(eGLOFence, name, "GLL Fence");
        }
        GLCell<NameFn>("glSetFenceAPPLE")(handle, fence->name);
    }
    // Must come before the test below: marking it set afterwards would undo the finished mark of a
    // fence that passes at once.
    GLFenceMarkSet(*fence);
    if (gl && GLCell<TestFn>("glTestFenceAPPLE")(handle, fence->name)) GLFenceMarkFinished(*fence);
}

void ReadResultIfAvailable(void* handle, GLOcclusionQuery* query) {
    auto const getObject = GLCell<QueryObjectFn>("glGetQueryObjectuivARB");
    unsigned int available = 0;
    getObject(handle, query->name, kQueryResultAvailable, &available);
    // Asking GL for the result before it is available would block the worker until it is, so the
    // query is left as it is for a later try.
    if (!available) return;
    unsigned int samples = 0;
    getObject(handle, query->name, kQueryResult, &samples);
    // The count is stored before the state, because state 4 stands for a count that can be read.
    query->samples = samples;
    query->state = 4;
}

void glcBeginQuery(void* handle, GLOcclusionQuery* query) {
    if (!query->name) {
        unsigned int name = 0;
        GLCell<GenFn>("glGenQueriesARB")(handle, 1, &name);
        query->name = name;
        Name(eGLOQuery, name, "GLL Query");
    }
    GLCell<TargetNameFn>("glBeginQueryARB")(handle, kSamplesPassed, query->name);
    // The count from an earlier run stays in samples until a new result replaces it.
    query->state = 2;
}

void glcEndQuery(void* handle, GLOcclusionQuery* query) {
    // GL ends a query by its target, not its name, so this closes whichever query is active on
    // that target.
    GLCell<NameFn>("glEndQueryARB")(handle, kSamplesPassed);
    query->state = 3;
    // One try without waiting. If the result is not there the state stays 3, and
    // glGetQueryResultAvailable asks again.
    ReadResultIfAvailable(handle, query);
}

// Only an ended query has a result to wait for: asking about a running one is a GL error.
void glcGetQueryResultAvailable(void* handle, GLOcclusionQuery* query) {
    if (query->state == 3) ReadResultIfAvailable(handle, query);
}

void glcBeginRecording(void*, int) {}
void glcEndRecording(void*) {}
void glcComment(void*, char const*) {}
void glcStackCrawl(void*, unsigned int, void const* const*) {}

// The worker's time when it reached the command, in nanoseconds since the first one it reached.
uint64_t gTimestampBase = 0;
void glcFrameTimestamp(void*, unsigned long long const* time) {
    timespec now{};
    // The monotonic clock does not jump when the system time is changed, so the unsigned
    // subtraction below cannot wrap.
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t const ticks =
        static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
    // Zero means no base yet. If the first command runs at 5000000000 and the next at 5016000000,
    // they store 0 and 16000000.
    if (!gTimestampBase) gTimestampBase = ticks;
    // The record's slot follows a 4-byte index, so it is not 8-byte aligned.
    unsigned long long const since = ticks - gTimestampBase;
    // The pointer names the record's own slot, so the time replaces whatever number was issued
    // there.
    std::memcpy(const_cast<unsigned long long*>(time), &since, sizeof since);
}

// The casts to void* hide the signatures from the compiler. Each function must take the context
// handle and then the arguments listed for its command type, in the same order.
GLCommandMaker const kMakers[] = {
    {"glTestFence", &GLMakeCommand<glTestFenceCmdType>, reinterpret_cast<void*>(&glcTestFence)},
    {"glSetFence", &GLMakeCommand<glSetFenceCmdType>, reinterpret_cast<void*>(&glcSetFence)},
    {"glBeginQuery", &GLMakeCommand<glBeginQueryCmdType>, reinterpret_cast<void*>(&glcBeginQuery)},
    {"glEndQuery", &GLMakeCommand<glEndQueryCmdType>, reinterpret_cast<void*>(&glcEndQuery)},
    {"glGetQueryResultAvailable", &GLMakeCommand<glGetQueryResultAvailableCmdType>,
     reinterpret_cast<void*>(&glcGetQueryResultAvailable)},
    {"glSetObjectName", &GLMakeCommand<glSetObjectNameCmdType>, reinterpret_cast<void*>(&glcSetObjectName)},
    {"glSetObjectTarget", &GLMakeCommand<glSetObjectTargetCmdType>,
     reinterpret_cast<void*>(&glcSetObjectTarget)},
    {"glSetObjectSize", &GLMakeCommand<glSetObjectSizeCmdType>, reinterpret_cast<void*>(&glcSetObjectSize)},
    {"glSetObjectClientStorage", &GLMakeCommand<glSetObjectClientStorageCmdType>,
     reinterpret_cast<void*>(&glcSetObjectClientStorage)},
    {"glSetObjectFormat", &GLMakeCommand<glSetObjectFormatCmdType>,
     reinterpret_cast<void*>(&glcSetObjectFormat)},
    {"glDeleteObjectName", &GLMakeCommand<glDeleteObjectNameCmdType>,
     reinterpret_cast<void*>(&glcDeleteObjectName)},
    {"glBeginRecording", &GLMakeCommand<glBeginRecordingCmdType>,
     reinterpret_cast<void*>(&glcBeginRecording)},
    {"glEndRecording", &GLMakeCommand<glEndRecordingCmdType>, reinterpret_cast<void*>(&glcEndRecording)},
    {"glFrameTimestamp", &GLMakeCommand<glFrameTimestampCmdType>,
     reinterpret_cast<void*>(&glcFrameTimestamp)},
    {"glComment", &GLMakeCommand<glCommentCmdType>, reinterpret_cast<void*>(&glcComment)},
    {"glStackCrawl", &GLMakeCommand<glStackCrawlCmdType>, reinterpret_cast<void*>(&glcStackCrawl)},
};

}  // namespace

void GLResetFrameTimestampsForTesting() {
    gTimestampBase = 0;
}

GLObjectMetadata& GLMetadataTables() {
    // A registry driven without any worker started still has somewhere to write.
    MakeMetadataTables();
    return *gMetadata;
}

GLCommandMakers GLObjectCommandMakers() {
    // The count comes from the array itself, so a new row needs no change here.
    return {kMakers, sizeof kMakers / sizeof kMakers[0]};
}
