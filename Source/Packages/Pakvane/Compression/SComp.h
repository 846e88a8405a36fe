// Sector compression: the stored form of one block of an archive (a sector, a
// single-unit file, a checksum table, a compressed table) and back.
//
// A compressed block is one type byte followed by the output of one or two
// codecs. A block that does not get at least one byte smaller is stored
// unchanged; readers tell the two apart by length alone (a block exactly as
// long as its expected output is taken as stored).
//
// Errors are added to the calling thread's error chain at level 4. Codec
// failures while decompressing return false without an entry; the callers
// report them. No shared state: any number of threads may call at once.
#pragma once

#include <cstdint>

namespace System_SComp {

// Compression type bytes.
inline constexpr uint8_t kTypeZlib = 0x02;
inline constexpr uint8_t kTypePKWare = 0x08;  // PKWARE DCL; decode only
inline constexpr uint8_t kTypeBZip2 = 0x10;
inline constexpr uint8_t kTypeLzma = 0x12;
inline constexpr uint8_t kTypeSparse = 0x20;
inline constexpr uint8_t kTypeSparseZlib = 0x22;   // sparse, then zlib
inline constexpr uint8_t kTypeSparseBZip2 = 0x30;  // sparse, then bzip2

// Parameter bytes of a zlib entry; any other value means zlib's default level.
inline constexpr uint8_t kZlibBest = 1;
inline constexpr uint8_t kZlibFastest = 2;

// Error code of a size error (output capacity below the input, or empty input).
inline constexpr uint32_t kErrorSize = 87;
// Error code when LZMA compression is refused by the game's build.
inline constexpr uint32_t kErrorLzmaDisabled = 18;

// One entry of a compression list: the type byte in the low byte, the
// parameter byte in the high byte (the archive keeps its list in this form).
constexpr uint16_t MakeCompressionEntry(uint8_t type, uint8_t parameter) {
    return static_cast<uint16_t>(type | (parameter << 8));
}

// Compresses src into dst with the best of the listed methods (ties go to the
// later entry). dst must hold srcLength bytes; *dstLength's in value is only
// used to tell whether dst and src overlap. On return dst holds the stored
// form and *dstLength its size; *needsChecksum (may be null) is 0 when the
// winner is zlib, bzip2 or LZMA, else 1. With no entries the block is stored.
// False only for an unrecognised type byte (or LZMA in the game's build).
bool Compress(void* dst, uint32_t* dstLength, uint8_t* needsChecksum, const void* src, uint32_t srcLength,
              uint32_t entryCount, const uint16_t* entries);

// Restores a stored block. *dstLength in: the expected output length (the
// capacity of dst); out: the length produced. src and dst may overlap. A block
// as long as the expected length is copied unchanged.
bool Decompress(void* dst, uint32_t* dstLength, const void* src, uint32_t srcLength);

// Restores an imploded file's block, which has no type byte: equal lengths
// copy the bytes, otherwise the block is a PKWARE DCL stream.
bool DecompressImploded(void* dst, uint32_t* dstLength, const void* src, uint32_t srcLength);

// Single methods. Compressors: *dstLength in = capacity of dst, out = bytes
// written; a compressor that fails or does not fit returns false and leaves a
// length of at least the capacity. `extra` (may be null) is set to 0.
// Decompressors: *dstLength in = capacity, out = bytes produced; they never
// write past the capacity and return false on any damage.
bool CompressZlib(void* dst, uint32_t* dstLength, const void* src, uint32_t srcLength, int32_t* extra,
                  uint8_t parameter);
bool CompressPKWare(void* dst, uint32_t* dstLength, const void* src, uint32_t srcLength, int32_t* extra,
                    uint8_t parameter);  // not available: always reports no gain
bool CompressBZip2(void* dst, uint32_t* dstLength, const void* src, uint32_t srcLength, int32_t* extra,
                   uint8_t parameter);
bool CompressLzma(void* dst, uint32_t* dstLength, const void* src, uint32_t srcLength, int32_t* extra,
                  uint8_t parameter);
bool CompressSparse(void* dst, uint32_t* dstLength, const void* src, uint32_t srcLength, int32_t* extra,
                    uint8_t parameter);

bool DecompressZlib(void* dst, uint32_t* dstLength, const void* src, uint32_t srcLength);
bool DecompressPKWare(void* dst, uint32_t* dstLength, const void* src, uint32_t srcLength);
bool DecompressBZip2(void* dst, uint32_t* dstLength, const void* src, uint32_t srcLength);
bool DecompressLzma(void* dst, uint32_t* dstLength, const void* src, uint32_t srcLength);
bool DecompressSparse(void* dst, uint32_t* dstLength, const void* src, uint32_t srcLength);

// The allocator of every bzip2 stream the library opens (bzip2 has no process-wide one); null
// functions keep bzip2's own. A program sets it once at start, before any stream opens.
using BZip2AllocFunction = void* (*)(void* opaque, int items, int size);
using BZip2FreeFunction = void (*)(void* opaque, void* block);
void SetBZip2Allocator(BZip2AllocFunction alloc, BZip2FreeFunction free, void* opaque);

}  // namespace System_SComp
