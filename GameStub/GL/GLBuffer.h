#pragma once

#include <cstdint>

#include "GameStub/GL/GLObject.h"
#include "GameStub/GLWorker/GLStorage.h"

enum GLMapMode : int32_t {
    GLMap_NotMapped = -1,
    GLMap_ReadOnly = 0,
    GLMap_None = 1,
    GLMap_NoOverwrite = 2,
    GLMap_Discard = 3,
};

// A buffer object whose contents live in client storage. The recording thread maps and writes
// the storage block; a flush records the upload of what was written, and the worker copies it
// into the OpenGL buffer later. Pixel-pack buffers read back through the worker at once.
// The renderer's code owns buffers: a count that falls to zero does nothing here.
class GLBuffer : public GLObject {
public:
    // A buffer of `size` bytes with a fresh storage block of that size; `name` may be 0.
    GLBuffer(uint32_t name, uint32_t size, uint32_t target, uint32_t usage);
    ~GLBuffer() override;

    void Recycle() override {}

    // The address of bytes [offset, offset + length) for reading or writing; 0 and 0 map the
    // whole buffer. A read map of a pixel-pack buffer gives null when the worker could not map it.
    uint8_t* Map(uint32_t offset, uint32_t length, GLMapMode mode);
    // Ends the mapping; a write mapping adds what it covered to the written range.
    void Unmap(uint32_t length);
    // Records the upload of the written range and empties it.
    void Flush();
    // True when the current device's current vertex array holds this buffer in its slot.
    bool IsBound() const;

    uint32_t name;
    uint32_t size;
    uint32_t target;
    uint32_t usage;
    uint8_t uploaded = 0;
    uint8_t hasRange = 0;
    GLStorageBlock* block;
    uint32_t mapOffset = 0;
    uint32_t mapLength = 0;
    int32_t mapMode = GLMap_NotMapped;
    uint32_t writtenFirst = 0;
    uint32_t writtenEnd = 0;
    int32_t uploadMode = -1;
    uint32_t indexType = 0x1403;  // of an index buffer: GL_UNSIGNED_SHORT or GL_UNSIGNED_INT

private:
    // Binds to GL_PIXEL_PACK_BUFFER through the device and waits for every record before.
    void BindForReadBack();
};

// Records the vendor's ranged bind and notes the name in the worker's binding record at once.
void GLBindBufferRangeNV(uint32_t target, uint32_t index, uint32_t name, int32_t offset, int32_t size);

// The command family's spelling of the buffer operations.
inline uint8_t* GLBufferMap(GLBuffer* buffer, uint32_t offset, uint32_t length, GLMapMode mode) {
    return buffer->Map(offset, length, mode);
}
inline void GLBufferUnmap(GLBuffer* buffer, uint32_t length) {
    buffer->Unmap(length);
}
inline void GLBufferRecordUpdate(GLBuffer* buffer) {
    buffer->Flush();
}
