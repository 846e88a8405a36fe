/*
 * Runs buffer work on the worker: binds, uploads, maps and the lifetime of client storage. The
 * issuing thread writes into a storage block, widens the block's pending range and queues an
 * update. The first update to run takes the whole range and sends it, and later ones may find
 * nothing left. The tracked bind keeps a table of what the queue has bound, which the direct map
 * and unmap use to borrow a target and restore it. Replays work on blocks of their own, kept by
 * recorded pointer.
 */
#include "GameStub/GLCommands/GLBufferCommands.h"

#include <new>

#include "GameStub/GLCommands/GLRegisterCommands.h"
#include "Platform/CGL/CGLContext.h"

namespace {

// Indices of commands in the registry, passed to GLImplementationOf together with the function
// type to cast to. They must follow the registration order, or a call goes through a function with
// another signature.
constexpr uint32_t kBindBuffer = 43;
constexpr uint32_t kBufferData = 55;
constexpr uint32_t kBufferParameteriAPPLE = 56;
constexpr uint32_t kUpdateBufferInternal = 210;
constexpr unsigned int kUniformBuffer = 0x8DEE;  // GL_UNIFORM_BUFFER_EXT
constexpr unsigned int kMapDiscard = 3;

using BindFn = void (*)(void*, unsigned int, unsigned int);

// Set by the range upload when the GL gave it no mapping, read by the update that called it.
thread_local bool tRangeNotSent = false;

// The worker binds `buffer` for the direct command when the tracked bind left another one there,
// and puts that one back afterwards, so queued records still see the queue's binding.
template <class Call>
void WithBuffer(unsigned int target, unsigned int buffer, Call call) {
    uint32_t const previous = GLBoundBuffer(GLBufferTargetSlot(target)).load();
    void* const handle = GLCurrentRenderer();
    // Binds through the plain command, not the tracked one, so the table keeps the queue's view.
    // With 5 tracked and 9 wanted, the GL sees bind 9, the call, then bind 5.
    if (buffer != previous) GLImplementationOf<BindFn>(kBindBuffer)(handle, target, buffer);
    call(handle);
    if (buffer != previous) GLImplementationOf<BindFn>(kBindBuffer)(handle, target, previous);
}

}  // namespace

// Made on first use and never destroyed, so it stays usable while other statics are torn down.
std::map<uintptr_t, GLReplayBlock>& GLClientStorageTable() {
    static auto* const table = new std::map<uintptr_t, GLReplayBlock>;
    return *table;
}

// The record is an 8-byte pointer and a 4-byte size. The pointer comes from the recording, so here
// it serves as a key and is passed on, but nothing is read through it.
void GLClientStorageBufferAllocCmdType::Replay(uint8_t*& cursor) {
    void* const memory = GLLoad<void*>(cursor);
    uint32_t const size = GLLoad<uint32_t>(cursor + 8);
    cursor += 12;
    GLReplayBlock& entry = GLClientStorageTable()[reinterpret_cast<uintptr_t>(memory)];
    // An entry made by an earlier alloc of the same pointer is replaced: its block goes first.
    delete[] entry.block;
    // A failed allocation leaves a null block with size 0, so the size never promises bytes that
    // are not there.
    entry.block = new (std::nothrow) uint8_t[size];
    entry.size = entry.block ? size : 0;
    reinterpret_cast<void (*)(void*, void*, unsigned int)> (*implementation)(GLCurrentRenderer(), memory,
                                                                             size);
}

void GLClientStorageBufferDeleteCmdType::Replay(uint8_t*& cursor) {
    void* const memory = GLLoad<void*>(cursor);
    // The cursor moves past the pointer, the length and that many trailing bytes before the
    // lookup, so a pointer without an entry still leaves it at the next record. A length of 4
    // moves it 16 bytes.
    cursor += 12 + GLLoad<uint32_t>(cursor + 8);
    auto& table = GLClientStorageTable();
    auto it = table.find(reinterpret_cast<uintptr_t>(memory));
    if (it == table.end()) return;
    delete[] it->second.block;
    table.erase(it);
}

void glMapBufferCmdType::Execute() {
    WithBuffer(target, buffer, [&](void* handle) {
        result = reinterpret_cast<void* (*)(void*, unsigned int, unsigned int)>(*implementation)(
            handle, target, access);
    });
}

void glUnmapBufferCmdType::Execute() {
    WithBuffer(target, buffer, [&](void* handle) {
        result = reinterpret_cast<unsigned char (*)(void*, unsigned int)>(*implementation)(handle, target);
    });
}

void glcBindBuffer2(void* handle, unsigned int target, unsigned int buffer) {
    // WithBuffer trusts this table, so a queued bind that bypasses this function would make it
    // restore the wrong buffer.
    GLBoundBuffer(GLBufferTargetSlot(target)).store(buffer);
    GLImplementationOf<BindFn>(kBindBuffer)(handle, target, buffer);
}

// Maps just the range, copies, flushes and unmaps. `data` already points at the first byte to
// send, not at the start of the block. If a function or the mapping is missing, it raises the
// flag, because it has no return value to tell its caller.
void glcUpdateBufferInternal(void* handle, unsigned int target, unsigned int offset, unsigned int length,
                             unsigned char const* data) {
    CGLContextObject* context = CGLGetCurrentContext();
    void* const* map = context ? context->Cell("glMapBufferRange") : nullptr;
    void* const* flush = context ? context->Cell("glFlushMappedBufferRange") : nullptr;
    void* const* unmap = context ? context->Cell("glUnmapBuffer") : nullptr;
    if (!map || !flush || !unmap) {
        tRangeNotSent = true;
        return;
    }
    // Write access with an explicit flush, synchronised: a draw queued before never sees these bytes.
    constexpr unsigned int kAccess = 0x0002 | 0x0010;  // GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT
    auto* const mapped =
        static_cast<uint8_t*>(reinterpret_cast<void* (*)(void*, unsigned int, long, long, unsigned int)>(
            *map)(handle, target, offset, length, kAccess));
    if (!mapped) {
        tRangeNotSent = true;
        return;
    }
    std::memcpy(mapped, data, length);
    // The flush offset counts from the start of the mapping, so it is 0 even for a range that
    // begins at byte 16.
    reinterpret_cast<void (*)(void*, unsigned int, long, long)> (*flush)(handle, target, 0, length);
    reinterpret_cast<unsigned char (*)(void*, unsigned int)> (*unmap)(handle, target);
}

// Sends what is pending for the block, which may be more than the range this record names, or
// nothing if an earlier update took it. With [16, 32), [8, 20) and [30, 64) queued together, the
// first update takes [8, 64) and leaves (64, 64). The second then sees 64 > 8 and sends nothing.
void glcUpdateBuffer(void* handle, unsigned int size, unsigned int target, unsigned int usage,
                     GLStorageBlock* data, unsigned int start, unsigned int end, unsigned int mode,
                     bool initialised) {
    // Take the pending range unless an earlier update of this block already took it.
    uint64_t range = data->pending.load();
    while (GLRangeFirst(range) <= start) {
        uint64_t const taken = GLRange(GLRangeEnd(range), GLRangeEnd(range));
        // A failed exchange reloads `range`, so a widening by the issuing thread in the meantime
        // is included in the next try.
        if (data->pending.compare_exchange_weak(range, taken)) break;
    }
    uint32_t const s = GLRangeFirst(range);
    uint32_t const e = GLRangeEnd(range);
    // Uniform buffers go on even when their bytes were already taken, and send their own [start,
    // end) below.
    if (s < end || target == kUniformBuffer) {
        bool sent = false;
        // A first update hands over the whole block, so no range follows. A discard respecifies
        // the store with no data, and the range must still be sent.
        if (mode == kMapDiscard || !initialised) {
            using DataFn = void (*)(void*, unsigned int, long, void const*, unsigned int);
            GLImplementationOf<DataFn>(kBufferData)(handle, target, size,
                                                    initialised ? nullptr : data->memory, usage);
            if (!initialised) {
                using ParameterFn = void (*)(void*, unsigned int, unsigned int, int);
                auto const parameter = GLImplementationOf<ParameterFn>(kBufferParameteriAPPLE);
                parameter(handle, target, 0x8A12, 0);  // GL_BUFFER_SERIALIZED_MODIFY_APPLE
                parameter(handle, target, 0x8A13, 0);  // GL_BUFFER_FLUSHING_UNMAP_APPLE
                sent = true;
            }
        }
        if (!sent) {
            uint32_t const offset = target == kUniformBuffer ? start : s;
            uint32_t const length = target == kUniformBuffer ? end - start : e - s;
            using InternalFn =
                void (*)(void*, unsigned int, unsigned int, unsigned int, unsigned char const*);
            // The upload only ever raises the flag, so it is lowered before the call.
            tRangeNotSent = false;
            GLImplementationOf<InternalFn>(kUpdateBufferInternal)(handle, target, offset, length,
                                                                  data->memory + offset);
            // Bytes the GL would not take stay pending for the next update.
            if (tRangeNotSent) GLWidenPendingRange(data, offset, offset + length);
            tRangeNotSent = false;
        }
    }
    // Reached on every path, sent or not, to balance the reference taken when the update was
    // queued.
    data->Release();
}

// The queued record needs no GL work. The command matters to a replay, which makes its block
// before calling this.
void glcClientStorageBufferAlloc(void*, void*, unsigned int) {}

void glcClientStorageBufferDelete(void*, void* memory) {
    // The issuing thread made the memory as an array.
    delete[] static_cast<uint8_t*>(memory);
}

namespace {
// An entry with a third member runs the layer's own function. The others start without one and are
// bound later, to the current context or, for the vendor's ranged bind, to the extended context's
// table.
GLCommandMaker const kMakers[] = {
    {"glBindBuffer", &GLMakeCommand<glBindBufferCmdType>},
    {"glBindBuffer_", &GLMakeCommand<glBindBuffer2CmdType>, reinterpret_cast<void*>(&glcBindBuffer2)},
    {"glBindBufferRangeNV", &GLMakeCommand<glBindBufferRangeNVCmdType>},
    {"glBufferData", &GLMakeCommand<glBufferDataCmdType>},
    {"glBufferParameteriAPPLE", &GLMakeCommand<glBufferParameteriAPPLECmdType>},
    {"glFlushMappedBufferRangeAPPLE", &GLMakeCommand<glFlushMappedBufferRangeAPPLECmdType>},
    {"glUpdateBufferInternal", &GLMakeCommand<glUpdateBufferInternalCmdType>,
     reinterpret_cast<void*>(&glcUpdateBufferInternal)},
    {"glClientStorageBufferDeleteMemory", &GLMakeCommand<GLClientStorageBufferDeleteCmdType>,
     reinterpret_cast<void*>(&glcClientStorageBufferDelete)},
    {"glClientStorageBufferAllocMemory", &GLMakeCommand<GLClientStorageBufferAllocCmdType>,
     reinterpret_cast<void*>(&glcClientStorageBufferAlloc)},
    {"glUpdateBuffer", &GLMakeCommand<glUpdateBufferCmdType>, reinterpret_cast<void*>(&glcUpdateBuffer)},
    {"glMapBuffer", &GLMakeCommand<glMapBufferCmdType>},
    {"glUnmapBuffer", &GLMakeCommand<glUnmapBufferCmdType>},
};
}  // namespace

GLCommandMakers GLBufferCommandMakers() {
    return {kMakers, sizeof kMakers / sizeof kMakers[0]};
}
