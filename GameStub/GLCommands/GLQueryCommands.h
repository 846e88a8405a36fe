/*
 * Declares state, naming, fence and drain commands as types, mostly from macro lists, and changes
 * what some of them do on replay. The same lists fill the table of makers, so a row added here is
 * both declared and given a maker. A replay takes a cursor into recorded bytes, calls GL through
 * the implementation pointer and must leave the cursor at the next record. Generation and deletion
 * share one name table per object type, while the fence wait takes its argument from the command
 * object.
 */
#pragma once

#include <map>
#include <vector>

#include "GameStub/GLCommands/GLCommand.h"

// State getters, name generation and deletion, query objects, APPLE fences and the pipeline
// drains.

using GLQueryName = GLObjectName<unsigned int, eGLOQuery, eGLObjectNameBehaviorUse>;
using GLFenceName = GLObjectName<unsigned int, eGLOFence, eGLObjectNameBehaviorUse>;

// Each row is name, result, mode, then argument kinds; the mode word is pasted onto GLCommandMode.
#define VEXMOOR_GL_QUERY_COMMANDS(X)                                                                  \
    X(glGetBooleanIndexedvEXT, void, Synchronous, unsigned int, unsigned int,                         \
      GLFixedArray<unsigned char, 4u, false>)                                                         \
    X(glGetLightfv, void, Synchronous, unsigned int, unsigned int, GLFixedArray<float, 4u, false>)    \
    X(glGetMaterialfv, void, Synchronous, unsigned int, unsigned int, GLFixedArray<float, 4u, false>) \
    X(glGetClipPlane, void, Synchronous, unsigned int, GLFixedArray<double, 4u, false>)               \
    X(glGetString, unsigned char const*, Synchronous, unsigned int)                                   \
    X(glGetError, unsigned int, Synchronous)                                                          \
    X(glIsEnabled, unsigned char, Synchronous, unsigned int)                                          \
    X(glBeginQueryARB, void, Asynchronous, unsigned int, GLQueryName)                                 \
    X(glEndQueryARB, void, Asynchronous, unsigned int)                                                \
    X(glGetQueryivARB, void, Synchronous, unsigned int, unsigned int, GLFixedArray<int, 1u, false>)   \
    X(glGetQueryObjectuivARB, void, Synchronous, GLQueryName, unsigned int,                           \
      GLFixedArray<unsigned int, 1u, false>)                                                          \
    X(glSetFenceAPPLE, void, Asynchronous, GLFenceName)                                               \
    X(glTestFenceAPPLE, unsigned char, Synchronous, GLFenceName)                                      \
    X(glTestObjectAPPLE, unsigned char, Synchronous, unsigned int, unsigned int)                      \
    X(glFlush, void, Synchronous)                                                                     \
    X(glFinish, void, Synchronous)                                                                    \
    X(glFlushRenderAPPLE, void, Asynchronous)

// The tag struct keeps commands with equal signatures, such as glGetLightfv and glGetMaterialfv,
// distinct types. The ## before __VA_ARGS__ drops the comma for rows without arguments, such as
// glFlush.
#define VEXMOOR_GL_QUERY_TYPE(name, result, mode, ...) \
    struct glc_##name {};                              \
    using name##CmdType = GLCommand<glc_##name, result, GLCommandMode##mode, ##__VA_ARGS__>;
VEXMOOR_GL_QUERY_COMMANDS(VEXMOOR_GL_QUERY_TYPE)
#undef VEXMOOR_GL_QUERY_TYPE

// How many values GL writes for a state parameter when that may be more than four; 0 for the
// lists whose length GL alone knows, -1 for every other parameter (four or fewer).
int GLParameterValueCount(unsigned int pname);

// A one-parameter getter. A recorded block has room for N values only, so a replay of a
// parameter that answers more is not handed to GL at all.
template <class Tag, class T, uint32_t N>
class GLGetterCmdType
    : public GLCommand<Tag, void, GLCommandModeSynchronous, unsigned int, GLFixedArray<T, N, false>> {
public:
    using Base = GLCommand<Tag, void, GLCommandModeSynchronous, unsigned int, GLFixedArray<T, N, false>>;
    using Base::Base;
    // Peeks at the parameter without moving the cursor. For glGetIntegerv N is 4: 0x0BA6 counts 16
    // and is refused, while an unlisted parameter counts -1 and is passed on. glGetFloatv has room
    // for 16, so the same matrix goes through. A count of 0 is refused for any N, as its length
    // has no known bound.
    void Replay(uint8_t*& cursor) override {
        int const count = GLParameterValueCount(GLLoad<unsigned int>(cursor));
        if (count < 0 || (count > 0 && count <= static_cast<int>(N))) {
            Base::Replay(cursor);
            return;
        }
        // A refused record is still stepped over, or the next replay would start inside it: 4 + 8
        // + 16 = 28 bytes for glGetIntegerv.
        cursor += this->RecordedSize(cursor);
    }
};
#define VEXMOOR_GL_GETTER_TYPE(name, type, n) \
    struct glc_##name {};                     \
    using name##CmdType = GLGetterCmdType<glc_##name, type, n>;
VEXMOOR_GL_GETTER_TYPE(glGetIntegerv, int, 4u)
VEXMOOR_GL_GETTER_TYPE(glGetFloatv, float, 16u)
VEXMOOR_GL_GETTER_TYPE(glGetDoublev, double, 16u)
VEXMOOR_GL_GETTER_TYPE(glGetBooleanv, unsigned char, 4u)
#undef VEXMOOR_GL_GETTER_TYPE

// What a replayed generation received, per object type: recorded name to the replaying
// context's name. Only replayed generation and deletion touch them.
std::map<uint32_t, uint32_t>& GLReplayNameTable(eGLObjectNameType type);

template <class Tag, eGLObjectNameType Type, class T>
class GLGenCommandCmdType
    : public GLCommand<Tag, void, GLCommandModeSynchronous, int, GLVariableArray<T, true>> {
public:
    using Base = GLCommand<Tag, void, GLCommandModeSynchronous, int, GLVariableArray<T, true>>;
    using Base::Base;
    // The block holds the count at 0 and the array's pointer at 4. GL writes into a separate
    // vector, so the recorded names survive the call and can be paired with the new ones by index.
    void Replay(uint8_t*& cursor) override {
        uint8_t* block = cursor;
        // Has to run before the pointer at block + 4 is loaded below.
        GLKind<GLVariableArray<T, true>>::FixRecorded(block + 4);
        cursor += this->RecordedSize(block);
        int const count = GLLoad<int>(block);
        T const* recorded = GLLoad<T*>(block + 4);
        std::vector<T> fresh(count > 0 ? static_cast<size_t>(count) : 0);
        // implementation points at the function pointer, hence the dereference; this-> is needed
        // because the base depends on template parameters.
        reinterpret_cast<void (*)(void*, int, T*)> (*this->implementation)(GLCurrentRenderer(), count,
                                                                           fresh.data());
        // GL has been called by now, but with no recorded names there is nothing to pair the new
        // ones with.
        if (!recorded) return;
        std::map<uint32_t, uint32_t>& table = GLReplayNameTable(Type);
        // Assignment replaces an older pair: replaying names 1, 2, 3 first to 7, 8, 9 and then to
        // 17, 18, 19 leaves just the second set.
        for (int i = 0; i < count; ++i) table[recorded[i]] = fresh[static_cast<size_t>(i)];
    }
};

template <class Tag, eGLObjectNameType Type, class T>
class GLDeleteCommandCmdType
    : public GLCommand<Tag, void, GLCommandModeAsynchronous, int, GLVariableArray<T const, true>> {
public:
    using Base = GLCommand<Tag, void, GLCommandModeAsynchronous, int, GLVariableArray<T const, true>>;
    using Base::Base;
    // Drops the pairs before GL is called; a name that was never paired is passed over. A null
    // array leaves the table alone, yet the call is still made with the recorded count.
    void Replay(uint8_t*& cursor) override {
        uint8_t* block = cursor;
        GLKind<GLVariableArray<T const, true>>::FixRecorded(block + 4);
        cursor += this->RecordedSize(block);
        int const count = GLLoad<int>(block);
        T const* names = GLLoad<T const*>(block + 4);
        if (names) {
            std::map<uint32_t, uint32_t>& table = GLReplayNameTable(Type);
            for (int i = 0; i < count; ++i) table.erase(names[i]);
        }
        reinterpret_cast<void (*)(void*, int, T const*)> (*this->implementation)(GLCurrentRenderer(), count,
                                                                                 names);
    }
};

// Each row gives the command, the class template that replays it, and the object type whose table
// it uses.
#define VEXMOOR_GL_NAME_COMMANDS(X)                                       \
    X(glGenQueriesARB, GLGenCommandCmdType, eGLOQuery)                    \
    X(glGenFencesAPPLE, GLGenCommandCmdType, eGLOFence)                   \
    X(glDeleteBuffers, GLDeleteCommandCmdType, eGLOBuffer)                \
    X(glDeleteProgramsARB, GLDeleteCommandCmdType, eGLOProgram)           \
    X(glDeleteTextures, GLDeleteCommandCmdType, eGLOTexture)              \
    X(glDeleteRenderbuffersEXT, GLDeleteCommandCmdType, eGLORenderbuffer) \
    X(glDeleteFramebuffersEXT, GLDeleteCommandCmdType, eGLOFramebuffer)   \
    X(glDeleteFencesAPPLE, GLDeleteCommandCmdType, eGLOFence)             \
    X(glDeleteQueriesARB, GLDeleteCommandCmdType, eGLOQuery)              \
    X(glDeleteVertexArraysAPPLE, GLDeleteCommandCmdType, eGLOVertexArray)
#define VEXMOOR_GL_NAME_TYPE(name, kind, type) \
    struct glc_##name {};                      \
    using name##CmdType = kind<glc_##name, type, unsigned int>;
VEXMOOR_GL_NAME_COMMANDS(VEXMOOR_GL_NAME_TYPE)
#undef VEXMOOR_GL_NAME_TYPE

// Waited for as the worker's direct command: the fence to finish lives in the object, written
// inside the worker's serialised hand-over so that two waiting threads never share it.
struct glc_glFinishFenceAPPLE {};
class glFinishFenceAPPLECmdType
    : public GLCommand<glc_glFinishFenceAPPLE, void, GLCommandModeAsynchronous, GLFenceName> {
public:
    using GLCommand::GLCommand;
    // Direct run for the worker: the argument comes from the member, not from a queued block.
    void Execute() override {
        reinterpret_cast<void (*)(void*, unsigned int)> (*implementation)(GLCurrentRenderer(), fence);
    }
    // On the issuing thread: returns once the worker has finished `name`.
    void Wait(GLWorker& worker, unsigned int name) {
        // If the field were set before the call, threads waiting for 1000 and 2000 could both end
        // up finishing 2000, and 1000 would be left unfinished.
        worker.RunImmediate(*this, [&] { fence = name; });
    }
    unsigned int fence = 0;
};
