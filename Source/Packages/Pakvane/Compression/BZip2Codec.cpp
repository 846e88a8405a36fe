// bzip2 streams, type 0x10: one whole buffer to another, through bzip2's stream interface so that
// the streams take the allocator the program set.
#include <bzlib.h>

#include <atomic>

#include "Packages/Pakvane/Compression/SComp.h"

namespace System_SComp {

namespace {
constexpr int kBlockSize = 9;  // 900 kB blocks
constexpr int kVerbosity = 0;
constexpr int kDefaultWorkFactor = 0;
constexpr int kNormalMemory = 0;  // not the small-memory decoder

// While the functions are null, bzlib falls back on its own malloc and free.
std::atomic<BZip2AllocFunction> g_alloc{nullptr};
std::atomic<BZip2FreeFunction> g_free{nullptr};
std::atomic<void*> g_opaque{nullptr};

// Each stream takes its own copy of the allocator, so memory obtained in Init goes back through
// the matching free function in End, even if SetBZip2Allocator runs in between.
bz_stream NewStream() {
    bz_stream stream{};
    stream.bzalloc = g_alloc.load();
    stream.bzfree = g_free.load();
    stream.opaque = g_opaque.load();
    return stream;
}

// BZ_OK with *dstLength the bytes written; BZ_OUTBUFF_FULL when they do not fit; another code on a
// failure.
int CompressWhole(char* dst, unsigned int* dstLength, char* src, unsigned int srcLength) {
    bz_stream stream = NewStream();
    int result = BZ2_bzCompressInit(&stream, kBlockSize, kVerbosity, kDefaultWorkFactor);
    if (result != BZ_OK) return result;
    stream.next_in = src;
    stream.avail_in = srcLength;
    stream.next_out = dst;
    stream.avail_out = *dstLength;
    // All input is already in avail_in, so one BZ_FINISH call is enough: BZ_FINISH_OK means
    // compressed bytes are still waiting for room.
    result = BZ2_bzCompress(&stream, BZ_FINISH);
    if (result == BZ_FINISH_OK)
        result = BZ_OUTBUFF_FULL;
    else if (result == BZ_STREAM_END)
        result = BZ_OK;
    // avail_out counts down from the capacity: 1000 given and 300 left makes 700 written.
    if (result == BZ_OK) *dstLength -= stream.avail_out;
    BZ2_bzCompressEnd(&stream);
    return result;
}

int DecompressWhole(char* dst, unsigned int* dstLength, char* src, unsigned int srcLength) {
    bz_stream stream = NewStream();
    int result = BZ2_bzDecompressInit(&stream, kVerbosity, kNormalMemory);
    if (result != BZ_OK) return result;
    stream.next_in = src;
    stream.avail_in = srcLength;
    stream.next_out = dst;
    stream.avail_out = *dstLength;
    result = BZ2_bzDecompress(&stream);
    // BZ_OK means the end of the stream was not reached: with output room left the input ran out,
    // otherwise the output filled first. Both count as failure.
    if (result == BZ_OK)
        result = stream.avail_out > 0 ? BZ_UNEXPECTED_EOF : BZ_OUTBUFF_FULL;
    else if (result == BZ_STREAM_END)
        result = BZ_OK;
    if (result == BZ_OK) *dstLength -= stream.avail_out;
    // Runs after failed decodes too, since a successful Init has allocated state.
    BZ2_bzDecompressEnd(&stream);
    return result;
}
}  // namespace

void SetBZip2Allocator(BZip2AllocFunction alloc, BZip2FreeFunction free, void* opaque) {
    g_alloc = alloc;
    g_free = free;
    g_opaque = opaque;
}

bool CompressBZip2(void* dst, uint32_t* dstLength, const void* src, uint32_t srcLength, int32_t* extra,
                   uint8_t /*parameter*/) {
    if (extra) *extra = 0;
    unsigned int produced = *dstLength;
    const int result = CompressWhole(static_cast<char*>(dst), &produced,
                                     static_cast<char*>(const_cast<void*>(src)), srcLength);
    // A failure reports at least the source size, so it never looks like a gain: source 500 with
    // capacity 300 gives 500, with capacity 800 stays 800.
    if (result != BZ_OK) {
        *dstLength = srcLength > *dstLength ? srcLength : *dstLength;
        return false;
    }
    *dstLength = produced;
    return true;
}

bool DecompressBZip2(void* dst, uint32_t* dstLength, const void* src, uint32_t srcLength) {
    unsigned int produced = *dstLength;
    const int result = DecompressWhole(static_cast<char*>(dst), &produced,
                                       static_cast<char*>(const_cast<void*>(src)), srcLength);
    // *dstLength keeps the caller's capacity here, because only the local count was changed.
    if (result != BZ_OK) return false;
    *dstLength = produced;
    return true;
}

}  // namespace System_SComp
