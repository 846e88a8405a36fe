#pragma once

#include <map>

#include "GameStub/GLCommands/GLCommand.h"
#include "GameStub/GLWorker/GLStorage.h"

// Buffer objects: binding, data, maps, ranged uploads and client storage.
struct glcBindBuffer {};
struct glcBindBuffer2 {};
struct glcBindBufferRangeNV {};
struct glcBufferData {};
struct glcBufferParameteriAPPLE {};
struct glcFlushMappedBufferRangeAPPLE {};
struct glcUpdateBufferInternal {};
struct glcClientStorageBufferDelete {};
struct glcClientStorageBufferAlloc {};
struct glcUpdateBuffer {};
struct glcMapBuffer {};
struct glcUnmapBuffer {};

using glBindBufferCmdType =
    GLCommand2<glcBindBuffer, unsigned int, unsigned int, void, GLCommandModeAsynchronous>;
// The tracked bind: the worker keeps what it bound per binding slot.
using glBindBuffer2CmdType =
    GLCommand2<glcBindBuffer2, unsigned int, unsigned int, void, GLCommandModeAsynchronous>;
// The vendor's ranged bind: bound to the extended context's table, never to a context's cells.
using glBindBufferRangeNVCmdType = GLCommand5<glcBindBufferRangeNV, unsigned int, unsigned int, unsigned int,
                                              long, long, void, GLCommandModeAsynchronous>;
using glBufferDataCmdType = GLCommand4<glcBufferData, unsigned int, long, GLVariableArray<void const, false>,
                                       unsigned int, void, GLCommandModeAsynchronous>;
using glBufferParameteriAPPLECmdType =
    GLCommand3<glcBufferParameteriAPPLE, unsigned int, unsigned int, int, void, GLCommandModeAsynchronous>;
using glFlushMappedBufferRangeAPPLECmdType =
    GLCommand3<glcFlushMappedBufferRangeAPPLE, unsigned int, long, long, void, GLCommandModeAsynchronous>;
using glUpdateBufferInternalCmdType =
    GLCommand4<glcUpdateBufferInternal, unsigned int, unsigned int, unsigned int,
               GLVariableArray<unsigned char const, false>, void, GLCommandModeAsynchronous>;

// Frees client-storage memory once every record queued before it has run. A replay frees the
// block its own alloc made for the recorded pointer, never the pointer itself.
class GLClientStorageBufferDeleteCmdType
    : public GLCommand1<glcClientStorageBufferDelete, GLClientStorageBuffer, void,
                        GLCommandModeAsynchronous> {
public:
    using GLCommand::GLCommand;
    void Replay(uint8_t*& cursor) override;
};

// Announces client-storage memory; a replay makes a block of its own for the recorded pointer.
class GLClientStorageBufferAllocCmdType
    : public GLCommand2<glcClientStorageBufferAlloc, void*, unsigned int, void, GLCommandModeAsynchronous> {
public:
    using GLCommand::GLCommand;
    void Replay(uint8_t*& cursor) override;
};

struct GLReplayBlock {
    uint8_t* block;
    uint32_t size;
};
// Recorded client-storage pointer to the block a replay made for it.
std::map<uintptr_t, GLReplayBlock>& GLClientStorageTable();

// Sends the pending bytes of a buffer's storage block; the record holds a reference to the block.
class glUpdateBufferCmdType
    : public GLCommand8<glcUpdateBuffer, unsigned int, unsigned int, unsigned int, GLStorageBlock*,
                        unsigned int, unsigned int, unsigned int, bool, void, GLCommandModeAsynchronous> {
public:
    using GLCommand::GLCommand;
    void AddDataReference(GLStorageBlock* block) { block->AddReference(); }
    void WidenPendingRange(GLStorageBlock* block, uint32_t first, uint32_t end) {
        GLWidenPendingRange(block, first, end);
    }
    // A recorded block names the recording process's storage: a replay sends nothing.
    void Replay(uint8_t*& cursor) override { cursor += 33; }
};

// The read map of a pixel-pack buffer, run as the direct command with its arguments and result in
// the object.
class glMapBufferCmdType
    : public GLCommand2<glcMapBuffer, unsigned int, unsigned int, void*, GLCommandModeSynchronous> {
public:
    using GLCommand::GLCommand;
    void Execute() override;

    unsigned int target = 0;
    unsigned int access = 0;
    unsigned int buffer = 0;
    void* result = nullptr;
};

class glUnmapBufferCmdType
    : public GLCommand1<glcUnmapBuffer, unsigned int, unsigned char, GLCommandModeSynchronous> {
public:
    using GLCommand::GLCommand;
    void Execute() override;

    unsigned int target = 0;
    unsigned int buffer = 0;
    unsigned char result = 0;
};

// The layer's own cells.
void glcBindBuffer2(void* handle, unsigned int target, unsigned int buffer);
void glcUpdateBufferInternal(void* handle, unsigned int target, unsigned int offset, unsigned int length,
                             unsigned char const* data);
void glcUpdateBuffer(void* handle, unsigned int size, unsigned int target, unsigned int usage,
                     GLStorageBlock* data, unsigned int start, unsigned int end, unsigned int mode,
                     bool initialised);
void glcClientStorageBufferAlloc(void* handle, void* memory, unsigned int size);
void glcClientStorageBufferDelete(void* handle, void* memory);
