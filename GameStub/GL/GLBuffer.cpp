/*
 * Hands out addresses in a client-side storage block and turns what was written there into upload
 * records for the worker. Map and Unmap gather one written range over any number of write
 * mappings; Flush records that range and starts a new one. Blocks are reference-counted, so a
 * queued upload keeps its bytes when the buffer moves to another block or dies. Read maps of
 * pixel-pack buffers leave this path and run on the worker while the caller waits.
 */
#include "GameStub/GL/GLBuffer.h"

#include "GameStub/GL/GLDevice.h"
#include "GameStub/GLCommands/GLBufferCommands.h"
#include "GameStub/GLCommands/GLKinds.h"

namespace {
constexpr uint32_t kPixelPackBuffer = 0x88EB;
constexpr uint32_t kReadOnly = 0x88B8;
}  // namespace

GLBuffer::GLBuffer(uint32_t name, uint32_t size, uint32_t target, uint32_t usage)
    : name(name), size(size), target(target), usage(usage), block(GLStoragePool::First(size)) {}

GLBuffer::~GLBuffer() {
    // A queued upload may still hold the block; the last reference returns it.
    block->Release();
}

void GLBuffer::BindForReadBack() {
    if (GLDevice* device = GLDevice::Current()) device->BindBuffer(this, kPixelPackBuffer);
    // The direct command overtakes the queue: what fills the buffer must have run first.
    GLLayerRecord("glFlush", 0);
    GLLayerWorker().FlushAndWait();
}

uint8_t* GLBuffer::Map(uint32_t offset, uint32_t length, GLMapMode mode) {
    if (offset == 0 && length == 0) length = size;
    mapOffset = offset;
    mapLength = length;
    mapMode = mode;
    if (mode == GLMap_Discard) {
        // The written range described the old block, so it is dropped with it; the next Unmap
        // starts a new range in discard mode.
        block = GLStoragePool::Take(block);
        hasRange = 0;
        return block->memory + offset;
    }
    if (mode == GLMap_ReadOnly && target == kPixelPackBuffer) {
        BindForReadBack();
        auto& map = dynamic_cast<glMapBufferCmdType&>(GLLayerCommand("glMapBuffer"));
        // Cleared first so that a map that fails reads as null.
        map.result = nullptr;
        GLLayerWorker().RunImmediate(map, [&] {
            map.target = kPixelPackBuffer;
            map.access = kReadOnly;
            map.buffer = name;
        });
        // The offset is added only to a real address; null plus 8 would look like a valid pointer
        // to the caller.
        return map.result ? static_cast<uint8_t*>(map.result) + offset : nullptr;
    }
    return block->memory + offset;
}

void GLBuffer::Unmap(uint32_t length) {
    if (mapMode == GLMap_NotMapped) return;
    if (mapMode == GLMap_ReadOnly) {
        mapMode = GLMap_NotMapped;
        if (target == kPixelPackBuffer) {
            // Another buffer may have been bound since the map, and the unmap acts on whatever the
            // target holds.
            if (GLDevice* device = GLDevice::Current()) device->BindBuffer(this, kPixelPackBuffer);
            auto& unmap = dynamic_cast<glUnmapBufferCmdType&>(GLLayerCommand("glUnmapBuffer"));
            GLLayerWorker().RunImmediate(unmap, [&] {
                unmap.target = kPixelPackBuffer;
                unmap.buffer = name;
            });
        }
        return;
    }
    // The first write mapping sets range and mode and ignores `length`; later ones only widen the
    // range. The union is one span, so [0, 8) and [64, 96) become [0, 96) with the gap included.
    if (!hasRange) {
        writtenFirst = mapOffset;
        writtenEnd = mapOffset + mapLength;
        uploadMode = mapMode;
    } else {
        if (length) mapLength = length;
        if (mapOffset < writtenFirst) writtenFirst = mapOffset;
        if (mapOffset + mapLength > writtenEnd) writtenEnd = mapOffset + mapLength;
    }
    hasRange = 1;
    mapMode = GLMap_NotMapped;
}

void GLBuffer::Flush() {
    // This reference belongs to the record: the block must outlive a discard or the destructor
    // until the worker has copied from it.
    block->AddReference();
    GLWidenPendingRange(block, writtenFirst, writtenEnd);
    uint8_t* record = GLLayerRecord("glUpdateBuffer", 33);
    GLStore(record, size);
    GLStore(record + 4, target);
    GLStore(record + 8, usage);
    GLStore(record + 12, block);
    GLStore(record + 20, writtenFirst);
    GLStore(record + 24, writtenEnd);
    GLStore(record + 28, uploadMode);
    // Holds the state before this flush, so only the first record carries false; the flag is set
    // right after.
    GLStore<bool>(record + 32, uploaded != 0);
    uploaded = 1;
    hasRange = 0;
    writtenFirst = 0;
    writtenEnd = 0;
    uploadMode = -1;
}

bool GLBuffer::IsBound() const {
    GLDevice* const device = GLDevice::Current();
    return name && device && device->currentVertexArray->bufferNames[GLBufferTargetSlot(target)] == name;
}

void GLBindBufferRangeNV(uint32_t target, uint32_t index, uint32_t name, int32_t offset, int32_t size) {
    GLBoundBuffer(GLBufferTargetSlot(target)).store(name);
    uint8_t* record = GLLayerRecord("glBindBufferRangeNV", 20);
    GLStore(record, target);
    GLStore(record + 4, index);
    GLStore(record + 8, name);
    GLStore(record + 12, offset);
    GLStore(record + 16, size);
}
