// Patch containers: the legacy 24-byte-header patch and the chunked patch
// (chunks "PTCH", "MD5_", "XFRM"), the reader that walks a patch's bytes and
// the patch object through which callers query, verify and apply a patch.
//
// Patches are outside input. Every size and offset read from one is checked
// against the bytes the patch really holds before it is used; a damaged patch
// is rejected with an error text, never read or written past a buffer.
#pragma once

#include <cstdint>
#include <string>

namespace Vexmoor::Patch {

// A four-character code as the 32-bit little-endian word of its bytes in
// reading order: MakeFourCC("COPY") == 0x59504F43.
constexpr uint32_t MakeFourCC(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
           uint32_t(uint8_t(code[3])) << 24;
}

inline constexpr uint32_t kTagPtch = MakeFourCC("PTCH");
inline constexpr uint32_t kTagMd5 = MakeFourCC("MD5_");
inline constexpr uint32_t kTagXfrm = MakeFourCC("XFRM");

inline constexpr uint32_t kTransformCopy = MakeFourCC("COPY");
inline constexpr uint32_t kTransformBsdp = MakeFourCC("BSDP");
inline constexpr uint32_t kTransformBsd0 = MakeFourCC("BSD0");
inline constexpr uint32_t kTransformCpog = MakeFourCC("CPOG");
inline constexpr uint32_t kTransformCoup = MakeFourCC("COUP");

inline constexpr uint32_t kLegacyHeaderSize = 24;
inline constexpr uint32_t kPtchChunkSize = 16;
inline constexpr uint32_t kMd5ChunkSize = 40;
inline constexpr uint32_t kXfrmHeaderSize = 12;

// Where the bytes of a patch that are not yet in the reader's buffer come from.
class IStream {
public:
    virtual ~IStream() = default;
    // Length of the patch the stream delivers, 0 when unknown. Readers never ask.
    virtual uint32_t GetLength() = 0;
    // Places patch bytes [offset, offset + length) at destination; false when it cannot.
    virtual bool Read(uint32_t offset, uint8_t* destination, uint32_t length) = 0;
};

// The process-wide stream of readers whose buffer already holds the whole patch.
IStream& GetNullStream();

// A patch's bytes: [0, available) are present in buffer, which has room for total bytes.
class PatchReader {
public:
    // A reader over a buffer that holds the whole patch; the caller keeps the buffer alive.
    PatchReader(const uint8_t* buffer, uint32_t length);
    // A general reader; an owned buffer must come from malloc and is freed with the reader.
    PatchReader(uint8_t* buffer, uint32_t available, uint32_t total, bool ownsBuffer, IStream* source);
    ~PatchReader();
    PatchReader(const PatchReader&) = delete;
    PatchReader& operator=(const PatchReader&) = delete;

    uint32_t GetTotal() const { return total_; }
    uint32_t GetAvailable() const { return available_; }

    // Makes [offset, offset + length) present; false when it lies past total or the stream fails.
    bool EnsureAvailable(uint64_t offset, uint64_t length);
    // EnsureAvailable, then a pointer to the bytes at offset; null on failure.
    const uint8_t* At(uint64_t offset, uint64_t length);
    // Copies [offset, offset + length) to destination; false when it lies past total.
    bool ReadAt(uint64_t offset, void* destination, uint64_t length);
    // The whole patch, made present; null when the stream cannot deliver it.
    const uint8_t* Whole();

    // Searches for a chunk tag from offset on (stepping into a "PTCH" chunk, over any
    // other chunk by its size). On success offset is the chunk's start and header holds
    // its tag and size word. Offsets are 64-bit, so the search always ends.
    bool FindChunk(uint32_t tag, uint64_t& offset, uint32_t header[2]);

private:
    uint8_t* buffer_;
    uint32_t available_;
    uint32_t total_;
    bool owns_buffer_;
    IStream* source_;
};

// A parsed patch of either format. Immutable after parsing; owns its reader.
class Patch {
public:
    virtual ~Patch() = default;
    virtual uint32_t GetSourceSize() = 0;
    virtual uint32_t GetTargetSize() = 0;
    // The transform's four-character code (kTransform...).
    virtual uint32_t GetTransformType() = 0;
    // "legacy" or "v2patch".
    virtual const char* GetFormatName() = 0;
    // The transform data and its length; null when the patch bytes cannot be had.
    virtual const uint8_t* GetTransformData(int32_t& length) = 0;
    // Offset of the transform data from the start of the patch.
    virtual uint32_t GetTransformDataOffset() = 0;
    // Writes the target into destination (capacity bytes of room). Checks the source
    // against the patch's CRC-32 or MD5 first; false on any failure (destination then
    // may hold partial output).
    virtual bool Apply(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                       uint32_t capacity) = 0;
    // True when the source matches the patch's CRC-32 (legacy) or source MD5 (chunked);
    // otherwise false with the mismatch text in errorText. The length is not compared.
    virtual bool VerifySource(const uint8_t* source, uint32_t sourceLength, std::string& errorText) = 0;
};

// Parses the reader's patch. Takes ownership of the reader: the patch owns it on
// success; on failure it is destroyed, null is returned and errorText holds the reason.
Patch* ParsePatch(PatchReader* reader, std::string& errorText);

// Parses a patch held whole in memory (the buffer must outlive the patch); null when
// the bytes are not a patch. Destroy the result with delete.
Patch* ParsePatchBuffer(const uint8_t* buffer, uint32_t length);

// A patch's container header as its first bytes give it, without its transform data.
struct PatchHeader {
    uint32_t transformType = 0;  // kTransform...
    uint32_t targetSize = 0;
    uint64_t dataOffset = 0;  // where the transform data starts
    uint64_t dataLength = 0;  // and how long it is
};
enum class PatchHeaderKind {
    NotAPatch,  // no container of either format starts the bytes
    Damaged,    // a container's signature, but its header does not hold
    Patch,
};
// Recognises a patch from its first headLength bytes when the whole patch is `total` bytes long
// (a patch too large to be held in memory is streamed from them): the same containers ParsePatch
// takes, read from their headers, with the transform data required to lie inside `total`.
PatchHeaderKind ReadPatchHeader(const uint8_t* head, uint32_t headLength, uint64_t total,
                                PatchHeader* header);

// Whether the patch's transform can make a target of the size the patch declares
// (GetTargetSize) from a source of sourceLength bytes, judged from the transform data alone,
// without an output: a copy makes what it carries (a chunked "COPY": the source), a flat
// difference at most its diff and extra bytes, a packed one what its runs walk to. The declared
// size is only the patch's claim; nothing is sized for the target before this holds.
bool CanMakeTarget(Patch& patch, uint32_t sourceLength);

// Parses, applies and destroys a patch held in memory; false when it does not parse or apply.
bool ApplyPatchBuffer(const uint8_t* patch, uint32_t patchLength, uint8_t* destination, uint32_t capacity,
                      const uint8_t* source, uint32_t sourceLength);

}  // namespace Vexmoor::Patch
