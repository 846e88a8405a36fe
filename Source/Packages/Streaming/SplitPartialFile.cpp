// SplitPartialFile: a clean data file plus "<path>.meta" with a "PARTIAL1"
// header and the chunk bitmap, rewritten whole after every write.

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "Packages/Streaming/PartialFile.h"
#include "Packages/Streaming/PartialFileInternal.h"
#include "System/File/File.h"
#include "System/Thread/Thread.h"

namespace Vexmoor::Storage {

namespace {

constexpr std::uint32_t kOpenModeData = 0x620F;
constexpr std::uint32_t kOpenModeMeta = 0x20F;

struct MetaHeader {
    std::uint64_t size = 0;
    std::int32_t identity = 0;
    std::uint32_t chunkSize = 0;
};

// The tag fills bytes 0 to 7, size 8 to 15, identity 16 to 19 and chunk size 20 to 23, numbers
// lowest byte first whatever the machine. A size of 0x0102 puts 0x02 in out[8] and 0x01 in out[9].
// Decode must change together with this.
void Encode(const MetaHeader& header, std::uint8_t out[kMetaHeaderSize]) {
    std::memcpy(out, "PARTIAL1", 8);
    for (int i = 0; i < 8; ++i) out[8 + i] = static_cast<std::uint8_t>(header.size >> (8 * i));
    // The unsigned type gives a negative identity a plain bit pattern: -1 becomes four 0xFF bytes,
    // which Decode casts back to -1.
    const auto identity = static_cast<std::uint32_t>(header.identity);
    for (int i = 0; i < 4; ++i) out[16 + i] = static_cast<std::uint8_t>(identity >> (8 * i));
    for (int i = 0; i < 4; ++i) out[20 + i] = static_cast<std::uint8_t>(header.chunkSize >> (8 * i));
}

// After false the header must not be used: a wrong tag leaves it as it was, but a bad chunk size
// is found when size has already been overwritten.
bool Decode(const std::uint8_t in[kMetaHeaderSize], MetaHeader* header) {
    if (std::memcmp(in, "PARTIAL1", 8) != 0) return false;
    header->size = 0;
    for (int i = 7; i >= 0; --i) header->size = header->size << 8 | in[8 + i];
    std::uint32_t identity = 0, chunkSize = 0;
    for (int i = 3; i >= 0; --i) identity = identity << 8 | in[16 + i];
    for (int i = 3; i >= 0; --i) chunkSize = chunkSize << 8 | in[20 + i];
    // A chunk size of 0 or past the signed range describes no file: a damaged header.
    if (chunkSize == 0 || chunkSize > 0x7FFFFFFF) return false;
    header->identity = static_cast<std::int32_t>(identity);
    header->chunkSize = chunkSize;
    return true;
}

// A partial last chunk counts in full: 1000 bytes in chunks of 256 give (1000 + 255) / 256 = 4. An
// empty file has 0 chunks, and -1 means that the count does not fit the signed 32-bit type.
std::int32_t ChunksOf(std::uint64_t size, std::uint32_t chunkSize) {
    if (size == 0 || chunkSize == 0) return 0;
    const std::uint64_t count = (size + chunkSize - 1) / chunkSize;
    return count > 0x7FFFFFFF ? -1 : static_cast<std::int32_t>(count);
}

// A reset (another file at the path) writes the bitmap first and the header that names the new
// file last: a kill between the two leaves the old file's header over a cleared bitmap, never the
// new file's header over the old file's chunks.
MetaWrite WriteMetaFile(File::LayerCell* stack, File::Handle* meta, File::LockFile* lock, std::uint64_t size,
                        std::int32_t chunkSize, std::int32_t identity, const Bitfield* bitmap,
                        bool reset = false) {
    // Without the lock nothing in the meta file is touched. Skipped is kept apart from Failed
    // because an open may still go on with the meta data already there.
    if (!Detail::EnsureLockHeld(stack, lock)) {
        Detail::ReportSkippedMetaWrite(lock->path);
        return MetaWrite::Skipped;
    }
    MetaHeader header{size, identity, static_cast<std::uint32_t>(chunkSize)};
    std::uint8_t bytes[kMetaHeaderSize];
    Encode(header, bytes);
    const std::uint32_t bitmapBytes = bitmap ? static_cast<std::uint32_t>(bitmap->bytes) : 0;
    bool ok = true;
    if (!reset) ok = WriteAtOnStack(stack, meta, bytes, 0, kMetaHeaderSize);
    ok = WriteAtOnStack(stack, meta, bitmap ? bitmap->data : nullptr, kMetaHeaderSize, bitmapBytes) && ok;
    // Cuts off the tail of a longer earlier bitmap. Opening expects exactly header plus bitmap, so
    // leftover bytes would make it discard the bitmap.
    ok = SetEndOfFileOnStack(stack, meta, kMetaHeaderSize + bitmapBytes) && ok;
    // Nothing of the new file may be named before its cleared bitmap is on disk.
    if (reset) ok = ok && FlushOnStack(stack, meta) && WriteAtOnStack(stack, meta, bytes, 0, kMetaHeaderSize);
    File::Touch(lock);
    return ok ? MetaWrite::Written : MetaWrite::Failed;
}

}  // namespace

// The base class is built first, so metaPath_ is made from dataPath_, the parameter having been
// moved from by then. The default chunk size is provisional: opening replaces it with the one in
// the meta header.
SplitPartialFile::SplitPartialFile(std::uint64_t size, std::int32_t identity, std::string dataPath,
                                   File::LayerCell* stack)
    : PartialFileCommon(size, GetDefaultChunkSize(), identity, std::move(dataPath), stack),
      metaPath_(dataPath_ + ".meta") {}

SplitPartialFile::~SplitPartialFile() {
    Close();
}

// Returns a file the caller owns, or null. An attempt opens the data file, corrects its length if
// the lock is held, checks or resets the meta file, and then loads size, identity, chunk size and
// bitmap from disk, so new and existing files share the same last step.
SplitPartialFile* OpenSplitPartialFile(File::LayerCell* stack, const char* path, std::uint64_t size,
                                       std::int32_t identity, File::PreallocateOptions* options) {
    if (!path || !stack) return nullptr;
    IBitfieldFactory* factory = GetBitfieldFactory();
    if (!factory || !File::EnsureParentDirectory(path)) return nullptr;
    const std::string metaPath = std::string(path) + ".meta";
    File::LockFile lock;
    lock.path = std::string(path) + ".lock";
    // Taken before the first attempt and kept over the later ones. Failing to get it does not end
    // the open, but the data file's length is then left alone.
    Detail::TakeLock(&lock);

    for (int attempt = 0; attempt < 11; ++attempt) {
        if (options && options->method == File::PreallocateCancelled) break;
        File::Handle* data = nullptr;
        if (File::OpenOnStack(stack, path, kOpenModeData, &data)) {
            File::FileInfo dataInfo, metaInfo;
            const bool metaExists = File::GetFileInfoOnStack(stack, metaPath.c_str(), &metaInfo);
            // True when the meta file cannot vouch for the chunks of this data file: it is
            // missing, it describes another file, or the data file had the wrong length.
            bool fresh = !metaExists;
            if (!GetHandleInfoOnStack(stack, data, &dataInfo) || dataInfo.size != size) {
                File::PreallocateOptions defaults;
                InitPreallocateOptions(&defaults);
                File::PreallocateOptions* use = options ? options : &defaults;
                use->targetSize = size;
                if (!lock.handle || !File::PreallocateHandle(data, use)) {
                    // Only the holder may change the file; no preallocation still leaves a usable length.
                }
                if (lock.handle) SetEndOfFileOnStack(stack, data, static_cast<std::int64_t>(size));
                fresh = true;
            }
            File::Handle* meta = nullptr;
            if (File::OpenOnStack(stack, metaPath.c_str(), kOpenModeMeta, &meta)) {
                // The ".meta" file's header (size, identity, chunk size) and bitmap into the file;
                // false when any of it cannot be read.
                auto ReadMetaFile = [&](SplitPartialFile* file) {
                    std::uint8_t header24[kMetaHeaderSize];
                    MetaHeader read;
                    if (!ReadAtOnStack(stack, meta, header24, 0, kMetaHeaderSize) ||
                        !Decode(header24, &read) || ChunksOf(read.size, read.chunkSize) < 0)
                        return false;
                    file->size_ = read.size;
                    file->identity_ = read.identity;
                    file->chunkSize_ = static_cast<std::int32_t>(read.chunkSize);
                    Bitfield* bits = factory->Create(file->ChunkCount());
                    if (bits) bits = factory->Share(metaPath.c_str(), file->ChunkCount(), bits);
                    if (bits && ReadAtOnStack(stack, meta, bits->data, kMetaHeaderSize,
                                              static_cast<std::uint32_t>(file->BitmapBytes()))) {
                        file->bitmap_ = bits;
                        return true;
                    }
                    // bitmap_ is still unset here, so Close would not find this bitmap to free it.
                    if (bits) factory->FreeBitfield(bits);
                    return false;
                };
                const std::int32_t defaultChunk = GetDefaultChunkSize();
                const std::int32_t count = ChunksOf(size, static_cast<std::uint32_t>(defaultChunk));
                std::uint8_t bytes[kMetaHeaderSize];
                MetaHeader header;
                File::FileInfo info;
                GetHandleInfoOnStack(stack, meta, &info);
                // Identities are compared without their sign, so 7 and -7 name the same file.
                // Widening to 64 bits first lets even the lowest 32-bit value be negated.
                if (!fresh) {
                    // A header of another size or version describes another file.
                    fresh = !ReadAtOnStack(stack, meta, bytes, 0, kMetaHeaderSize) ||
                            !Decode(bytes, &header) || header.size != size ||
                            std::llabs(std::int64_t{header.identity}) != std::llabs(std::int64_t{identity});
                }
                const std::int32_t headerCount = fresh ? count : ChunksOf(header.size, header.chunkSize);
                // One bit per chunk, rounded up to whole bytes: 9 chunks need (9 + 7) / 8 = 2
                // bytes after the header.
                const std::uint64_t expectLength =
                    kMetaHeaderSize +
                    (headerCount < 0 ? 0 : (static_cast<std::uint64_t>(headerCount) + 7) / 8);
                MetaWrite written = MetaWrite::Written;
                if (headerCount < 0 || info.size != expectLength || fresh) {
                    Bitfield* empty = count >= 0 ? factory->Create(count) : nullptr;
                    written =
                        empty ? WriteMetaFile(stack, meta, &lock, size, defaultChunk, identity, empty, true)
                              : MetaWrite::Failed;
                    if (empty) factory->FreeBitfield(empty);
                }
                if (written != MetaWrite::Failed) {
                    auto* file = new SplitPartialFile(size, identity, path, stack);
                    file->data_ = data;
                    file->meta_ = meta;
                    file->AdoptLock(&lock);
                    if (fresh) file->ForgetPartialChunks();
                    if (ReadMetaFile(file)) {
                        file->whollyLocal_ = file->IsRangeLocal(0, file->size_);
                        if (written == MetaWrite::Skipped) file->NoteMetaWrite(MetaWrite::Skipped);
                        return file;
                    }
                    // Unreadable meta data: give the lock back and try again.
                    lock.handle = file->lock_.handle;
                    file->lock_.handle = nullptr;
                    delete file;  // closes both files
                    // The deleted object has closed this handle; clearing the pointer keeps the
                    // code below from closing it again.
                    data = nullptr;
                } else {
                    File::CloseOnStack(stack, meta);
                }
            }
            if (data) File::CloseOnStack(stack, data);
        }
        // Runs after the last attempt too, so the table needs an entry for each index from 0 to
        // 10.
        Thread::Sleep(kOpenRetrySleeps[attempt]);
    }
    Detail::ReleaseLockFile(stack, &lock);
    return nullptr;
}

// One missing chunk makes the whole read fail. The second sum test catches an offset so large that
// offset + length wraps round to a small number and passes the first.
bool SplitPartialFile::Read(void* buffer, std::uint64_t offset, std::uint32_t length) {
    if (!data_ || offset + length > size_ || offset + length < offset) return false;
    if (!whollyLocal_ && !IsRangeLocal(offset, length)) return false;
    return ReadAtOnStack(stack_.cell(), data_, buffer, static_cast<std::int64_t>(offset), length);
}

// Takes whole chunks, with a short one allowed at the end of the file. With chunks of 256 and a
// size of 1000, offset 768 with length 232 is taken because it ends at 1000, while offset 256 with
// length 100 is refused.
bool SplitPartialFile::WriteChunks(const void* buffer, std::uint64_t offset, std::uint32_t length) {
    const std::uint64_t cs = static_cast<std::uint64_t>(chunkSize_);
    if (!data_ || length == 0 || offset % cs != 0 || offset + length > size_) return false;
    if (length % cs != 0 && offset + length != size_) return false;
    if (!WriteAtOnStack(stack_.cell(), data_, buffer, static_cast<std::int64_t>(offset), length))
        return false;
    if (bitmap_) {
        const std::int64_t first = static_cast<std::int64_t>(offset / cs);
        // The last byte decides the last chunk: offset 512 with length 488 ends at byte 999, which
        // gives chunks 2 and 3. The bits are set after the data write, so a failed write marks
        // nothing.
        const std::int64_t last = static_cast<std::int64_t>((offset + length - 1) / cs);
        for (std::int64_t i = first; i <= last; ++i) SetBit(bitmap_->data, i);
        FlushMeta();
    }
    return true;
}

bool SplitPartialFile::Write(const void* buffer, std::uint64_t offset, std::uint32_t length) {
    if (!data_ || offset + length > size_ || offset + length < offset) return false;
    if (!WriteAtOnStack(stack_.cell(), data_, buffer, static_cast<std::int64_t>(offset), length))
        return false;
    MarkRangeLocal(offset, length);
    return true;
}

bool SplitPartialFile::FlushMeta() {
    if (!data_ || !meta_) return false;
    whollyLocal_ = IsRangeLocal(0, size_);
    // The data are flushed before the bitmap that vouches for them is written. A failed flush does
    // not stop the meta write, but it makes the result false.
    const bool flushed = FlushOnStack(stack_.cell(), data_);
    const MetaWrite written =
        WriteMetaFile(stack_.cell(), meta_, &lock_, size_, chunkSize_, identity_, bitmap_);
    NoteMetaWrite(written);
    if (written == MetaWrite::Skipped) metaSkipped_ = true;
    return flushed && written == MetaWrite::Written;
}

// FlushMeta needs the handles, the bitmap and the lock, so all of them are given up after it, the
// lock last. Cleared pointers let the destructor call this again. The result is true even if the
// last save failed.
bool SplitPartialFile::Close() {
    if (data_) {
        FlushMeta();
        if (meta_) File::CloseOnStack(stack_.cell(), meta_);
        File::CloseOnStack(stack_.cell(), data_);
        meta_ = nullptr;
        data_ = nullptr;
    }
    if (bitmap_) {
        if (IBitfieldFactory* factory = GetBitfieldFactory()) factory->FreeBitfield(bitmap_);
        bitmap_ = nullptr;
    }
    ReleaseLock();
    return true;
}

// Unlike the check at opening, the sign of the identity counts here. Case in the path does not.
bool SplitPartialFile::Matches(const char* path, std::uint64_t size, std::int32_t identity) {
    if (!path || identity != identity_ || size != size_) return false;
    char normalised[1024];
    File::PathToForwardSlashes(path, normalised, sizeof normalised);
    return ::strcasecmp(normalised, dataPath_.c_str()) == 0;
}

}  // namespace Vexmoor::Storage
