// PartialFile: data, chunk bitmap and the 24-byte "ptv3" trailer in one file.

#include "Packages/Streaming/PartialFile.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "Packages/Streaming/PartialFileInternal.h"
#include "System/File/File.h"
#include "System/Hash/MD5.h"
#include "System/Thread/Thread.h"
#include "System/Time/Time.h"

namespace Vexmoor::Storage {

namespace {

// Atomic because the setter and getter are free functions over one process-wide value.
// PartialFile's constructor and LoadMeta read it; an existing trailer's own chunk size replaces
// it.
std::atomic<std::int32_t> g_defaultChunkSize{16384};

constexpr std::uint32_t kOpenModeData = 0x620F;
constexpr std::uint32_t kTrailerVersion = 3;
// Tag that RebuildHeader puts on its error entries. OpenPartialFileOnStack looks for it through
// ErrorChainHasLevel and stops retrying when it finds it.
constexpr std::int32_t kLevelMetaWrite = 22;

// Writes the lowest byte first whatever the host's byte order, so 16384 (0x4000) becomes 00 40 00
// 00. GetU32 must stay its exact inverse, or existing trailers become unreadable.
void PutU32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void PutU64(std::uint8_t* out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
std::uint32_t GetU32(const std::uint8_t* in) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | in[i];
    return value;
}
std::uint64_t GetU64(const std::uint8_t* in) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | in[i];
    return value;
}

// Rounds up so that a short last chunk gets its own bit: 100000 bytes in chunks of 16384 give
// 116383 / 16384 = 7. The chunk size must not be zero; for sizes read from disk, IsTrailerValid
// has checked that first.
std::uint64_t ChunkCountOf(std::uint64_t size, std::uint32_t chunkSize) {
    return size == 0 ? 0 : (size + chunkSize - 1) / chunkSize;
}

bool ErrorChainHasLevel(std::int32_t level) {
    for (File::ErrorInfo* node = File::GetErrorChain(); node; node = node->next) {
        if (node->level == level) return true;
    }
    return false;
}

// Reads the trailer at the end of the file and the bitmap in front of it;
// the bitmap (when asked for) comes from the factory, shared for `path`.
bool ReadTrailer(File::LayerCell* stack, File::Handle* handle, const char* path, Trailer* trailer,
                 Bitfield** bitmap) {
    IBitfieldFactory* factory = GetBitfieldFactory();
    if (!factory) return false;
    File::FileInfo info;
    // The size test must come before the subtraction below, which is unsigned and would wrap for a
    // file shorter than the trailer.
    if (!GetHandleInfoOnStack(stack, handle, &info) || info.size < kTrailerSize) return false;
    std::uint8_t bytes[kTrailerSize];
    if (!ReadAtOnStack(stack, handle, bytes, static_cast<std::int64_t>(info.size - kTrailerSize),
                       kTrailerSize)) {
        return false;
    }
    if (!IsTrailerValid(bytes, trailer)) return false;
    const std::uint64_t count = ChunkCountOf(trailer->size, trailer->chunkSize);
    // Chunk numbers are signed 32-bit throughout the class, and the count is cast to that type for
    // the factory.
    if (count > 0x7FFFFFFF) return false;
    const std::uint64_t bitmapBytes = (count + 7) / 8;
    // Data, bitmap and trailer must fill the file exactly. With 100000 data bytes and 7 chunks the
    // bitmap is 1 byte, so only a file of 100025 bytes passes. This rejects a file that was cut or
    // extended, or whose last bytes merely look like a trailer.
    if (trailer->size + bitmapBytes != info.size - kTrailerSize) return false;
    if (!bitmap) return true;
    Bitfield* bits = factory->Create(static_cast<std::int32_t>(count));
    if (!bits) return false;
    if (!ReadAtOnStack(stack, handle, bits->data, static_cast<std::int64_t>(trailer->size),
                       static_cast<std::uint32_t>(bitmapBytes))) {
        // The bitmap is freed here only because it has not been shared yet. Once passed to Share,
        // it is reached only through the pointer that Share returns.
        factory->FreeBitfield(bits);
        return false;
    }
    *bitmap = factory->Share(path, static_cast<std::int32_t>(count), bits);
    return *bitmap != nullptr;
}

}  // namespace

// The last entry follows the final attempt, after which nothing is tried again. A call that goes
// through all eleven attempts without leaving the loop early sleeps 55601 ms in total.
const std::uint32_t kOpenRetrySleeps[11] = {100, 500, 1000, 2000, 3000, 5000, 7000, 10000, 12000, 15000, 1};

// Zero and negative values are ignored, because the chunk size is used as a divisor.
void SetDefaultChunkSize(std::int32_t chunkSize) {
    if (chunkSize > 0) g_defaultChunkSize.store(chunkSize);
}

std::int32_t GetDefaultChunkSize() {
    return g_defaultChunkSize.load();
}

// Places each field at a fixed offset: magic 0, version 4, identity 8, size 12, chunk size 20. The
// struct can't be copied as a whole, since it has no magic and its layout in memory differs.
void EncodeTrailer(const Trailer& trailer, std::uint8_t out[kTrailerSize]) {
    std::memcpy(out, "ptv3", 4);
    PutU32(out + 4, trailer.version);
    PutU32(out + 8, static_cast<std::uint32_t>(trailer.identity));
    PutU64(out + 12, trailer.size);
    PutU32(out + 20, trailer.chunkSize);
}

// Decodes into a local first, so `out` is left untouched when the check fails; it may be null when
// only the verdict matters. The upper limit on the chunk size exists because chunkSize_ is a
// signed 32-bit field.
bool IsTrailerValid(const std::uint8_t bytes[kTrailerSize], Trailer* out) {
    Trailer trailer;
    trailer.version = GetU32(bytes + 4);
    trailer.identity = static_cast<std::int32_t>(GetU32(bytes + 8));
    trailer.size = GetU64(bytes + 12);
    trailer.chunkSize = GetU32(bytes + 20);
    if (std::memcmp(bytes, "ptv3", 4) != 0 || trailer.version != kTrailerVersion || trailer.chunkSize == 0 ||
        trailer.chunkSize > 0x7FFFFFFF) {
        return false;
    }
    if (out) *out = trailer;
    return true;
}

PartialFile::PartialFile(std::uint64_t size, std::int32_t identity, std::string dataPath,
                         File::LayerCell* stack)
    : PartialFileCommon(size, GetDefaultChunkSize(), identity, std::move(dataPath), stack),
      lastFlushMs_(Time::GetMilliseconds()) {
    InitPreallocateOptions(&options_);
}

// Close acts only on an open file, so a handle that was owned but never got through LoadMeta is
// closed separately. A file wrapped by CreateOnFile is not owned: no Close happens here, and its
// caller has to flush pending bitmap changes before deleting the object.
PartialFile::~PartialFile() {
    if (ownsDataFile_) {
        Close();
        if (data_) File::CloseOnStack(stack_.cell(), data_);
        data_ = nullptr;
    }
    if (bitmap_) {
        // The factory is fetched again and may be null by now, in which case the bitmap is simply
        // left alone.
        if (IBitfieldFactory* factory = GetBitfieldFactory()) factory->FreeBitfield(bitmap_);
        bitmap_ = nullptr;
    }
}

PartialFile* OpenPartialFile(const char* path, std::uint64_t size, std::int32_t identity,
                             File::PreallocateOptions* options, bool sparse) {
    DiskStack stack;
    return OpenPartialFileOnStack(stack.cell(), path, size, identity, options, sparse);
}

PartialFile* OpenPartialFileOnStack(File::LayerCell* stack, const char* path, std::uint64_t size,
                                    std::int32_t identity, File::PreallocateOptions* options, bool sparse) {
    if (!path || !File::EnsureParentDirectory(path)) return nullptr;
    File::LockFile lock;
    lock.path = std::string(path) + ".lock";
    // The lock is requested once and kept through all attempts. Without it the open still goes on,
    // but the file is then read-only and LoadMeta can succeed only if a matching trailer is
    // already there.
    Detail::TakeLock(&lock);

    for (int attempt = 0; attempt < 11; ++attempt) {
        if (options && options->method == File::PreallocateCancelled) break;
        File::Handle* handle = nullptr;
        if (File::OpenOnStack(stack, path, kOpenModeData, &handle)) {
            auto* file = new PartialFile(size, identity, path, stack);
            file->ownsDataFile_ = true;
            file->data_ = handle;
            file->sparse_ = sparse;
            if (options) {
                file->options_.progress = options->progress;
                file->options_.context = options->context;
                file->options_.chunkSize = options->chunkSize;
            }
            file->options_.targetSize = size + kTrailerSize;
            // Must come before the sparse test and LoadMeta: IsReadOnly looks at the lock handle,
            // so until the record is adopted the file would count as read-only.
            file->AdoptLock(&lock);

            File::FileInfo info;
            // Only a file with no stored bytes is marked here, before LoadMeta extends it to its
            // full length.
            if (sparse && !file->IsReadOnly() && GetHandleInfoOnStack(stack, handle, &info) &&
                info.storedSize == 0) {
                SetSparse(stack, handle, true);
            }
            if (file->LoadMeta()) {
                // Set only after LoadMeta, which refuses to run on a file that is already open.
                file->open_ = true;
                if (sparse && !file->IsReadOnly()) file->ReleaseMissingRanges();
                return file;
            }
            // LoadMeta may have run the preallocation with the object's own options. Copying the
            // method back lets the caller see the outcome, and lets the test at the top of the
            // loop notice a cancellation.
            if (options) options->method = file->options_.method;
            // Give the lock back before the object goes, so the next attempt keeps it.
            lock.handle = file->lock_.handle;
            file->lock_.handle = nullptr;
            // The handle is closed here, then cleared along with the ownership flag, so that the
            // destructor does not close it a second time.
            File::CloseOnStack(stack, handle);
            file->data_ = nullptr;
            file->ownsDataFile_ = false;
            delete file;
            // A failed meta-data write, such as on a full disk, ends the loop at once. Other
            // failures, such as a file that can't be opened or a missing lock, are worth waiting
            // for and go on to the sleep.
            if (ErrorChainHasLevel(kLevelMetaWrite)) break;
        }
        Thread::Sleep(kOpenRetrySleeps[attempt]);
    }
    Detail::ReleaseLockFile(stack, &lock);
    return nullptr;
}

// With startEmpty the size is the file's present length, the identity is 0 and open_ stays false,
// so Close returns without doing anything. Without takeLock the object starts read-only:
// RebuildHeader refuses, while bitmap writes still go through EnsureLockForMetaWrite, which can
// take an abandoned lock.
PartialFile* PartialFile::CreateOnFile(File::Handle* handle, bool startEmpty, bool takeLock) {
    if (!handle || !handle->name) return nullptr;
    DiskStack stack;
    File::FileInfo info;
    if (!GetHandleInfoOnStack(stack.cell(), handle, &info)) return nullptr;
    Trailer trailer;
    Bitfield* bitmap = nullptr;
    if (!startEmpty && !ReadTrailer(stack.cell(), handle, handle->name, &trailer, &bitmap)) return nullptr;
    auto* file = new PartialFile(startEmpty ? info.size : trailer.size, startEmpty ? 0 : trailer.identity,
                                 handle->name, stack.cell());
    file->data_ = handle;
    if (takeLock) {
        File::LockFile lock;
        lock.path = file->lock_.path;
        Detail::TakeLock(&lock);
        file->AdoptLock(&lock);
    }
    if (startEmpty) {
        file->CreateBitfield(false);
    } else {
        // The constructor filled in the default chunk size. The trailer's value has to replace it
        // before the digest, because BitmapBytes and ChunkCount are derived from it.
        file->chunkSize_ = static_cast<std::int32_t>(trailer.chunkSize);
        file->bitmap_ = bitmap;
        file->BitmapDigest(file->md5_);
        file->whollyLocal_ = file->AreAllChunksLocal();
        file->open_ = true;
    }
    return file;
}

// MD5 of the bitmap in memory. md5_ holds the value for the bitmap last loaded or written, and
// Close compares the two; a file without a bitmap hashes zero bytes.
void PartialFile::BitmapDigest(std::uint8_t out[16]) const {
    MD5Digest(bitmap_ ? bitmap_->data : nullptr, bitmap_ ? static_cast<std::size_t>(BitmapBytes()) : 0, out);
}

bool PartialFile::AreAllChunksLocal() const {
    return bitmap_ && AllBitsSet(bitmap_->data, ChunkCount());
}

// Creates a bitmap for the current chunkSize_, so that field must be final before the call. A full
// bitmap is filled byte by byte, which also sets the spare bits behind the last chunk. Nothing is
// written to disk here.
bool PartialFile::CreateBitfield(bool full) {
    IBitfieldFactory* factory = GetBitfieldFactory();
    if (!factory) return false;
    Bitfield* bits = factory->Create(ChunkCount());
    if (!bits) return false;
    if (full) std::memset(bits->data, 0xFF, static_cast<std::size_t>(bits->bytes));
    whollyLocal_ = full;
    createdFull_ = full;
    bitmap_ = factory->Share(dataPath_.c_str(), ChunkCount(), bits);
    return bitmap_ != nullptr;
}

// Tells three cases apart by length and trailer: plain data of exactly size_ bytes, a partial file
// that can be resumed, and anything else, which starts again with an empty bitmap. The first and
// last cases need the lock, since RebuildHeader has to write; the second works read-only too.
bool PartialFile::LoadMeta() {
    if (open_ || !data_) return false;
    File::FileInfo info;
    if (!GetHandleInfoOnStack(stack_.cell(), data_, &info)) return false;
    if (info.size == size_) {
        // Plain data without meta data: the whole file is here.
        ForgetPartialChunks();
        if (!CreateBitfield(true)) return false;
        BitmapDigest(md5_);
        return RebuildHeader();
    }
    Trailer trailer;
    Bitfield* read = nullptr;
    // Identities are compared by magnitude, so 7 and -7 name the same file. Widening to 64 bits
    // first keeps the smallest 32-bit value from overflowing when negated. identity_ keeps the
    // value the caller asked for.
    if (ReadTrailer(stack_.cell(), data_, dataPath_.c_str(), &trailer, &read) && trailer.size == size_ &&
        std::llabs(std::int64_t{trailer.identity}) == std::llabs(std::int64_t{identity_})) {
        bitmap_ = read;
        chunkSize_ = static_cast<std::int32_t>(trailer.chunkSize);
        BitmapDigest(md5_);
        whollyLocal_ = AreAllChunksLocal();
        return true;
    }
    // ReadTrailer may have succeeded for a file of another size or identity. Its bitmap must go
    // before CreateBitfield shares a new one under the same path.
    if (read) GetBitfieldFactory()->FreeBitfield(read);
    ForgetPartialChunks();
    chunkSize_ = GetDefaultChunkSize();
    if (!CreateBitfield(false)) return false;
    BitmapDigest(md5_);
    if (IsReadOnly()) return false;
    // The open function could only set data plus trailer as the target; the bitmap's length is
    // known only now that the chunk size is settled. A sparse file skips preallocation and gets
    // its length from RebuildHeader.
    options_.targetSize = size_ + static_cast<std::uint64_t>(BitmapBytes()) + kTrailerSize;
    if (!sparse_ && !File::PreallocateHandle(data_, &options_)) return false;
    return RebuildHeader();
}

// Sets the length, then writes bitmap, trailer and flush in that order; a failed step skips the
// later writes, so no trailer is written after a failed bitmap write. For 100000 bytes in chunks
// of 16384 the bitmap lies at 100000, the trailer at 100001 and the end at 100025. A bitmap write
// skipped for lack of the lock counts as failure. An empty file has no bitmap, just the 24 trailer
// bytes.
bool PartialFile::RebuildHeader() {
    if (IsReadOnly() || !data_) return false;
    const std::uint64_t total = size_ + static_cast<std::uint64_t>(BitmapBytes()) + kTrailerSize;
    bool ok = true;
    File::FileInfo info;
    if (!GetHandleInfoOnStack(stack_.cell(), data_, &info)) ok = false;
    if (ok && info.size != total)
        ok = SetEndOfFileOnStack(stack_.cell(), data_, static_cast<std::int64_t>(total));
    if (ok && ChunkCount() > 0) ok = WriteBitmapBytes(0, ChunkCount() - 1) == MetaWrite::Written;
    if (ok) ok = WriteTrailer(false);
    const bool flushed = FlushOnStack(stack_.cell(), data_);
    if (ok && flushed) {
        BitmapDigest(md5_);
        return true;
    }
    if (File::GetLastError() == File::ErrorDiskFull) {
        File::AddErrorInfo(File::ErrorDiskFull, "Failed to create data archive - Insufficient disk space",
                           kLevelMetaWrite);
    }
    File::AddErrorInfo(0, "Storage::PartialFile::RebuildHeader - Failed to write to disk", kLevelMetaWrite);
    return false;
}

// The position follows from BitmapBytes, so a trailer written with a different chunkSize_ than the
// bitmap would land in the wrong place. RebuildHeader passes false because it flushes once itself,
// after both writes.
bool PartialFile::WriteTrailer(bool flush) {
    Trailer trailer;
    trailer.version = kTrailerVersion;
    trailer.identity = identity_;
    trailer.size = size_;
    trailer.chunkSize = static_cast<std::uint32_t>(chunkSize_);
    std::uint8_t bytes[kTrailerSize];
    EncodeTrailer(trailer, bytes);
    const bool ok = WriteAtOnStack(
        stack_.cell(), data_, bytes,
        static_cast<std::int64_t>(size_ + static_cast<std::uint64_t>(BitmapBytes())), kTrailerSize);
    if (ok && flush) return FlushOnStack(stack_.cell(), data_);
    return ok;
}

// Writes the whole bytes that hold bits first to last: chunks 5 to 17 are bytes 0 to 2, so 3 bytes
// go to offset size_. Neighbouring bits in those bytes go along with their current values. An
// empty range or a missing bitmap reports Written although nothing was written.
MetaWrite PartialFile::WriteBitmapBytes(std::int32_t first, std::int32_t last) {
    if (!EnsureLockForMetaWrite()) {
        NoteMetaWrite(MetaWrite::Skipped);
        return MetaWrite::Skipped;
    }
    // Never past the bitmap: the byte after it is the trailer's first.
    if (last > ChunkCount() - 1) last = ChunkCount() - 1;
    if (first < 0) first = 0;
    MetaWrite result = MetaWrite::Written;
    if (bitmap_ && first <= last) {
        const std::int32_t from = first >> 3;
        const std::int32_t to = last >> 3;
        if (!WriteAtOnStack(stack_.cell(), data_, bitmap_->data + from,
                            static_cast<std::int64_t>(size_ + static_cast<std::uint64_t>(from)),
                            static_cast<std::uint32_t>(to - from + 1))) {
            result = MetaWrite::Failed;
        }
    }
    TouchLock();
    NoteMetaWrite(result);
    return result;
}

// Keeps one span that covers all changes, with -1 for none. Chunks 2 to 3 and then 10 give 2 to
// 10; the unchanged bits between are rewritten with the values they already have.
void PartialFile::OnChunksChanged(std::int32_t first, std::int32_t last) {
    dirtyFirst_ = dirtyFirst_ == -1 ? first : std::min(dirtyFirst_, first);
    dirtyLast_ = dirtyLast_ == -1 ? last : std::max(dirtyLast_, last);
}

bool PartialFile::FlushMeta() {
    if (dirtyFirst_ == -1 || dirtyLast_ == -1) return true;
    // On a skipped or failed write the span and the time of the last flush stay as they are, so
    // the next call tries the same chunks again.
    if (WriteBitmapBytes(dirtyFirst_, dirtyLast_) != MetaWrite::Written) return false;
    // What is on disk now: Close writes again only when the bitmap moves away from it.
    BitmapDigest(md5_);
    dirtyFirst_ = -1;
    dirtyLast_ = -1;
    lastFlushMs_ = Time::GetMilliseconds();
    return true;
}

bool PartialFile::Read(void* buffer, std::uint64_t offset, std::uint32_t length) {
    // The second comparison catches a sum that wraps past 64 bits and would otherwise look like a
    // small, valid end.
    if (!data_ || offset + length > size_ || offset + length < offset) return false;
    if (!whollyLocal_ && !IsRangeLocal(offset, length)) return false;
    return ReadAtOnStack(stack_.cell(), data_, buffer, static_cast<std::int64_t>(offset), length);
}

// Takes whole chunks only, from an aligned offset; just the last chunk of the file may be short.
// With 100000 bytes and chunks of 16384 that one starts at 98304 and has 1696 bytes. Use Write for
// other ranges.
bool PartialFile::WriteChunks(const void* buffer, std::uint64_t offset, std::uint32_t length) {
    const std::uint64_t cs = static_cast<std::uint64_t>(chunkSize_);
    if (!data_ || length == 0 || offset % cs != 0 || offset + length > size_) return false;
    if (length % cs != 0 && offset + length != size_) return false;
    // The data goes first: a bit set before a failed write would declare bytes present that never
    // arrived.
    if (!WriteAtOnStack(stack_.cell(), data_, buffer, static_cast<std::int64_t>(offset), length))
        return false;
    const std::int32_t first = static_cast<std::int32_t>(offset / cs);
    const std::int32_t last = static_cast<std::int32_t>((offset + length - 1) / cs);
    if (bitmap_) {
        for (std::int32_t i = first; i <= last; ++i) SetBit(bitmap_->data, i);
    }
    OnChunksChanged(first, last);
    // Limits how often the bitmap goes to disk: at least 28000 ms since the last successful flush,
    // plus the low 12 bits of the offset, so at most 32095 ms. The result is ignored because the
    // data is already written and the changes stay pending.
    if (Time::TicksElapsed(lastFlushMs_, Time::GetMilliseconds()) >= 28000 + (offset & 0xFFF)) FlushMeta();
    return true;
}

// Accepts ranges that start or end inside a chunk. MarkRangeLocal then counts the bytes, so a
// chunk becomes present only when all of it has arrived.
bool PartialFile::Write(const void* buffer, std::uint64_t offset, std::uint32_t length) {
    if (!data_ || offset + length > size_ || offset + length < offset) return false;
    if (!WriteAtOnStack(stack_.cell(), data_, buffer, static_cast<std::int64_t>(offset), length))
        return false;
    MarkRangeLocal(offset, length);
    return true;
}

// Changes memory only; the bits reach the disk with the next FlushMeta or Close. The caller
// vouches for the data, which is not checked.
void PartialFile::MarkAllLocal() {
    if (!bitmap_) {
        CreateBitfield(true);
    } else {
        std::memset(bitmap_->data, 0xFF, static_cast<std::size_t>(bitmap_->bytes));
    }
    whollyLocal_ = true;
    if (ChunkCount() > 0) OnChunksChanged(0, ChunkCount() - 1);
}

bool PartialFile::Close() {
    if (!open_) return false;
    std::uint8_t digest[16];
    BitmapDigest(digest);
    // The digest decides whether anything needs writing, not the pending span: bits that changed
    // without a report are caught too. As the changed chunks are then unknown, the whole bitmap is
    // marked.
    if (std::memcmp(digest, md5_, 16) != 0) {
        if (ChunkCount() > 0) OnChunksChanged(0, ChunkCount() - 1);
        FlushMeta();
    }
    if (data_) File::CloseOnStack(stack_.cell(), data_);
    data_ = nullptr;
    open_ = false;
    return false;
}

// Only the given path has its slashes normalised; it is then compared with dataPath_ without
// regard to case. The identity must match exactly, sign included, unlike in LoadMeta.
bool PartialFile::Matches(const char* path, std::uint64_t size, std::int32_t identity) {
    if (!path || identity != identity_ || size != size_) return false;
    char normalised[1024];
    File::PathToForwardSlashes(path, normalised, sizeof normalised);
    return ::strcasecmp(normalised, dataPath_.c_str()) == 0;
}

void PartialFile::ReleaseMissingRanges() {
    File::FileInfo info;
    // Fewer stored bytes than the length means that the file already has holes, so there is
    // nothing to do.
    if (!GetHandleInfoOnStack(stack_.cell(), data_, &info) || info.storedSize < info.size) return;
    char cwd[1024];
    if (!File::GetWorkingDirectory(cwd, sizeof cwd)) return;
    cwd[3] = '\0';
    if (!QueryVolume(stack_.cell(), cwd)) return;
    SetSparse(stack_.cell(), data_, false);
    Run run;
    std::uint64_t offset = 0;
    while (offset < size_) {
        const bool finished = FindMissingRun(offset, size_ - offset, &run);
        if (run.chunkCount > 0)
            ReleaseRange(stack_.cell(), data_, static_cast<std::int64_t>(run.offset),
                         static_cast<std::int64_t>(run.length));
        if (finished) break;
        // Resumes one chunk beyond the run, past the chunk that ended it. With chunks of 16384, a
        // run at 32768 of length 32768 ends at 65536, and the search goes on at 81920.
        offset = run.offset + run.length + static_cast<std::uint64_t>(chunkSize_);
    }
}

// ---- trailer tests ----------------------------------------------------------------

bool HasMatchingPTV3Trailer(File::Handle* handle, std::uint64_t size, std::int32_t identity) {
    DiskStack stack;
    File::FileInfo info;
    if (!handle || !GetHandleInfoOnStack(stack.cell(), handle, &info) || info.size <= kTrailerSize)
        return false;
    std::uint8_t bytes[kTrailerSize];
    if (!ReadAtOnStack(stack.cell(), handle, bytes, static_cast<std::int64_t>(info.size - kTrailerSize),
                       kTrailerSize)) {
        return false;
    }
    return std::memcmp(bytes, "ptv3", 4) == 0 && GetU64(bytes + 12) == size &&
           static_cast<std::int32_t>(GetU32(bytes + 8)) == identity;
}

bool EndsWithTrailerMagic(File::Handle* handle) {
    DiskStack stack;
    File::FileInfo info;
    if (!handle || !GetHandleInfoOnStack(stack.cell(), handle, &info) || info.size <= kTrailerSize)
        return false;
    std::uint8_t bytes[kTrailerSize];
    return ReadAtOnStack(stack.cell(), handle, bytes, static_cast<std::int64_t>(info.size - kTrailerSize),
                         kTrailerSize) &&
           std::memcmp(bytes, "ptv3", 4) == 0;
}

// Passes no bitmap pointer, so ReadTrailer checks the trailer and the file length without loading
// any bits. It still needs a bitmap factory to exist. `trailer` is filled only on success.
bool ReadTrailerOfPath(const char* path, Trailer* trailer) {
    if (!path) return false;
    DiskStack stack;
    File::Handle* handle = nullptr;
    if (!File::OpenOnStack(stack.cell(), path, File::ModeReadExisting, &handle) &&
        !File::OpenOnStack(stack.cell(), path, 0x100F, &handle)) {
        return false;
    }
    Trailer read;
    const bool ok = ReadTrailer(stack.cell(), handle, path, &read, nullptr);
    File::CloseOnStack(stack.cell(), handle);
    if (ok && trailer) *trailer = read;
    return ok;
}

bool HasReadableTrailer(const char* path) {
    return ReadTrailerOfPath(path, nullptr);
}

bool IsWindowComplete(File::Handle* handle, std::uint64_t from, std::uint64_t to) {
    // The order matters: `to < from` is ruled out before the unsigned differences are taken. The
    // upper limit keeps the length within the 32-bit read below.
    if (!handle || to < from || to - from < kTrailerSize || to - from > 0x7FFFFFFF) return false;
    const std::uint64_t windowLength = to - from;
    // The window can be close to 2 GB, so a failed allocation is reported as false instead of
    // throwing.
    std::unique_ptr<std::uint8_t[]> window(new (std::nothrow) std::uint8_t[windowLength]);
    if (!window) return false;
    DiskStack stack;
    if (!ReadAtOnStack(stack.cell(), handle, window.get(), static_cast<std::int64_t>(from),
                       static_cast<std::uint32_t>(windowLength))) {
        return false;
    }
    Trailer trailer;
    if (!IsTrailerValid(window.get() + windowLength - kTrailerSize, &trailer)) return false;
    if (trailer.size == to) return true;
    if (trailer.size > to) return false;
    const std::uint64_t chunks = ChunkCountOf(trailer.size, trailer.chunkSize);
    const std::uint64_t bitmapBytes = (chunks + 7) / 8;
    // 284 is 260 plus the 24 trailer bytes: the bits are taken from 260 only if bitmap and trailer
    // both fit behind that point. A 1-byte bitmap needs a window of at least 285 bytes for this;
    // in a shorter one the bits start at 0.
    const std::uint64_t start = windowLength >= bitmapBytes + 284 ? 260 : 0;
    if (start + bitmapBytes > windowLength - kTrailerSize) return false;  // the bits must lie in the window
    return AllBitsSet(window.get() + start, static_cast<std::int64_t>(chunks));
}

}  // namespace Vexmoor::Storage
