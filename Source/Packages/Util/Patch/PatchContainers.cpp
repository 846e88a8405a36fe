/*
 * Parses both patch containers and applies what they carry. ParsePatch looks for a chunked
 * container first and tries the legacy header only when there is no "PTCH" chunk; an empty or
 * filled errorText carries that decision between the steps. The resulting patch owns the reader
 * and works on the reader's buffer. ReadPatchHeader makes a similar decision from the first bytes
 * alone, and CanMakeTarget tests the declared target size before a caller allocates for it.
 */
#include <cstdio>
#include <cstring>
#include <memory>

#include "Packages/Util/Patch/Difference.h"
#include "Packages/Util/Patch/Patch.h"
#include "Packages/Util/Patch/PatchSupport.h"

namespace Vexmoor::Patch {

namespace {

using Detail::ReadLE16;
using Detail::ReadLE32;

// Just these single values are known; 0 means unknown and is not the code of a transform, so
// callers test for it. A combined value such as 3 is refused.
uint32_t LegacyTypeToCode(uint8_t type) {
    switch (type) {
        case 1:
            return kTransformCopy;
        case 2:
            return kTransformBsdp;
        case 4:
            return kTransformBsd0;
        case 16:
            return kTransformCpog;
        case 32:
            return kTransformCoup;
        default:
            return 0;
    }
}

// The header fields are copied out at parse time, when just the first 24 bytes are needed. The
// transform data is fetched later through Whole(), so a patch that parsed can still fail in
// GetTransformData or Apply when its stream does.
class LegacyPatch final : public Patch {
public:
    LegacyPatch(uint32_t code, uint32_t crc, uint32_t sourceSize, uint32_t targetSize,
                std::unique_ptr<PatchReader> reader)
        : code_(code),
          crc_(crc),
          sourceSize_(sourceSize),
          targetSize_(targetSize),
          reader_(std::move(reader)) {}

    uint32_t GetSourceSize() override { return sourceSize_; }
    uint32_t GetTargetSize() override { return targetSize_; }
    uint32_t GetTransformType() override { return code_; }
    const char* GetFormatName() override { return "legacy"; }
    uint32_t GetTransformDataOffset() override { return kLegacyHeaderSize; }

    const uint8_t* GetTransformData(int32_t& length) override {
        const uint8_t* whole = reader_->Whole();
        if (!whole) {
            length = 0;
            return nullptr;
        }
        // Cannot wrap below zero, because ParseLegacy refuses a total under 24. A huge total can
        // turn negative in the cast, which CanMakeTarget checks for.
        length = int32_t(reader_->GetTotal() - kLegacyHeaderSize);
        return whole + kLegacyHeaderSize;
    }

    bool VerifySource(const uint8_t* source, uint32_t sourceLength, std::string& errorText) override {
        uint32_t actual = Detail::SourceCrc32(source, sourceLength);
        if (actual == crc_) return true;
        // The finished text takes 56 bytes with its terminator. errorText is written on a mismatch
        // alone, so a match leaves the caller's string as it was.
        char text[96];
        std::snprintf(text, sizeof text, "(CRC mismatch: expected 0x%08x, actual 0x%08x.)", crc_, actual);
        errorText = text;
        return false;
    }

    bool Apply(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
               uint32_t capacity) override {
        // These three checks come before the first write, so a patch refused here leaves
        // destination untouched. The CRC is computed again because Apply does not rely on an
        // earlier VerifySource, and it comes last because it reads the whole source.
        if (capacity < targetSize_) return false;
        if (sourceLength != sourceSize_) return false;
        if (Detail::SourceCrc32(source, sourceLength) != crc_) return false;
        switch (code_) {
            case kTransformBsdp:
            case kTransformBsd0: {
                const uint8_t* whole = reader_->Whole();
                // The difference must produce exactly the declared target.
                return whole && ApplyLegacyDifference(whole, reader_->GetTotal(), destination, targetSize_,
                                                      source, sourceLength);
            }
            case kTransformCoup:
                reader_->Whole();
                return false;
            case kTransformCopy:
            case kTransformCpog: {
                const uint8_t* whole = reader_->Whole();
                if (!whole) return false;
                // The copy writes whatever follows the header, which need not equal targetSize_: a
                // patch of 124 bytes writes 100. The capacity check at the top does not cover this
                // number, so it gets its own.
                uint32_t length = reader_->GetTotal() - kLegacyHeaderSize;
                if (length > capacity) return false;
                // With length zero destination may be null, and memcpy must not be given a null
                // pointer even for no bytes.
                if (length) std::memcpy(destination, whole + kLegacyHeaderSize, length);
                return true;
            }
            default:
                return false;
        }
    }

private:
    uint32_t code_;
    uint32_t crc_;
    uint32_t sourceSize_;
    uint32_t targetSize_;
    std::unique_ptr<PatchReader> reader_;
};

// The three pointers lead into the reader's buffer and stay valid because reader_ is kept here.
// ParseChunked made the chunks present beforehand, so the getters read without checks. Each chunk
// starts with its tag and a size word, which puts the first field at offset 8.
class V2Patch final : public Patch {
public:
    V2Patch(const uint8_t* ptch, const uint8_t* md5, const uint8_t* xfrm, uint32_t dataOffset,
            std::unique_ptr<PatchReader> reader)
        : ptch_(ptch), md5_(md5), xfrm_(xfrm), dataOffset_(dataOffset), reader_(std::move(reader)) {}

    uint32_t GetSourceSize() override { return ReadLE32(ptch_ + 8); }
    uint32_t GetTargetSize() override { return ReadLE32(ptch_ + 12); }
    uint32_t GetTransformType() override { return ReadLE32(xfrm_ + 8); }
    const char* GetFormatName() override { return "v2patch"; }
    uint32_t GetTransformDataOffset() override { return dataOffset_; }

    const uint8_t* GetTransformData(int32_t& length) override {
        // The size word counts the 12 header bytes too, so a chunk of size 112 carries 100.
        // ParseChunked refused sizes under 12, which keeps this from wrapping.
        length = int32_t(ReadLE32(xfrm_ + 4) - kXfrmHeaderSize);
        return xfrm_ + kXfrmHeaderSize;
    }

    bool VerifySource(const uint8_t* source, uint32_t sourceLength, std::string& errorText) override {
        uint8_t actual[16];
        Detail::SourceMd5(source, sourceLength, actual);
        if (std::memcmp(actual, md5_ + 8, 16) == 0) return true;
        errorText = "(MD5 mismatch: expected 0x" + Detail::DigestHex(md5_ + 8) + ", actual 0x" +
                    Detail::DigestHex(actual) + ".)";
        return false;
    }

    // The source is checked here as the legacy container checks its CRC, so that a
    // wrong source never yields a plausible-looking target; callers that verified
    // already may call ApplyTransform on the chunk themselves.
    bool Apply(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
               uint32_t capacity) override {
        uint8_t actual[16];
        Detail::SourceMd5(source, sourceLength, actual);
        if (std::memcmp(actual, md5_ + 8, 16) != 0) return false;
        // The target size in the "PTCH" chunk is not consulted, unlike in the legacy container.
        // The capacity is taken as the exact target length, and a difference that declares another
        // length fails, so callers must not pass spare room.
        return ApplyTransform(xfrm_, destination, capacity, source, sourceLength);
    }

private:
    const uint8_t* ptch_;
    const uint8_t* md5_;
    const uint8_t* xfrm_;
    uint32_t dataOffset_;
    std::unique_ptr<PatchReader> reader_;
};

// Returns the chunked patch, or null with errorText set when the container is chunked
// but damaged, or null with errorText empty when there is no "PTCH" chunk at all.
Patch* ParseChunked(std::unique_ptr<PatchReader>& reader, std::string& errorText) {
    uint32_t header[2];
    uint64_t ptchOffset = 0;
    // Leaving errorText empty tells ParsePatch that the legacy format may still be tried. The
    // returns below set a text and thereby rule that out.
    if (!reader->FindChunk(kTagPtch, ptchOffset, header)) return nullptr;
    if (!reader->EnsureAvailable(ptchOffset, kPtchChunkSize)) {
        errorText = "New style patch - truncated PTCH chunk";
        return nullptr;
    }

    // The search starts at the "PTCH" chunk itself, which FindChunk steps into; starting each
    // search at the previous hit enforces the order PTCH, MD5_, XFRM.
    uint64_t md5Offset = ptchOffset;
    if (!reader->FindChunk(kTagMd5, md5Offset, header)) {
        errorText = "New style patch - couldn't find MD5 chunk";
        return nullptr;
    }
    if (!reader->EnsureAvailable(md5Offset, kMd5ChunkSize)) {
        errorText = "New style patch - truncated MD5 chunk";
        return nullptr;
    }

    uint64_t xfrmOffset = md5Offset;
    if (!reader->FindChunk(kTagXfrm, xfrmOffset, header)) {
        errorText = "New style patch - couldn't find transform chunk";
        return nullptr;
    }
    // Each FindChunk call overwrites header, so this is the size of the "XFRM" chunk because that
    // search ran last.
    const uint32_t xfrmSize = header[1];
    if (xfrmSize < kXfrmHeaderSize || !reader->EnsureAvailable(xfrmOffset, xfrmSize)) {
        errorText = "New style patch - truncated transform chunk";
        return nullptr;
    }

    // Pointers are taken once the three ranges are known to be present, so these calls need no
    // null checks.
    const uint8_t* ptch = reader->At(ptchOffset, kPtchChunkSize);
    const uint8_t* md5 = reader->At(md5Offset, kMd5ChunkSize);
    const uint8_t* xfrm = reader->At(xfrmOffset, xfrmSize);
    // Fits 32 bits: the chunk was found to end within the reader's 32-bit total, and its header is
    // part of it.
    uint32_t dataOffset = uint32_t(xfrmOffset + kXfrmHeaderSize);
    // The reader is moved on success alone. After a failure it stays with the caller, which can
    // then hand it to ParseLegacy.
    return new V2Patch(ptch, md5, xfrm, dataOffset, std::move(reader));
}

Patch* ParseLegacy(std::unique_ptr<PatchReader>& reader, std::string& errorText) {
    if (reader->GetTotal() < kLegacyHeaderSize) {
        errorText = "Failed to read old-style header - too short?";
        return nullptr;
    }
    const uint8_t* h = reader->At(0, kLegacyHeaderSize);
    // Returns with no text of its own when the stream fails; ParsePatch then fills in the general
    // one.
    if (!h) return nullptr;
    if (ReadLE16(h) != kLegacyHeaderSize) {
        errorText = "Old style patch - header size mismatch";
        return nullptr;
    }
    if (h[2] != 4) {
        errorText = "Old style patch - version mismatch";
        return nullptr;
    }
    uint32_t code = LegacyTypeToCode(h[3]);
    if (code == 0) {
        errorText = "Old style patch - Invalid flag for transform type";
        return nullptr;
    }
    return new LegacyPatch(code, ReadLE32(h + 4), ReadLE32(h + 8), ReadLE32(h + 12), std::move(reader));
}

}  // namespace

Patch* ParsePatch(PatchReader* rawReader, std::string& errorText) {
    // Ownership is taken before anything can return, so the reader is freed on each failure path.
    std::unique_ptr<PatchReader> reader(rawReader);
    if (!reader) return nullptr;
    // Must be cleared first: text left from an earlier call would look like a damaged chunked
    // container and block the legacy attempt.
    errorText.clear();
    Patch* patch = ParseChunked(reader, errorText);
    // A damaged chunked container is not tried as a legacy patch.
    if (!patch && errorText.empty()) patch = ParseLegacy(reader, errorText);
    if (!patch && errorText.empty()) errorText = "Unknown patch type!";
    return patch;
}

Patch* ParsePatchBuffer(const uint8_t* buffer, uint32_t length) {
    std::string errorText;
    // The reason for a failure is dropped with the local string; callers that need it use
    // ParsePatch.
    return ParsePatch(new PatchReader(buffer, length), errorText);
}

// Fills out when the result is Patch and leaves it alone otherwise. A chunked container whose
// headers do not fit in the head counts as Damaged, so the caller must pass enough bytes to cover
// them.
PatchHeaderKind ReadPatchHeader(const uint8_t* head, uint32_t headLength, uint64_t total, PatchHeader* out) {
    if (!head || headLength == 0 || total < headLength) return PatchHeaderKind::NotAPatch;
    // The reader's total is the head length, not the patch length, so the searches cannot leave
    // the bytes at hand.
    PatchReader reader(head, headLength);
    uint32_t chunk[2];
    uint64_t ptchOffset = 0;
    if (reader.FindChunk(kTagPtch, ptchOffset, chunk)) {
        uint64_t md5Offset = ptchOffset;
        uint64_t xfrmOffset = 0;
        const bool found = ptchOffset + kPtchChunkSize <= headLength &&
                           reader.FindChunk(kTagMd5, md5Offset, chunk) &&
                           md5Offset + kMd5ChunkSize <= headLength &&
                           (xfrmOffset = md5Offset, reader.FindChunk(kTagXfrm, xfrmOffset, chunk));
        const uint32_t xfrmSize = chunk[1];
        // The 12 header bytes must lie in the head, the data just within total. With "XFRM" at 56
        // and size 1012, a head of 68 bytes is enough, but total must be at least 1068. The
        // offsets are 64-bit, so a huge size word cannot wrap the sum.
        if (!found || xfrmSize < kXfrmHeaderSize || xfrmOffset + kXfrmHeaderSize > headLength ||
            xfrmOffset + xfrmSize > total)
            return PatchHeaderKind::Damaged;
        out->transformType = ReadLE32(head + xfrmOffset + 8);
        out->targetSize = ReadLE32(head + ptchOffset + 12);
        out->dataOffset = xfrmOffset + kXfrmHeaderSize;
        out->dataLength = xfrmSize - kXfrmHeaderSize;
        return PatchHeaderKind::Patch;
    }
    if (headLength < kLegacyHeaderSize || ReadLE16(head) != kLegacyHeaderSize)
        return PatchHeaderKind::NotAPatch;
    // The legacy header has no signature of its own: only a known version and transform make it one.
    if (head[2] != 4) return PatchHeaderKind::NotAPatch;
    const uint32_t code = LegacyTypeToCode(head[3]);
    // Size and version already matched, so an unknown type is reported as damage rather than as
    // some other kind of data.
    if (code == 0) return PatchHeaderKind::Damaged;
    out->transformType = code;
    out->targetSize = ReadLE32(head + 12);
    out->dataOffset = kLegacyHeaderSize;
    // No wrap: total is at least headLength, which is at least 24 here.
    out->dataLength = total - kLegacyHeaderSize;
    return PatchHeaderKind::Patch;
}

bool CanMakeTarget(Patch& patch, uint32_t sourceLength) {
    int32_t length = 0;
    const uint8_t* data = patch.GetTransformData(length);
    // Lengths of 2 GiB and more arrive negative from the int32_t and are refused before the
    // widening below.
    if (!data || length < 0) return false;
    const uint64_t dataLength = uint64_t(length);
    const uint64_t target = patch.GetTargetSize();
    const bool legacy = std::strcmp(patch.GetFormatName(), "legacy") == 0;
    switch (patch.GetTransformType()) {
        case kTransformCopy:
            // A legacy copy carries the target's bytes in the patch, while a chunked "COPY" takes
            // them from the source, so the declared size is held against different lengths.
            return legacy ? target <= dataLength : target == sourceLength;
        case kTransformCpog:
            // Only the legacy container applies it, as a copy of what it carries.
            return legacy && target <= dataLength;
        case kTransformBsdp:
            // The diff and extra blocks together hold every byte of the target.
            return dataLength >= 32 && target <= dataLength - 32;
        case kTransformBsd0:
            // The packed length word includes the 24 header bytes in the legacy container and not
            // in the chunked one, hence the two biases.
            return PackedDifferenceMakes(data, size_t(dataLength), legacy ? kLegacyHeaderSize : 0,
                                         size_t(target), sourceLength);
        default:
            return false;
    }
}

// Destination comes before source here, the reverse of Patch::Apply, and the pointer types do not
// catch each mix-up. The unique_ptr destroys the patch on both outcomes.
bool ApplyPatchBuffer(const uint8_t* patchBytes, uint32_t patchLength, uint8_t* destination,
                      uint32_t capacity, const uint8_t* source, uint32_t sourceLength) {
    std::unique_ptr<Patch> patch(ParsePatchBuffer(patchBytes, patchLength));
    return patch && patch->Apply(source, sourceLength, destination, capacity);
}

}  // namespace Vexmoor::Patch
