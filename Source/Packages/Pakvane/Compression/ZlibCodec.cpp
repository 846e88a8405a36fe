// zlib streams (header, deflate data, Adler-32), type 0x02.
#include <libdeflate.h>
#include <zlib.h>

#include <memory>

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

// A block is always decoded whole into a buffer that holds all of it, so the streaming inflater's
// state machine buys nothing: a whole-buffer decoder gives the same answers (a complete stream with
// a good Adler-32 that fits the buffer; bytes after the stream's end are not read) in well under
// half the time. One decoder per thread, made on its first block.
struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

libdeflate_decompressor* ThreadDecompressor() {
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(
        libdeflate_alloc_decompressor());
    return decompressor.get();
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
    libdeflate_decompressor* decompressor = ThreadDecompressor();
    if (!decompressor || !src) return false;
    size_t consumed = 0, produced = 0;
    if (libdeflate_zlib_decompress_ex(decompressor, src, srcLength, dst, *dstLength, &consumed, &produced) !=
        LIBDEFLATE_SUCCESS)
        return false;
    *dstLength = static_cast<uint32_t>(produced);
    return true;
}

}  // namespace System_SComp
