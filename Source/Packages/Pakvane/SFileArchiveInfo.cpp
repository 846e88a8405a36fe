// Per-archive queries and setters: header values, the caller's tag and
// attached data, the host file, completeness, raw-copy eligibility, patch
// metadata, stored sizes of blocks and display names.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/IOStack.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SpaceAllocator.h"
#include "System/File/File.h"

namespace Vexmoor::Pakvane {
namespace {

// A reference (no lock) for the getters.
class Held {
public:
    // Passing true takes a counted reference, which the destructor gives back, so the record stays
    // valid for the holder's lifetime. On a bad handle a_ is null: test the holder before using ->
    // or root().
    explicit Held(uint64_t handle) : a_(GetArchivePtr(handle, true)) {}
    ~Held() {
        if (a_) SFileReleaseArchive(a_);
    }
    // A copy would release the same reference twice.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    explicit operator bool() const { return a_ != nullptr; }
    ArchiveRecord* operator->() const { return a_; }
    ArchiveRecord* get() const { return a_; }
    // The record whose header and tables serve this one (a view's parent).
    ArchiveRecord* root() const { return TableOwner(a_); }

private:
    ArchiveRecord* a_;
};

// Only a reopen needs the path. The request borrows the characters of diskPath, so the host must
// stay alive until IOSend returns.
bool SendToHost(FileObject* host, int operation) {
    System_Pakvane::IORequest r;
    r.operation = operation;
    r.file = host;
    if (operation == System_Pakvane::kIOReopen && host) r.path = host->diskPath.c_str();
    return System_Pakvane::IOSend(&r);
}

// Writing through a volatile pointer keeps the compiler from dropping the stores as useless just
// before the memory is freed.
void Wipe(std::vector<uint8_t>& bytes) {
    volatile uint8_t* p = bytes.data();
    for (size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
}

std::vector<uint8_t> CopyOf(const void* bytes, uint32_t length) {
    if (!bytes || length == 0) return {};
    const auto* p = static_cast<const uint8_t*>(bytes);
    return std::vector<uint8_t>(p, p + length);
}

uint32_t ChunkSizeOf(ArchiveRecord* a) {
    ArchiveRecord* root = a ? TableOwner(a) : nullptr;
    return root ? root->header.md5ChunkSize : 0;
}

// The size counts the terminator: a size of 5 copies at most 4 characters. Size 0 must leave
// first, because size - 1 would wrap around to a huge limit.
void CopyBounded(const std::string& text, char* buffer, uint32_t size) {
    if (!buffer || size == 0) return;
    const size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

// A view has both parts and gives "parent.pkv#sub\", while a directory archive has only the
// prefix.
std::string DisplayNameOf(const ArchiveRecord* a) {
    if (!a->name.empty() && !a->prefix.empty()) return a->name + "#" + a->prefix;
    return a->name.empty() ? a->prefix : a->name;
}

}  // namespace

// Runs when the data is replaced or its archive record goes away. The members free their memory
// after this body, so the bytes are overwritten while they are still owned.
AttachedArchiveData::~AttachedArchiveData() {
    Wipe(first);
    Wipe(second);
    Wipe(third);
    volatile char* t = text.data();
    for (size_t i = 0; i < text.size(); ++i) t[i] = 0;
}

bool SFileGetArchiveFile(uint64_t handle, SFileHandle* outFile) {
    if (outFile) *outFile = nullptr;
    Held a(handle);
    if (!a || !outFile || !a->hostFile) return false;
    // The cell is allocated before the object is retained, so a failed allocation leaves no
    // reference to undo. The caller owns the cell with its reference and ends both with
    // SFileCloseFile, even after the archive is closed.
    auto cell = new (std::nothrow) FileCell{a->hostFile};
    if (!cell) return false;
    RetainFileObject(a->hostFile);
    *outFile = cell;
    return true;
}

// The result is true even for a bad handle; only the byte in out carries the answer.
bool SFileArchiveHasFile(uint64_t handle, uint8_t* out) {
    if (out) *out = 0;
    Held a(handle);
    if (a && out) *out = a->hostFile != nullptr;
    return true;
}

// A view reports its parent's whole block table, not just the entries below its prefix.
uint32_t SFileGetBlockCount(uint64_t handle) {
    Held a(handle);
    return a ? a.root()->header.blockCount : 0;
}

uint16_t SFileGetFormatVersion(uint64_t handle) {
    Held a(handle);
    return a ? a.root()->header.formatVersion : 0;
}

uint32_t SFileGetHeaderSize(uint64_t handle) {
    Held a(handle);
    return a ? a.root()->header.headerSize : 0;
}

uint32_t SFileGetSectorSize(uint64_t handle) {
    Held a(handle);
    // A bad handle gives 4096 and not 0, so the answer can still serve as a divisor.
    return a ? a.root()->header.SectorSize() : 4096;
}

bool SFileGetArchiveStart(uint64_t handle, uint64_t* out) {
    if (out) *out = 0;
    Held a(handle);
    if (!a) return false;
    if (out) *out = a.root()->archiveStart;
    return true;
}

bool SFileArchiveHasTables(uint64_t handle) {
    Held a(handle);
    if (!a) return false;
    // A view finds its files through the parent's tables, so its own header counts are not
    // consulted.
    if (a->parentHandle) return true;
    return a->header.hashCount != 0 && a->header.blockCount != 0;
}

bool SFileArchiveHasPatchBits(uint64_t handle) {
    Held a(handle);
    return a && (a.root()->attributeKinds & 8) != 0;
}

// Reads the creation settings, not the header: an archive opened from a file with 4096-byte chunks
// still answers 0 here.
uint32_t SFileGetMD5ChunkSetting(uint64_t handle) {
    Held a(handle);
    return a ? a.root()->creation.md5ChunkSize : 0;
}

uint32_t SFileGetMD5ChunkSize(uint64_t handle) {
    Held a(handle);
    if (!a) return 0;
    const ArchiveHeader& h = a.root()->header;
    // The field counts only when the header has the full version 3 length; with any other length
    // the answer is 0.
    return h.headerSize == kHeaderSizeV3 ? h.md5ChunkSize : 0;
}

const char* SFileGetArchiveTag(uint64_t handle) {
    Held a(handle);
    return a ? a->tag : nullptr;
}

// Stores the pointer without copying the text, and SFileGetArchiveTag hands the same pointer back.
// The string must therefore outlive the archive or the next call that sets a tag.
bool SFileSetArchiveTag(uint64_t handle, const char* tag) {
    ArchiveRef a(handle);
    if (!a) return false;
    a->tag = tag;
    return true;
}

void* SFileGetArchiveUserValue(uint64_t handle) {
    ArchiveRef a(handle);
    return a ? a->userValue : nullptr;
}

bool SFileSetArchiveUserValue(uint64_t handle, void* value) {
    ArchiveRef a(handle);
    if (!a) return false;
    a->userValue = value;
    return true;
}

uint16_t SFileGetArchiveLocale(uint64_t handle) {
    Held a(handle);
    return a ? a->locale : 0;
}

bool SFileFlushArchive(uint64_t handle) {
    Held a(handle);
    if (!a) return false;
    // Without a host file there is nothing to flush, which counts as success.
    // SFileReopenArchiveFile has no such shortcut and fails for a directory archive.
    return !a->hostFile || SendToHost(a->hostFile, System_Pakvane::kIOFlush);
}

bool SFileReopenArchiveFile(uint64_t handle) {
    ArchiveRef a(handle);
    if (!a) return false;
    return SendToHost(a->hostFile, System_Pakvane::kIOReopen);
}

bool SFileIsArchiveComplete(uint64_t handle) {
    Held a(handle);
    if (!a) return false;
    ArchiveRecord* root = a.root();
    if (!root->hostFile) return true;
    // This cell borrows the host object for the size query without retaining it, so it must not be
    // closed or released.
    FileCell host{root->hostFile};
    int64_t size = SFileGetFileSize(&host);
    if (size < 0) return false;
    // The archive may lie behind other data in its file: the host file answers
    // from the archive start on, and the archive's end is where it must reach.
    size += root->hostFile->baseOffset;
    // archiveEnd is measured from the start of the file. For an archive of 1000 bytes behind 512
    // others, the host answers 1000, the base offset makes it 1512, and that equals the end.
    const uint64_t end = root->archiveEnd;
    if (uint64_t(size) == end) return true;
    if (uint64_t(size) < end) return false;
    // From here on the file is longer than the archive. A writable archive may be; otherwise the
    // bytes between end and size must form a storage trailer.
    if (root->flags & SFILE_OPEN_WRITE) return true;
    return CheckStorageTrailer(root->hostFile->disk, end, uint64_t(size));
}

bool SFileAttachArchiveData(uint64_t handle, const void* first, uint32_t firstLength, const void* second,
                            uint32_t secondLength, const void* third, uint32_t thirdLength,
                            const char* text) {
    // The copies are made before the record is touched, so a bad handle or a failed allocation
    // leaves the data attached earlier as it was.
    auto data = std::unique_ptr<AttachedArchiveData>(new (std::nothrow) AttachedArchiveData);
    if (!data) return false;
    data->first = CopyOf(first, firstLength);
    data->second = CopyOf(second, secondLength);
    data->third = CopyOf(third, thirdLength);
    data->text = text ? text : "";
    ArchiveRef a(handle);
    if (!a) return false;
    // Replaces the whole set at once: the former data is wiped by its destructor, and an argument
    // passed as null leaves its part empty.
    a->attached = std::move(data);
    return true;
}

// Decides whether stored bytes can move to another archive unchanged. That takes a file with an
// owner, no encryption, no extra value, no forbidding flag, a host file on both sides and equal
// sector sizes.
bool SFileCanCopyRaw(SFileHandle file, uint64_t destination, uint32_t fileFlags, int64_t extra) {
    FileObject* f = file ? file->object : nullptr;
    if (!f || !f->owner || (fileFlags & kBlockPatchNoRawCopy) || extra != 0 ||
        (f->block.flags & kBlockEncryptedMask))
        return false;
    Held to(destination);
    if (!to) return false;
    ArchiveRecord* from = TableOwner(f->owner);
    ArchiveRecord* dest = to.root();
    return from && from->hostFile && dest->hostFile && from->header.SectorSize() == dest->header.SectorSize();
}

bool LoadPatchMetadata(ArchiveRecord* archive) {
    if (!archive) return false;
    // Held for the whole load, so a second thread waits and then finds the loaded flag set. A
    // failure leaves the flag unset, and the next call tries again.
    std::lock_guard<std::recursive_mutex> lock(archive->patchMetadataLock);
    if (archive->patchMetadataLoaded) return true;
    InitializeTables(TableOwner(archive));
    SFileHandle file = nullptr;
    if (!SFileOpenFileEx(archive->handle, "(patch_metadata)", nullptr, 0x10, &file, nullptr, -1))
        return false;
    const int64_t size = SFileGetFileSize(file);
    std::string text;
    // Read in steps, so that a size the entry merely claims allocates no more than arrives.
    bool ok = size >= 0 && size < int64_t(UINT32_MAX);
    constexpr int64_t kStep = 65536;
    // An entry of 150000 bytes takes steps of 65536, 65536 and 18928. A short read ends the loop
    // as a failure, and an empty entry skips it and counts as loaded.
    for (int64_t at = 0; ok && at < size; at += kStep) {
        const uint32_t want = uint32_t(std::min(kStep, size - at));
        text.resize(size_t(at) + want);
        uint32_t got = 0;
        ok = SFileReadFileAt(file, text.data() + at, at, want, &got) && got == want;
    }
    SFileCloseFile(file);
    if (!ok) {
        archive->patchMetadata.clear();
        return false;
    }
    archive->patchMetadata = std::move(text);
    archive->patchMetadataLoaded = true;
    return true;
}

bool SFileGetPatchMetadata(uint64_t handle, std::string* out) {
    if (out) out->clear();
    Held a(handle);
    if (!a || !LoadPatchMetadata(a.get())) return false;
    if (out) {
        // LoadPatchMetadata gave the lock back when it returned, so it is taken again for the
        // copy.
        std::lock_guard<std::recursive_mutex> lock(a->patchMetadataLock);
        *out = a->patchMetadata;
    }
    return true;
}

int64_t SFileComputeChunkMD5Size(uint64_t handle, int64_t length) {
    Held a(handle);
    if (!a || length <= 0) return 0;
    const int64_t chunk = ChunkSizeOf(a.get());
    // One 16-byte digest for each chunk begun: with chunks of 4096, a length of 4097 gives (4097 +
    // 4095) / 4096 = 2 chunks and 32 bytes.
    return chunk > 0 ? 16 * ((length + chunk - 1) / chunk) : 0;
}

int64_t SFileGetBlockStoredSize(uint64_t handle, int32_t blockIndex) {
    Held a(handle);
    // Negative indexes must be refused before the cast below, which would turn -1 into 4294967295.
    if (!a || blockIndex < 0) return 0;
    ArchiveRecord* root = a.root();
    InitializeTables(root);
    BlockEntry e;
    if (!GetArchiveBlockEntry(root, uint32_t(blockIndex), &e)) return 0;
    return StoredSizeWithChunks(int64_t(e.storedSize), ChunkSizeOf(root));
}

bool SFileGetArchiveDisplayName(uint64_t handle, char* buffer, uint32_t size) {
    if (buffer && size) buffer[0] = 0;
    Held a(handle);
    if (!a) return false;
    CopyBounded(DisplayNameOf(a.get()), buffer, size);
    return true;
}

std::string DescribeArchiveFile(SFileHandle file) {
    return DescribeFileObject(file ? file->object : nullptr);
}

}  // namespace Vexmoor::Pakvane
