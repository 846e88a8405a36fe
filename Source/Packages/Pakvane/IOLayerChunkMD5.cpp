// The chunk-validated view (stack kind 0x4000): a file object over the
// archive's host file that serves one file's stored bytes, widening every
// read to whole chunks and checking each chunk against the MD5 stored
// behind the data. Writers keep the MD5s current and store them at Close.
#include <algorithm>
#include <cstring>
#include <new>

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/ChunkChecksums.h"
#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/IOHandler.h"
#include "Packages/Pakvane/IOStack.h"
#include "Packages/Pakvane/PakvaneSettings.h"
#include "Packages/Pakvane/PkvErrorHandler.h"
#include "Packages/Pakvane/SFile.h"

namespace Vexmoor::Pakvane {
namespace {

using System_Pakvane::IOHandler;
using System_Pakvane::IOLayer;
using System_Pakvane::IORequest;

// Serves reads and writes at host-file positions, which it turns into offsets relative to the
// start of one file's data by subtracting origin. A read is classified by how it meets the chunk
// borders, loaded with partly covered chunks completed in a scratch buffer, and then compared with
// the digests. A write first computes the new digests and then stores the data, advancing extent,
// the end of what has been written. AttachChunkView puts such a view between a file's handler and
// the host file. The ChunkViewState carries digests, scratch and flags between the steps, so one
// view serves one request at a time.
constexpr uint32_t kOpenWrite = 0x4;
// Whole covers exactly all the data and needs no scratch. OneChunk lies inside a single chunk and
// is read through scratch. Span touches several chunks and uses scratch only for incomplete ones
// at its ends.
constexpr int kTypeInvalid = -1, kTypeWhole = 0, kTypeOneChunk = 1, kTypeSpan = 2;

// Rounds up in 64 bits, so the addition cannot wrap at 4 GB: 10000 bytes in chunks of 4096 give
// 14095 / 4096 = 3, and no data gives 0. The chunk size must not be zero, which ChunkOpen ensures.
int32_t ChunkCountFor(int64_t size, uint32_t chunk) {
    return int32_t(uint32_t((uint64_t(size) + chunk - 1) / chunk));
}

// The length of chunk k: C, or Z mod C for a short last chunk.
uint32_t ChunkLength(const ChunkViewState& s, int64_t k) {
    // For 10000 bytes and chunks of 4096, chunk 2 starts at 8192 and is 1808 long. The index must
    // be below chunkCount, or the difference goes negative and the cast turns it into a huge
    // length.
    int64_t start = k * s.chunkSize;
    return uint32_t(std::min<int64_t>(s.chunkSize, s.dataSize - start));
}

// Offsets count from the start of the file's data, so SetViewBase must have run before. A short
// read is a failure, because an incomplete chunk cannot be compared with its digest.
bool ReadFull(ChunkViewState& s, void* buffer, int64_t relative, uint32_t length) {
    if (length == 0) return true;
    FileObject* v = s.view;
    if (!v->handler || !v->readEntry) return false;
    uint32_t count = length;
    return (v->handler->*(v->readEntry))(buffer, relative, &count) && count == length;
}

bool WriteFull(ChunkViewState& s, const void* buffer, int64_t relative, uint32_t length) {
    if (length == 0) return true;
    FileObject* v = s.view;
    return v->handler && v->writeEntry && (v->handler->*(v->writeEntry))(buffer, relative, length);
}

// Besides the type this sets the three flags that ValidateChunks relies on, and makes the scratch
// large enough for one chunk. With 10000 bytes in chunks of 4096, a read of 5000 at 1000 ends at
// 6000: unaligned start, partial tail, type Span. A read of 1000 at 9000 reaches the end of the
// data: lastPartial is set, partialTail is not, type OneChunk.
int Classify(ChunkViewState& s, int64_t a, uint32_t n) {
    s.unalignedStart = s.partialTail = s.lastPartial = false;
    if (a < 0 || a > s.dataSize) return kTypeInvalid;
    if (a == 0 && int64_t(n) == s.dataSize) return kTypeWhole;
    const uint32_t c = s.chunkSize;
    const int64_t end = a + n;
    s.unalignedStart = a % c != 0;
    // The end of the data closes a short last chunk although it is no multiple of the chunk size,
    // so the end is compared with dataSize there instead of being tested by remainder.
    if (s.dataSize % c != 0 && end > int64_t(s.chunkCount - 1) * c) {
        s.lastPartial = true;
        s.partialTail = end != s.dataSize;
    } else {
        s.partialTail = end % c != 0;
    }
    // No chunk is longer than the data, whatever chunk size the header claims.
    const size_t longest = size_t(std::min<int64_t>(c, s.dataSize));
    if (s.chunk.size() < longest) s.chunk.resize(longest);
    // The last byte decides, not the end: a range ending at 8192 still belongs to chunk 1.
    return (a / c == (end - 1) / c) ? kTypeOneChunk : kTypeSpan;
}

bool AllZero(const uint8_t* p) {
    for (int i = 0; i < 16; ++i)
        if (p[i]) return false;
    return true;
}

// Sets repaired only when the error handler has changed data so that it now matches. A caller that
// checked a scratch copy must then copy the bytes to the reader's buffer again.
bool ValidateBlock(ChunkViewState& s, uint8_t* data, int64_t k, uint32_t length, bool* repaired) {
    *repaired = false;
    if (k < 0 || size_t(k) * 16 + 16 > s.md5s.size()) return false;
    uint8_t* stored = s.md5s.data() + k * 16;
    // A writer's digests start as zeros, so a zero digest means that none has been computed for
    // this chunk yet. For a pure reader zeros are compared like any other digest.
    if (s.maintain && AllZero(stored)) return true;
    uint8_t digest[16];
    Detail::ComputeMD5(data, length, digest);
    if (std::memcmp(digest, stored, 16) == 0) return true;
    bool match = false;
    // Up to three repairs are tried, and the digest is computed again after each one the handler
    // reports as done, so its word alone is not enough. Without an error handler the mismatch
    // stands.
    for (int attempt = 1; attempt <= 3 && s.view->errorHandler && !match; ++attempt) {
        if (s.view->errorHandler->HandleMD5BlockError(s.view, data, s.dataSize, uint32_t(k), s.chunkSize,
                                                      length, stored)) {
            Detail::ComputeMD5(data, length, digest);
            match = std::memcmp(digest, stored, 16) == 0;
            *repaired = match;
        }
        Detail::AddErrorInfoF(SFILE_ERROR_FILE_INVALID, kArchiveErrorLevel,
                              "%s - ValidateBlock fail %d %d %d %d", "ValidateBlock", int(k), int(length),
                              attempt, match ? 1 : 0);
    }
    return match;
}

// Loads the digests on the first checked read. They lie directly behind the data, 16 bytes each:
// three chunks over 10000 bytes put 48 bytes at relative offset 10000. A view opened for writing
// already has its buffer and skips this.
bool InitializeMD5Buffer(ChunkViewState& s) {
    if (!s.md5s.empty()) return true;
    const size_t bytes = size_t(uint32_t(s.chunkCount)) * 16;
    s.md5s.assign(bytes, 0);
    return ReadFull(s, s.md5s.data(), s.dataSize, uint32_t(bytes));
}

bool ValidateChunks(ChunkViewState& s, int type, int64_t a) {
    const uint32_t c = s.chunkSize;
    const uint32_t n = s.count;
    uint8_t* buffer = s.data;
    const int64_t end = a + n;
    bool repaired = false;
    if (!InitializeMD5Buffer(s)) return false;
    if (type == kTypeOneChunk) {
        int64_t k = a / c;
        // The reader's buffer is filled only after the complete chunk has passed. For a read of
        // 100 bytes at 5000, chunk 1 is checked and the copy starts at byte 904 of it.
        if (!ValidateBlock(s, s.chunk.data(), k, ChunkLength(s, k), &repaired)) return false;
        std::memcpy(buffer, s.chunk.data() + a % c, n);
        return true;
    }
    // Whole chunks that lie inside the caller's buffer are checked in place.
    auto inPlace = [&](int64_t firstChunk, int64_t endChunk) {
        for (int64_t k = firstChunk; k < endChunk; ++k)
            if (!ValidateBlock(s, buffer + (k * c - a), k, c, &repaired)) return false;
        return true;
    };
    if (type == kTypeWhole) {
        const int64_t whole = s.dataSize / c;
        if (!inPlace(0, whole)) return false;
        if (s.dataSize % c &&
            !ValidateBlock(s, buffer + whole * c, whole, uint32_t(s.dataSize % c), &repaired))
            return false;
        return true;
    }
    // The scratch layout must agree with ChunkRead: the head chunk comes first, and the tail chunk
    // follows it at offset c, or takes the front when the start is aligned.
    uint8_t* tail = s.chunk.data();
    if (s.unalignedStart) {
        int64_t k = a / c;
        tail = s.chunk.data() + c;
        // The full length c is right here, since a span goes on into the next chunk and its first
        // chunk can't be the short last one.
        if (!ValidateBlock(s, s.chunk.data(), k, c, &repaired)) return false;
        // The buffer already holds these bytes from the direct read, so they are copied only when
        // a repair changed the scratch.
        if (repaired) std::memcpy(buffer, s.chunk.data() + (a - k * c), size_t(c - (a - k * c)));
    }
    // Rounds the start up and the end down to chunk borders. For 1000 to 6000 both give 1, so no
    // chunk is checked in place.
    const int64_t firstWhole = (a + c - 1) / c;
    int64_t endWhole = end / c;  // chunks ending at or before `end`
    if (s.lastPartial) endWhole = std::min<int64_t>(endWhole, s.chunkCount - 1);
    if (!inPlace(firstWhole, endWhole)) return false;
    // The read runs to the end of the data, so the short last chunk is complete in the caller's
    // buffer and needs no scratch, only its own length.
    if (s.lastPartial && !s.partialTail) {
        int64_t k = s.chunkCount - 1;
        return ValidateBlock(s, buffer + (k * c - a), k, ChunkLength(s, k), &repaired);
    }
    if (s.partialTail) {
        int64_t k = (end - 1) / c;
        if (!ValidateBlock(s, tail, k, ChunkLength(s, k), &repaired)) return false;
        if (repaired) std::memcpy(buffer + (k * c - a), tail, size_t(end - k * c));
    }
    return true;
}

bool ValidateRead(ChunkViewState& s, int type, int64_t a) {
    if (ValidateChunks(s, type, a)) return true;
    // The caller learns that the data is damaged, not that it ended early.
    SFileSetLastError(SFILE_ERROR_FILE_INVALID);
    Detail::AddErrorInfoF(SFILE_ERROR_FILE_INVALID, kArchiveErrorLevel,
                          "%s - InitializeMD5Buffer fail %d %lld", "ValidateRead", type, (long long)a);
    // A failed load leaves a zero-filled buffer behind. Clearing it makes the next read fetch the
    // digests from the file again.
    s.md5s.clear();
    return false;
}

// Applied before each read or write because AttachChunkView sets origin only after ChunkOpen has
// built the handler.
void SetViewBase(ChunkViewState& s) {
    if (s.view->handler) s.view->handler->SetStream(s.view->handler->Stream(), s.origin);
}

// Sizes in a block entry come from the archive: data that is already placed
// must lie, with its digests, inside the host file before anything is
// allocated for it. A file still to be written has the caller's size.
bool StoredDataFitsHost(const ChunkViewState& s, FileObject* host, const BlockEntry& b, const char* name) {
    if (b.dataPosition == UINT64_MAX) return true;
    // No data and no digests: nothing is read from anywhere, wherever the position points.
    if (s.dataSize == 0 && s.chunkCount == 0) return true;
    IORequest size;
    size.operation = System_Pakvane::kIOGetSize;
    size.file = host;
    // The host answers its size from the archive start.
    const int64_t hostSize = System_Pakvane::IOSend(&size) ? size.offset + host->baseOffset : -1;
    // Positions count from the archive start; user data lies in front of it.
    int64_t at = 0;
    const uint64_t data = uint64_t(s.dataSize);
    // The limits are tested by subtraction so that huge sizes cannot wrap. With a host of 20000
    // bytes, base offset 512, position 1000 and 10000 bytes in three chunks, the data starts at
    // 1512, which is at most 10000, and the 48 digest bytes fit in the 8488 left. A failed size
    // query gives -1 and is refused.
    if (hostSize >= 0 && !__builtin_add_overflow(host->baseOffset, int64_t(b.dataPosition), &at) && at >= 0 &&
        data <= uint64_t(hostSize) && uint64_t(at) <= uint64_t(hostSize) - data &&
        uint64_t(uint32_t(s.chunkCount)) * 16 <= uint64_t(hostSize) - data - uint64_t(at))
        return true;
    Detail::AddErrorInfoF(SFILE_ERROR_FILE_INVALID, kArchiveErrorLevel,
                          "%s - stored size %llu at %llu lies beyond the archive file (%lld bytes) - %s",
                          "ChunkOpen", (unsigned long long)data, (unsigned long long)b.dataPosition,
                          (long long)hostSize, name ? name : "");
    return false;
}

bool ChunkOpen(IOLayer*, IORequest* r) {
    FileObject* v = r->file;
    // In this request count carries the chunk size. Zero is refused because later steps divide by
    // it.
    if (!r->blockEntry || r->count == 0) return false;
    auto s = new (std::nothrow) ChunkViewState;
    if (!s) return false;
    v->block = *r->blockEntry;
    s->view = v;
    s->chunkSize = r->count;
    // What is covered is the data as stored; an entry without a stored size falls back to the file
    // size.
    s->dataSize = int64_t(v->block.storedSize ? v->block.storedSize : v->block.fileSize);
    s->chunkCount = ChunkCountFor(s->dataSize, s->chunkSize);
    s->maintain = r->mode & kOpenWrite;
    ArchiveRecord* owner = TableOwner(v->owner);
    FileObject* host = owner ? owner->hostFile : nullptr;
    // Nothing has been attached to the view yet, so the state is all there is to free on failure.
    if (!host || !StoredDataFitsHost(*s, host, v->block, v->name.c_str())) {
        delete s;
        return false;
    }
    // A writer begins with zero digests, which ValidateBlock takes as not yet computed. A reader's
    // buffer stays empty until InitializeMD5Buffer loads it.
    if (s->maintain) s->md5s.assign(size_t(uint32_t(s->chunkCount)) * 16, 0);
    v->chunkView = s;
    v->handler = new (v->handlerRoom) IOHandler(v, host, int64_t(v->block.dataPosition));
    if (IsRepairDisabled())
        v->errorHandler = new (v->errorHandlerRoom) PkvErrorHandler;
    else
        v->errorHandler = new (v->errorHandlerRoom) PkvRepairOnDemandErrorHandler;
    return true;
}

bool ChunkClose(IOLayer*, IORequest* r) {
    FileObject* v = r->file;
    bool ok = true;
    if (ChunkViewState* s = v->chunkView) {
        // Digests are stored only by a view that maintains them, and before the handler that
        // writes them is destroyed. They go right behind the last written byte: an extent of 10000
        // with chunks of 4096 stores 48 bytes at 10000.
        if (!s->md5s.empty() && s->maintain) {
            SetViewBase(*s);
            size_t bytes = size_t((s->extent + s->chunkSize - 1) / s->chunkSize) * 16;
            ok = bytes <= s->md5s.size() && WriteFull(*s, s->md5s.data(), s->extent, uint32_t(bytes));
        }
        delete s;
        v->chunkView = nullptr;
    }
    if (v->handler) {
        v->handler->~IOHandler();
        v->handler = nullptr;
    }
    if (v->errorHandler) {
        v->errorHandler->~PkvErrorHandler();
        v->errorHandler = nullptr;
    }
    v->readEntry = nullptr;
    v->writeEntry = nullptr;
    return ok;
}

bool ChunkRead(IOLayer* record, IORequest* r) {
    FileObject* v = r->file;
    ChunkViewState* sp = v->chunkView;
    if (!sp) return System_Pakvane::IOPassDown(record, r);
    ChunkViewState& s = *sp;
    if (r->mode & 1) {
        // Bypass: the stored bytes as they are.
        SetViewBase(s);
        uint32_t count = r->count;
        if (!v->handler || !v->readEntry ||
            !(v->handler->*(v->readEntry))(r->buffer, r->offset - s.origin, &count))
            return false;
        r->count = count;
        return true;
    }
    s.data = static_cast<uint8_t*>(r->buffer);
    s.count = r->count;
    const int64_t a = r->offset - s.origin;
    const uint32_t n = r->count;
    SetViewBase(s);
    const int type = n == 0 ? kTypeInvalid : Classify(s, a, n);
    // An empty read anywhere from the start to the end of the data succeeds without touching the
    // host. A read that runs past the end is refused as a whole, not shortened.
    if (n == 0 && a >= 0 && a <= s.dataSize) return true;
    if (type == kTypeInvalid || a + int64_t(n) > s.dataSize) return false;
    const uint32_t c = s.chunkSize;
    const int64_t end = a + n;
    bool ok = true;
    if (type == kTypeWhole) {
        ok = ReadFull(s, s.data, 0, n);
    } else if (type == kTypeOneChunk) {
        int64_t k = a / c;
        ok = ReadFull(s, s.chunk.data(), k * c, ChunkLength(s, k));
    } else {
        // Head and tail chunk are both incomplete, so each needs its own half of the scratch.
        if (s.unalignedStart && s.partialTail && s.chunk.size() < 2 * size_t(c))
            s.chunk.resize(2 * size_t(c));
        const int64_t head = (a / c) * c;
        // The request itself is read straight into the caller's buffer, and only the missing bytes
        // around it are read extra. For 1000 to 6000, bytes 0 to 1000 go to scratch and the other
        // 3096 bytes of chunk 0 are copied from the buffer. If the check fails later, the buffer
        // holds unverified bytes.
        if (s.unalignedStart) ok = ReadFull(s, s.chunk.data(), head, uint32_t(a - head));
        ok = ok && ReadFull(s, s.data, a, n);
        if (ok && s.unalignedStart) std::memcpy(s.chunk.data() + (a - head), s.data, size_t(head + c - a));
        if (ok && s.partialTail) {
            uint8_t* tail = s.chunk.data() + (s.unalignedStart ? c : 0);
            const int64_t k = (end - 1) / c;
            const int64_t tailStart = k * c;
            const int64_t tailEnd = tailStart + ChunkLength(s, k);
            // In the same example the tail chunk starts at 4096: 1904 bytes are copied from the
            // buffer, and 6000 to 8192 is read from the host behind them.
            std::memcpy(tail, s.data + (tailStart - a), size_t(end - tailStart));
            ok = ReadFull(s, tail + (end - tailStart), end, uint32_t(tailEnd - end));
        }
    }
    return ok && ValidateRead(s, type, a);
}

bool ChunkWrite(IOLayer* record, IORequest* r) {
    FileObject* v = r->file;
    ChunkViewState* sp = v->chunkView;
    if (!sp) return System_Pakvane::IOPassDown(record, r);
    ChunkViewState& s = *sp;
    const uint8_t* src = static_cast<const uint8_t*>(r->buffer);
    const uint32_t n = r->count;
    const int64_t a = r->offset - s.origin;
    s.count = n;
    // The first write turns the view into one that maintains digests, so ChunkClose will store
    // them.
    s.maintain = true;
    s.view = v;
    const int64_t end = a + n;
    if (a < 0) return false;
    if (s.md5s.empty() || (end > s.dataSize && s.maintain)) {
        // The size has to grow before Classify runs, which rejects a start beyond dataSize and
        // finds the short last chunk from it. It never shrinks here.
        if (end > s.dataSize || s.md5s.empty()) s.dataSize = std::max(s.dataSize, end);
        s.chunkCount = ChunkCountFor(s.dataSize, s.chunkSize);
    }
    const size_t want = size_t(uint32_t(s.chunkCount)) * 16;
    if (s.md5s.size() < want) s.md5s.resize(want, 0);
    SetViewBase(s);
    const int type = Classify(s, a, n);
    if (type == kTypeInvalid) return false;
    const uint32_t c = s.chunkSize;
    // New digests of every chunk the write touches, from its complete bytes.
    std::vector<uint8_t> work(size_t(std::min<int64_t>(c, s.dataSize)));
    // This loop runs before the data is written, because a partly covered chunk is read back and
    // checked against its old digest, which fits only the old bytes.
    for (int64_t k = a / c; n && k * c < end; ++k) {
        const int64_t start = k * c;
        const uint32_t length = ChunkLength(s, k);
        const int64_t chunkEnd = start + length;
        if (type == kTypeWhole || (start >= a && chunkEnd <= end)) {
            Detail::ComputeMD5(src + (start - a), length, s.md5s.data() + k * 16);
            continue;
        }
        std::fill(work.begin(), work.end(), 0);
        // Only the bytes of the chunk in front of extent exist, and its current digest covers just
        // those. With extent at 1000, a write from 1000 to 5000 reads back 1000 bytes of chunk 0;
        // for chunk 1 the value is negative and nothing is read.
        const int64_t have = std::min(s.extent, chunkEnd) - start;
        bool repaired = false;
        if (have > 0 && (!ReadFull(s, work.data(), start, uint32_t(have)) ||
                         !ValidateBlock(s, work.data(), k, uint32_t(have), &repaired)))
            return false;
        const int64_t from = std::max(a, start), to = std::min(end, chunkEnd);
        std::memcpy(work.data() + (from - start), src + (from - a), size_t(to - from));
        // The digest covers the chunk up to the furthest byte written, not its full length. In
        // that example chunk 0 is hashed over 4096 bytes and chunk 1 over 904, and the next write
        // into chunk 1 checks the same 904.
        const int64_t cut = std::min<int64_t>(chunkEnd, std::max(s.extent, end)) - start;
        Detail::ComputeMD5(work.data(), size_t(cut), s.md5s.data() + k * 16);
    }
    // A gap before the write is filled with zeros (no digests: writers never
    // leave gaps).
    while (s.extent < a) {
        uint32_t piece = uint32_t(std::min<int64_t>(c, a - s.extent));
        std::fill(work.begin(), work.end(), 0);
        if (!WriteFull(s, work.data(), s.extent, piece)) return false;
        s.extent += piece;
    }
    if (!WriteFull(s, src, a, n)) return false;
    // Rewriting earlier bytes must not pull extent back, since the digests are stored at that
    // point on close.
    s.extent = std::max(s.extent, end);
    return true;
}

bool ChunkSpan(IOLayer* record, IORequest* r) {
    ChunkViewState* s = r->file->chunkView;
    if (!s) return System_Pakvane::IOPassDown(record, r);
    const int64_t c = s->chunkSize;
    int64_t o = std::max<int64_t>(r->offset, 0);
    // Widens the range to chunk borders, cut at the end of the data. Offset 5000 with count 100
    // gives an end of 8192 and a start of 4096. The end is computed from the offset before it is
    // rounded down, and a range beyond the data ends up with count 0.
    int64_t e = std::min<int64_t>(((o + int64_t(r->count) + c - 1) / c) * c, s->dataSize);
    o -= o % c;
    r->offset = o;
    r->count = uint32_t(std::max<int64_t>(e - o, 0));
    return true;
}

}  // namespace

bool AttachChunkView(FileObject* file, uint32_t openFlags, bool includePatchEntries) {
    ArchiveRecord* root = TableOwner(file->owner);
    // An archive without chunk digests is no error: the file goes on reading from its present
    // stream.
    if (!root || root->header.md5ChunkSize == 0 || !file->handler) return true;
    if ((file->block.flags & kBlockPatchMask) && !includePatchEntries) return true;
    IORequest open;
    open.mode = openFlags;
    open.count = root->header.md5ChunkSize;
    open.blockEntry = &file->block;
    open.path = file->name.c_str();
    FileObject* view = OpenFileObject(System_Pakvane::kIOKindChunkMD5, &open, file->owner);
    if (!view) return false;
    view->name = file->name;
    // The file's handler keeps its base position below, so it sends host positions to the view,
    // and origin is what makes them relative again.
    view->chunkView->origin = int64_t(file->block.dataPosition);
    file->handler->SetStream(view, file->handler->BasePosition());
    SFileReleaseFileObject(view);  // the handler holds it now
    return true;
}

}  // namespace Vexmoor::Pakvane

namespace System_Pakvane {

const IOLayer& ChunkMD5LayerTemplate() {
    static const IOLayer l = [] {
        IOLayer x;
        x.kind = kIOKindChunkMD5;
        x.entries[IOSlot(kIOOpen)] = Vexmoor::Pakvane::ChunkOpen;
        x.entries[IOSlot(kIOClose)] = Vexmoor::Pakvane::ChunkClose;
        x.entries[IOSlot(kIORead)] = Vexmoor::Pakvane::ChunkRead;
        x.entries[IOSlot(kIOWrite)] = Vexmoor::Pakvane::ChunkWrite;
        x.entries[IOSlot(kIOGetPhysicalAddressSpan)] = Vexmoor::Pakvane::ChunkSpan;
        return x;
    }();
    return l;
}

}  // namespace System_Pakvane
