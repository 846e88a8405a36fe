// The first modification of an archive and the write-cache backup: before
// anything changes, the header and the tail of the archive are copied into
// "<host>.writeCacheBackup" and the header's first word is cleared on disk;
// the next open puts them back when the write-back did not finish.
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/ArchiveWrite.h"
#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "Packages/Pakvane/SpaceAllocator.h"
#include "Packages/Pakvane/WriteHandlers.h"
#include "System/File/File.h"
#include "System/Hash/MD5.h"

namespace Vexmoor::Pakvane {
namespace {

namespace File = Vexmoor::File;

constexpr uint32_t kRecordSize = 24;
constexpr uint32_t kCopyPiece = 1 << 20;
const char* const kTailNames[3] = {"(attributes)", "(listfile)", "(signature)"};

uint32_t BackupHeaderSize(uint16_t version) {
    return version == 0 ? kHeaderSizeV0 : version == 1 ? kHeaderSizeV1 : kHeaderSizeV3;
}

struct DiskFile {
    File::Handle* h = nullptr;
    ~DiskFile() {
        if (h) File::Close(h);
    }
    bool Read(int64_t at, void* buffer, uint32_t n) { return File::ReadBytesAt(h, buffer, at, n); }
    bool Write(int64_t at, const void* buffer, uint32_t n) {
        uint32_t count = n;
        return File::Write(h, buffer, at, &count) && count == n;
    }
    int64_t Size() {
        File::FileInfo info;
        return File::GetFileInfo(h, &info) ? int64_t(info.size) : -1;
    }
};

// Whether a saved header (h bytes) and the tables it points to lie within
// `room` bytes from the archive start.
bool DescribesNothingBeyond(const uint8_t* saved, uint32_t h, uint64_t room) {
    uint8_t image[kHeaderSizeV3] = {};
    std::memcpy(image, saved, std::min<uint32_t>(h, kHeaderSizeV3));
    ArchiveHeader header = ArchiveHeader::Parse(image, sizeof image);
    if (!ValidateArchiveHeader(&header, room) || header.archiveSize64 > room) return false;
    const uint64_t size = header.archiveSize64;
    auto within = [size](uint64_t position, uint64_t length) {
        return position <= size && length <= size - position;
    };
    // Stored sizes: from the header in version 3, derived by the validation before.
    if (!within(header.HashTablePos(), header.hashTableStoredSize) ||
        !within(header.BlockTablePos(), header.blockTableStoredSize))
        return false;
    if (header.extBlockTablePos && !within(header.extBlockTablePos, uint64_t(header.blockCount) * 2))
        return false;
    const bool compact = header.formatVersion >= 3;
    if (compact && header.hetTablePos && !within(header.hetTablePos, header.hetTableStoredSize)) return false;
    if (compact && header.betTablePos && !within(header.betTablePos, header.betTableStoredSize)) return false;
    return true;
}

}  // namespace

std::string BackupPathOf(const std::string& hostPath) {
    return hostPath + ".writeCacheBackup";
}

uint64_t GetTailOffset(ArchiveRecord* a) {
    int64_t lowest = INT64_MAX;
    for (const char* name : kTailNames) {
        int32_t slot = FindHashEntry(a, name, true);
        if (slot < 0) continue;
        uint32_t index = a->hashEntries[size_t(slot)].blockIndex;
        // An empty special file has no bytes in the tail (its position is 0).
        if (index >= a->blockEntries.size() || a->blockEntries[index].storedSize == 0) continue;
        lowest = std::min(lowest, int64_t(a->blockEntries[index].dataPosition));
    }
    return uint64_t(lowest);
}

bool WriteCacheBackup(ArchiveRecord* a) {
    if (!a->hostFile || a->writeBack || !(a->flags & SFILE_OPEN_WRITE)) return false;
    const std::string& hostName = a->hostFile->diskPath.empty() ? a->hostFile->name : a->hostFile->diskPath;
    if (hostName.empty()) return false;
    const std::string path = BackupPathOf(hostName);
    DiskFile backup;
    if (!File::Open(path.c_str(),
                    File::OpenRead | File::OpenWrite | File::OpenCreateAlways | File::OpenTruncate,
                    &backup.h))
        return false;

    const uint32_t h = BackupHeaderSize(a->header.formatVersion);
    const uint64_t archiveEnd = a->archiveEnd;
    uint64_t tail = GetTailOffset(a);
    uint64_t tailAbs = tail == uint64_t(INT64_MAX) ? archiveEnd : a->archiveStart + tail;
    if (tailAbs > archiveEnd) tailAbs = archiveEnd;
    const uint64_t length = archiveEnd - tailAbs;
    bool ok = length <= UINT32_MAX;
    uint8_t record[kRecordSize];
    StoreLE64(record, a->archiveStart);
    StoreLE32(record + 8, h);
    StoreLE64(record + 12, tailAbs);
    StoreLE32(record + 20, uint32_t(length));

    // Host positions count from the archive start (the host's base offset).
    const int64_t base = a->hostFile->baseOffset;
    std::vector<uint8_t> buffer(std::min<uint64_t>(kCopyPiece, std::max<uint64_t>(length, h)));
    if (ok)
        ok = FileObjectRead(a->hostFile, int64_t(a->archiveStart) - base, buffer.data(), h) &&
             backup.Write(kRecordSize, buffer.data(), h);
    for (uint64_t done = 0; ok && done < length;) {
        uint32_t n = uint32_t(std::min<uint64_t>(buffer.size(), length - done));
        ok = FileObjectRead(a->hostFile, int64_t(tailAbs + done) - base, buffer.data(), n) &&
             backup.Write(int64_t(kRecordSize + h + done), buffer.data(), n);
        done += n;
    }
    if (ok) ok = backup.Write(0, record, kRecordSize);
    // The digest is taken over what reached the file, read back.
    const uint64_t body = kRecordSize + h + length;
    MD5Context md5;
    MD5Init(&md5);
    for (uint64_t done = 0; ok && done < body;) {
        uint32_t n = uint32_t(std::min<uint64_t>(buffer.size(), body - done));
        ok = backup.Read(int64_t(done), buffer.data(), n);
        if (ok) MD5Update(&md5, buffer.data(), n);
        done += n;
    }
    uint8_t digest[16];
    MD5Final(digest, &md5);
    if (ok) ok = backup.Write(int64_t(body), digest, 16);
    if (ok) ok = File::Flush(backup.h);
    File::Close(backup.h);
    backup.h = nullptr;
    if (!ok) File::Delete(path.c_str());
    return ok;
}

bool BeginArchiveModification(ArchiveRecord* a) {
    if (!(a->flags & SFILE_OPEN_WRITE)) return false;
    // The pending write-back is read under the lock: two first changes must
    // not both make a backup and clear the header.
    std::lock_guard<std::recursive_mutex> lock(a->lock);
    if (!a->hostFile || a->writeBack) return true;
    InitializeTables(a);
    // The archive is changed only once its backup is safely on disk, and the
    // old header stops passing for a valid one before anything else moves.
    if (!WriteCacheBackup(a)) return false;
    static const uint8_t zero[4] = {};
    if (!FileObjectWrite(a->hostFile, 0, zero, 4) || !FileObjectFlush(a->hostFile)) {
        const std::string& hostName =
            a->hostFile->diskPath.empty() ? a->hostFile->name : a->hostFile->diskPath;
        File::Delete(BackupPathOf(hostName).c_str());
        return false;
    }
    uint64_t tail = GetTailOffset(a);
    const int64_t archiveSize = int64_t(a->archiveEnd - a->archiveStart);
    {
        std::lock_guard<std::mutex> spaceLock(a->space.mutex);
        a->space.floor =
            tail == uint64_t(INT64_MAX) ? archiveSize : std::min<int64_t>(int64_t(tail), archiveSize);
    }
    InitSpaceAllocator(a, HeaderSizeOfVersion(a->header.formatVersion));
    AcquireNameList(a);
    for (const char* name : kTailNames)
        if (FindHashEntry(a, name, true) >= 0) DeleteHashEntry(a, name, -1);
    a->writeBack = &WriteArchiveChanges;
    return true;
}

bool RestoreWriteCacheBackupAtPath(const char* hostPath) {
    if (!hostPath) return true;
    const std::string path = BackupPathOf(hostPath);
    if (File::Exists(path.c_str()) != 1) return true;
    auto discard = [&] {
        File::Delete(path.c_str());
        return true;
    };
    std::vector<uint8_t> backup;
    {
        DiskFile f;
        if (!File::Open(path.c_str(), File::OpenRead | File::OpenReadShared | File::OpenExisting, &f.h))
            return true;
        int64_t size = f.Size();
        if (size < kRecordSize + 16 || size > int64_t(UINT32_MAX)) return discard();
        backup.resize(size_t(size));
        if (!f.Read(0, backup.data(), uint32_t(size))) return true;
    }
    const uint64_t archiveOffset = LoadLE64(backup.data());
    const uint32_t h = LoadLE32(backup.data() + 8);
    const uint64_t tail = LoadLE64(backup.data() + 12);
    const uint32_t length = LoadLE32(backup.data() + 20);
    if (uint64_t(h) + length + 40 != backup.size()) return discard();
    uint8_t digest[16];
    MD5Digest(backup.data(), kRecordSize + h + length, digest);
    if (std::memcmp(digest, backup.data() + kRecordSize + h + length, 16) != 0) return discard();
    const uint8_t* header = backup.data() + kRecordSize;
    if (h < 4 || LoadLE32(header) != kArchiveMagic || tail < archiveOffset + h) return discard();
    // The host is cut behind the restored tail, so the restored header and
    // its tables must describe nothing beyond it.
    if (!DescribesNothingBeyond(header, h, tail + length - archiveOffset)) return discard();

    DiskFile host;
    if (!File::Open(hostPath, File::OpenRead | File::OpenWrite | File::OpenExisting, &host.h)) return false;
    // Only a backup of this archive is put back: the header on disk must
    // still be the saved one, apart from its cleared first word. A header
    // that differs was replaced by a finished write-back.
    std::vector<uint8_t> current(h);
    if (!host.Read(int64_t(archiveOffset), current.data(), h) ||
        std::memcmp(current.data() + 4, header + 4, h - 4) != 0)
        return discard();
    // What the aborted modification appended behind the old end goes.
    bool ok = host.Write(int64_t(tail), header + h, length) &&
              host.Write(int64_t(archiveOffset), header, h) &&
              File::SetEndOfFile(host.h, int64_t(tail + length), SEEK_SET) && File::Flush(host.h);
    if (!ok) return false;
    File::Close(host.h);
    host.h = nullptr;
    File::Delete(path.c_str());
    return true;
}

bool SFileSetFileTime(SFileHandle cell, uint32_t low, uint32_t high) {
    FileObject* f = cell ? cell->object : nullptr;
    if (!f || !f->owner) return false;
    ArchiveRecord* a = f->owner->parent ? f->owner->parent : f->owner;
    std::lock_guard<std::recursive_mutex> lock(a->lock);
    if (!BeginArchiveModification(a)) return false;
    f->block.fileTime = uint64_t(high) << 32 | low;
    if (f->blockIndex >= 0 && size_t(f->blockIndex) < a->blockEntries.size())
        a->blockEntries[size_t(f->blockIndex)].fileTime = f->block.fileTime;
    return true;
}

}  // namespace Vexmoor::Pakvane
