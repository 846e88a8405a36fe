// zlib streams (header, deflate data, Adler-32), type 0x02.
#include <zlib.h>

#include "Packages/Pakvane/Compression/SComp.h"
#include "Packages/Pakvane/Compression/ScratchMemory.h"

namespace System_SComp {

namespace {
using Detail::ThreadArena;

int LevelFor(uint8_t parameter) {
    switch (parameter) {
        case kZlibBest:
            return 9;
        case kZlibFastest:
            return 1;
        default:
            return Z_DEFAULT_COMPRESSION;
    }
}

// Small blocks do not pay for a 32 KiB window. zlib raises 8 to 9, which
// still makes a valid stream.
int WindowBitsFor(uint32_t length) {
    int bits = 8;
    for (uint32_t limit = 256; bits < 15 && length > limit; limit <<= 1) ++bits;
    return bits;
}

void PrepareStream(z_stream& stream, ThreadArena& arena) {
    stream = z_stream{};
    stream.zalloc = &ThreadArena::ZlibAlloc;
    stream.zfree = &ThreadArena::ZlibFree;
    stream.opaque = &arena;
}
}  // namespace

bool CompressZlib(void* dst, uint32_t* dstLength, const void* src, uint32_t srcLength, int32_t* extra,
                  uint8_t parameter) {
    if (extra) *extra = 0;
    const uint32_t capacity = *dstLength;
    ThreadArena& arena = ThreadArena::Current();
    arena.Reset();
    z_stream stream;
    PrepareStream(stream, arena);
    if (deflateInit2(&stream, LevelFor(parameter), Z_DEFLATED, WindowBitsFor(srcLength), 8,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        *dstLength = capacity;
        return false;
    }
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(src));
    stream.avail_in = srcLength;
    stream.next_out = static_cast<Bytef*>(dst);
    stream.avail_out = capacity;
    const bool done = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    const uint32_t produced = static_cast<uint32_t>(stream.total_out);
    deflateEnd(&stream);
    *dstLength = done ? produced : capacity;
    return done;
}

bool DecompressZlib(void* dst, uint32_t* dstLength, const void* src, uint32_t srcLength) {
    ThreadArena& arena = ThreadArena::Current();
    arena.Reset();
    z_stream stream;
    PrepareStream(stream, arena);
    if (inflateInit(&stream) != Z_OK) return false;
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(src));
    stream.avail_in = srcLength;
    stream.next_out = static_cast<Bytef*>(dst);
    stream.avail_out = *dstLength;
    const bool done = inflate(&stream, Z_FINISH) == Z_STREAM_END;
    const uint32_t produced = static_cast<uint32_t>(stream.total_out);
    inflateEnd(&stream);
    if (!done) return false;
    *dstLength = produced;
    return true;
}

}  // namespace System_SComp
