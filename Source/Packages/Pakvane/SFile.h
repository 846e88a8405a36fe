// The archive library's C-style interface: archives named by 64-bit handles,
// files by handle cells. Calls answer a boolean, a handle or a count and
// leave an SFILE_ERROR_ code (SFileGetLastError) and an error-chain entry.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Packages/Pakvane/ArchiveRecord.h"
#include "Packages/Pakvane/FileObject.h"
#include "Packages/Pakvane/PakvaneFormat.h"
#include "Packages/Pakvane/PakvaneSettings.h"
#include "System/Lock/CompletionCallback.h"

namespace Vexmoor::Pakvane {

// A file handle: a heap cell holding one reference on a file object.
struct FileCell {
    FileObject* object = nullptr;
};
using SFileHandle = FileCell*;

// ---- Archives ----
// Opens a plain file as an archive (a relative path that is missing is
// looked for below the base path). The out handle is cleared first.
bool SFileOpenArchive(const char* path, uint32_t priority, uint32_t flags, uint64_t* outHandle);
// Builds an archive on an open host file; the caller keeps its reference.
bool SFileOpenArchiveFromFile(SFileHandle hostFile, const char* name, uint32_t priority, uint32_t flags,
                              uint64_t* outHandle);
// A folder as an archive: its files are the files below it on disk.
bool SFileOpenDirectoryArchive(const char* path, uint32_t priority, uint32_t flags, uint64_t* outHandle);
// A sub-folder of an open archive as an archive of its own; names looked up
// through it are prefixed with the sub-folder.
bool SFileOpenArchiveView(uint64_t parentHandle, const char* relativePath, uint32_t priority,
                          uint64_t* outHandle);
// The base path joined with the name (or the name's last component), absolute.
std::string ResolveBasePath(const char* name);
std::string ResolveBaseFileName(const char* name);
// Ends the open's use of the archive; it is destroyed when the last
// reference (open files included) goes.
bool SFileCloseArchive(uint64_t handle);
// The record of a valid handle (one slot reference taken when asked), else
// null with error 6.
ArchiveRecord* GetArchivePtr(uint64_t handle, bool addReference);
// Drops one slot reference; the last one destroys the record.
bool SFileReleaseArchive(ArchiveRecord* archive);
// Handles of all open archives, largest first; 256 when the buffer is too
// small (or null), else the count.
uint32_t SFileListArchiveHandles(uint64_t* buffer, uint32_t capacity);
// The largest open handle below `handle` (0: the largest); 0 when none.
uint64_t SFileGetPrevArchiveHandle(uint64_t handle);
bool SFileSetBasePath(const char* path);
bool SFileGetBasePath(char* buffer, uint32_t size);
bool SFileSetArchiveLocale(uint64_t handle, uint16_t locale);
bool SFileSetArchivePlatform(uint64_t handle, uint8_t platform);
// Tables loaded, counts non-zero, hash entries in range and block data in order inside the archive.
bool SFileCheckArchive(uint64_t handle);

// One entry of the process-wide table of 256 archive slots (all zero when free).
struct ArchiveSlot {
    std::atomic<uint64_t> handle{0};
    std::atomic<ArchiveRecord*> record{nullptr};
    std::atomic<int32_t> refCount{0};
    std::atomic<int32_t> closeClaimed{0};
};
// The slot named by the handle's low byte, its index into *outIndex when given; the handle is not checked.
ArchiveSlot* GetArchiveSlot(uint64_t handle, uint32_t* outIndex);

// A plain holder of an archive record; Assign takes one slot reference on a non-null record,
// which the holder's owner later drops with SFileReleaseArchive.
struct ArchiveRecordRef {
    ArchiveRecord* record = nullptr;
    static void Assign(ArchiveRecordRef* out, ArchiveRecord* record);
};

// Scoped reference with the archive lock held.
class ArchiveRef {
public:
    explicit ArchiveRef(uint64_t handle);
    ~ArchiveRef() { Release(); }
    ArchiveRef(const ArchiveRef&) = delete;
    ArchiveRef& operator=(const ArchiveRef&) = delete;
    ArchiveRecord* get() const { return archive_; }
    ArchiveRecord* operator->() const { return archive_; }
    explicit operator bool() const { return archive_ != nullptr; }
    void Release();

private:
    ArchiveRecord* archive_ = nullptr;
};

// ---- Lookup ----
enum FoundWhere {
    kFoundNone = 0,
    kFoundInArchive = 1,
    kFoundInDirectory = 2,
    kFoundOnDisk = 3,
    kFoundDeleted = 4
};
// The hash slot of `name` in the archive's classic table, preferring the
// archive's locale and platform; -1 when absent.
int32_t FindHashEntry(ArchiveRecord* archive, const char* name, bool fallbackAllowed);
// Looks the name up in one archive or all of them by descending handle.
int GetFileBlockEntry(uint64_t handle, const char* name, const uint8_t* expectedMd5, uint32_t flags,
                      uint64_t* outFoundHandle, ArchiveRecord** outArchive, int32_t* inOutBlockIndex,
                      char* outDiskPath, int64_t expectedSize);

// ---- Files ----
// 0 failure, 1 opened from an archive, 2 from disk.
int SFileOpenFileEx(uint64_t archive, const char* name, const uint8_t* expectedMd5, uint32_t flags,
                    SFileHandle* outHandle, int32_t* inOutBlockIndex, int64_t expectedSize);
bool SFileOpenFile(uint64_t archive, const char* name, uint32_t flags, SFileHandle* outHandle);
bool SFileCloseFile(SFileHandle handle);
// Reads at the handle's position; short reads and reads at the end set 38.
bool SFileReadFile(SFileHandle handle, void* buffer, uint32_t count, uint32_t* outRead);
bool SFileReadFileAt(SFileHandle handle, void* buffer, int64_t position, uint32_t count, uint32_t* outRead);
int64_t SFileGetFileSize(SFileHandle handle);
// Origin 0 start, 1 current, 2 end; a result below 0 becomes 0.
int64_t SFileSetFilePointer(SFileHandle handle, int64_t offset, int origin);
int64_t SFileGetFilePosition(SFileHandle handle);
// Loads a whole file into a new buffer of its size plus `extra` zero bytes,
// freed with SFileUnloadFile.
bool SFileLoadFile(uint64_t archive, const char* name, void** outBuffer, uint32_t* outSize, uint32_t extra,
                   uint32_t flags);
// The same load under the installer's name.
inline bool LoadArchiveFile(uint64_t archive, const char* name, void** outBuffer, uint32_t* outSize,
                            uint32_t extra, uint32_t flags) {
    return SFileLoadFile(archive, name, outBuffer, outSize, extra, flags);
}
bool SFileUnloadFile(void* buffer);
// A disk file as a file object (kind by the open flags), or null.
FileObject* OpenLocalFileObject(const char* path, uint32_t flags);
// The same with the installer's argument list (the two middle arguments are unused): the object,
// also stored in *out, or null.
inline FileObject* SFileOpenIOUnit(const char* path, uint32_t flags, const void*, const void*,
                                   FileObject** out) {
    FileObject* object = OpenLocalFileObject(path, flags);
    if (out) *out = object;
    return object;
}
// Repairs or replaces a file whose read failed; true when it did, so that
// the reader tries again. Without a repair service nothing is repaired.
bool SFileRepairFile(SFileHandle handle);
using RepairFileFunction = bool (*)(SFileHandle handle);
// Installs the repair service (null: none).
void SetRepairFileFunction(RepairFileFunction repair);
// Loads a whole file into the caller's buffer of `capacity` bytes, which
// must hold the file and `extra` zero bytes; a larger file is refused.
bool SFileLoadFileInto(uint64_t archive, const char* name, void* buffer, uint32_t capacity, uint32_t* outSize,
                       uint32_t extra, uint32_t flags);

// ---- Small queries and setters ----
// Bits 0-1 are the disk-lookup flags of the name-only opens.
bool SFileSetLookupFlags(uint32_t flags);
uint32_t GetLookupFlags();
// Null clears; 260 characters or more fail with 161.
bool SFileSetArchiveLogFile(const char* path);
std::string GetArchiveLogFile();
// File getters; a null or empty handle answers zeros (an empty name, 16 zero bytes).
const char* SFileGetFileName(SFileHandle handle);
uint64_t SFileGetFileArchiveOffset(SFileHandle handle);
uint32_t SFileGetFileFlags(SFileHandle handle);
uint64_t SFileGetFileTime(SFileHandle handle);
uint32_t SFileGetFileCRC(SFileHandle handle);
uint8_t SFileGetFilePatchBit(SFileHandle handle);
const uint8_t* SFileGetFileMD5Ptr(SFileHandle handle);
// True when the file exists and its MD5 is not all zero.
bool SFileGetFileMD5(SFileHandle handle, uint8_t out[16]);
uint64_t GetOwnerArchive(SFileHandle handle);
// The archive the file was found through, else its owner.
uint64_t SFileGetFileSourceArchive(SFileHandle handle);
void SFileSetFileSourceArchive(SFileHandle handle, uint64_t archive);
int64_t SFileGetFileCompressedSize(SFileHandle handle);
// Drops pending writes, then closes.
bool SFileDiscardAndCloseFile(SFileHandle handle);
// Drops the file's pending write-back data (the discard request); nothing for an empty handle.
void DiscardFileWrites(SFileHandle handle);
// The name in every open archive with the library-wide lookup flags.
bool SFileOpenAnyFile(const char* name, SFileHandle* out);
bool SFileOpenAnyFileEx(const char* name, const uint8_t* md5, SFileHandle* out);
// The same name again as a second, independent file object.
bool SFileReopenFile(SFileHandle handle, SFileHandle* out);
// GetFileBlockEntry with a delete marker reported as not found.
int SFileLocateFile(uint64_t archive, const char* name, const uint8_t* md5, uint32_t flags,
                    uint64_t* outHandle, int32_t* inOutBlock, int64_t expectedSize);
int SFileHasFile(uint64_t archive, const char* name, uint32_t flags, uint64_t* outHandle);
// found[i] = SFileHasFile(0, names[i], 0, nullptr) for each of the `count` names, the open archives
// listed and held once for them all.
void SFileHasFiles(const char* const* names, size_t count, int* found);
// True for a stored entry, with a copy of it; *outArchive (when asked) keeps one reference.
bool LocateBlockEntry(uint64_t archive, const char* name, const uint8_t* md5, uint32_t flags,
                      uint64_t* outHandle, ArchiveRecord** outArchive, BlockEntry* outEntry);
// The data position of the name in that archive alone; INT64_MAX when absent.
int64_t GetFileDataPosition(ArchiveRecord* archive, const char* name);
// False when the first name is not found; true when the second is not, or ranks below it.
bool SFileFileOutranks(const char* first, const char* second);
bool SFileGetArchivePriority(uint64_t handle, uint32_t* out);
bool SFileGetArchiveName(uint64_t handle, char* buffer, uint32_t size);
bool SFileIsArchiveView(uint64_t handle, uint8_t* out);
uint64_t SFileGetArchiveSize(uint64_t handle);
// Slot order; name and prefix compared ignoring case (a null prefix is empty).
uint64_t SFileFindOpenArchive(const char* name, const char* prefix);
uint64_t SFileFindOpenArchiveByName(const char* name);
// Lookups pass over an archive while it is hidden.
bool SFileHideArchive(uint64_t handle, bool reveal);

// ---- Locality of archived files (streaming storage) ----
// A file's stored range is its data and the 16-byte MD5 record of each
// checksum chunk, which the archive keeps behind the data. Adds that range's
// length to *total and its present part to *local (all of it when the
// archive's host file is not served by streaming storage); false when the
// file is not found. Forms by handle, by archive and name, and by name in
// every open archive.
bool SFileGetLocalAmount(SFileHandle file, int64_t* local, int64_t* total);
bool SFileGetLocalAmount(uint64_t archive, const char* name, int64_t* local, int64_t* total);
bool SFileGetLocalAmount(const char* name, int64_t* local, int64_t* total);
// Marks the named file's stored range not present, so that streaming storage fetches it again.
bool SFileMarkFileRemote(uint64_t archive, const char* name);
// Makes stored bytes [offset, offset + length) of the named file local with
// the MD5 records that cover them (a delta: the stored bytes of every file of
// its chain). Waiting, *status gets the outcome (0 local, 1 given up, 2
// failed); not waiting, the callback (which the call does not consume) learns
// it. A range at or past the end of the stored data succeeds at once.
bool SFileFetchFileRange(uint64_t archive, const char* name, int64_t offset, int64_t length, bool wait,
                         int32_t* status, Vexmoor::Streaming::CompletionCallback* callback, int32_t priority);
// Asks, without waiting, for the whole stored data of an open file from the archive it was found
// through; true when it is complete or the request was accepted. The middle arguments are unused.
bool SFilePrefetchFile(SFileHandle file, uint32_t flags, const void*, const void*, int32_t priority);
// How streaming storage makes a range of an archive's host file local; the
// streaming layer installs it while it runs (null: none, every fetch fails).
using RangeFetchFunction = bool (*)(Vexmoor::File::Handle* host, int64_t position, int64_t length, bool wait,
                                    int32_t* status, Vexmoor::Streaming::CompletionCallback* callback,
                                    int32_t priority);
void SFileSetRangeFetchFunction(RangeFetchFunction fetch);

// What the locality helpers read of an archived file: the archive it was
// found through, its block entry (data position relative to the archive
// start, stored size, logical size, flags, patch bit) and the archive's host
// file (the handle streaming storage serves).
struct ArchivedFileRecord {
    uint64_t archive = 0;
    BlockEntry descriptor;
    Vexmoor::File::Handle* baseFile = nullptr;
};
// Fills *out for an open file of an archive; false (out emptied) for a null
// handle or a file not inside an archive.
bool GetFileRecord(SFileHandle file, ArchivedFileRecord* out);
// Turns the logical range [*offset, *offset + *length) of an open archived
// file into the range of its stored bytes (relative to the file's data)
// through the file's I/O handler chain; `flag` is passed down as the
// request's mode. False when the chain cannot (a sector offset table that is
// not local).
bool TranslateFileRange(SFileHandle file, int64_t* offset, uint32_t* length, uint32_t flag);
// The streaming read switch: archive reads consult streaming storage only
// while it is on. `off` true turns it off; set under the library's lock.
void SetArchiveStreamingRead(bool off);
bool GetArchiveStreamingRead();

// ---- Per-archive queries and setters ----
// Each takes a reference for its duration; a bad handle sets 6 and gives the answer in brackets.
// A new file handle on the archive's host file (one more reference on it); false without one.
bool SFileGetArchiveFile(uint64_t handle, SFileHandle* outFile);
// Always true; *out = whether the archive has a host file (0 for a bad handle).
bool SFileArchiveHasFile(uint64_t handle, uint8_t* out);
// Header values (0; the sector size 4096).
uint32_t SFileGetBlockCount(uint64_t handle);
uint16_t SFileGetFormatVersion(uint64_t handle);
uint32_t SFileGetHeaderSize(uint64_t handle);
uint32_t SFileGetSectorSize(uint64_t handle);
// Where the archive begins in its host file (*out = 0 and false for a bad handle).
bool SFileGetArchiveStart(uint64_t handle, uint64_t* out);
// True for a view, or when the header counts hash and block entries (false).
bool SFileArchiveHasTables(uint64_t handle);
// Whether the attributes carried patch bits (false).
bool SFileArchiveHasPatchBits(uint64_t handle);
// The chunk size of the creation settings (0).
uint32_t SFileGetMD5ChunkSetting(uint64_t handle);
// The header's chunk size when the header is 208 bytes long, else 0 (0).
uint32_t SFileGetMD5ChunkSize(uint64_t handle);
// A text pointer the caller owns; the library never frees it (null).
const char* SFileGetArchiveTag(uint64_t handle);
bool SFileSetArchiveTag(uint64_t handle, const char* tag);
// A pointer the caller keeps with an open archive, read and stored under the archive's lock (null).
void* SFileGetArchiveUserValue(uint64_t handle);
bool SFileSetArchiveUserValue(uint64_t handle, void* value);
// The locale lookups prefer (0).
uint16_t SFileGetArchiveLocale(uint64_t handle);
// Flushes the host file; true without one (false).
bool SFileFlushArchive(uint64_t handle);
// Closes and reopens the host file by its path (false).
bool SFileReopenArchiveFile(uint64_t handle);
// The installer's names for the two: commit the archive's host file to disk (true without one),
// and refresh the host file after its volume came back.
inline bool SFileCommitArchiveFile(uint64_t handle) {
    return SFileFlushArchive(handle);
}
inline bool SFileRefreshArchive(uint64_t handle) {
    return SFileReopenArchiveFile(handle);
}
// Host file as long as the archive: true; shorter: false; longer: true when writable, else the
// streaming storage trailer behind the archive decides (CheckStorageTrailer). False for a bad handle.
bool SFileIsArchiveComplete(uint64_t handle);
// True when [archiveEnd, fileSize) of the host file ends in a complete "ptv3" storage trailer:
// its size is the file size, or every chunk of its bitmap is present.
bool CheckStorageTrailer(Vexmoor::File::Handle* disk, uint64_t archiveEnd, uint64_t fileSize);
// Stores copies of three byte strings and a text with the archive (replacing earlier ones); they
// are wiped before they are freed with the archive. Null pointers store empty values.
bool SFileAttachArchiveData(uint64_t handle, const void* first, uint32_t firstLength, const void* second,
                            uint32_t secondLength, const void* third, uint32_t thirdLength, const char* text);
// Whether a file may be copied into `destination` stored as it is: no 0x00100000 in the flags, no
// extra value, no cipher bits in the file's block flags, host files on both sides, same sector size.
bool SFileCanCopyRaw(SFileHandle file, uint64_t destination, uint32_t fileFlags, int64_t extra);
// Loads the archive's "(patch_metadata)" text once (tables first; lookup flag 0x10) under the
// record's own lock; true when it is loaded.
bool LoadPatchMetadata(ArchiveRecord* archive);
// A copy of the "(patch_metadata)" text; false when it cannot be loaded or for a bad handle.
bool SFileGetPatchMetadata(uint64_t handle, std::string* out);
// 16 x ceil(length / chunk size) of the root archive (a view's parent); 0 without chunk MD5s.
int64_t SFileComputeChunkMD5Size(uint64_t handle, int64_t length);
// The block's stored size with 16 bytes per started MD5 chunk (0 for a bad handle or index).
int64_t SFileGetBlockStoredSize(uint64_t handle, int32_t blockIndex);
// Makes local (wait) or starts fetching the block's stored range from `offset`, at most `limit`
// bytes; true for a bad handle or a range that holds nothing, false for a bad block index.
bool SFileFetchBlockRange(uint64_t handle, int32_t blockIndex, int64_t offset, int64_t limit, bool wait);
// Whether the block's whole stored range, chunk MD5s included, is local (true for a bad handle).
bool SFileIsBlockLocal(uint64_t handle, int32_t blockIndex);
// Clears the signature mark of every block of every open archive that is not a view.
void SFileClearSignatureMarks();
// "%s#%s" (name, prefix) when both are set, the prefix when the name is empty, else the name;
// the buffer is cleared first and the text cut to size - 1 characters.
bool SFileGetArchiveDisplayName(uint64_t handle, char* buffer, uint32_t size);
// "archive # file" for a file of an archive, the file name otherwise, "<invalid handle>" for none.
std::string DescribeArchiveFile(SFileHandle file);

// ---- Signature marks ----
// The block's signature mark: from the block entry, or the BET table's bit when it keeps marks.
bool GetBlockSignatureMark(ArchiveRecord* archive, int32_t blockIndex);
// The mark of the block the name resolves to in the open archives; false when not found there.
bool SFileHasSignatureMark(const char* name);

// ---- File references and handlers ----
// Stores a 64-bit position in the file object without checks.
void SFileSetFilePosition(SFileHandle handle, int64_t position);
// Drops the reference a cell holds; the cell is cleared when that was the last one.
void SFileReleaseFileRef(FileCell* cell);
// Drops the reference a cell holds and always clears the cell.
void SFileReleaseFileRefAndClear(FileCell* cell);
// The other cell's object into the cell (one reference added to it, the old one dropped).
void AssignFileRef(FileCell* cell, const FileCell* other);
// Fill an empty cell with the object (or the other cell's), adding one reference when not null.
void InitFileRef(FileCell* cell, FileObject* object);
void CopyFileRef(FileCell* cell, const FileCell* other);
// Makes the file's handler read and write through the stream file at that base position (one
// reference taken on it, the old stream's dropped); false when the file has no handler.
bool SetHandlerStream(SFileHandle file, const FileCell* stream, int64_t basePosition);
// Fills the caller's cell with the handle's object and one more reference on it (an object
// the cell held before is dropped); false when the handle holds no object.
bool SFileAddFileRef(FileCell* out, SFileHandle handle);
// The file reads and writes its stored bytes through `source` from `baseOffset` on
// (SetHandlerStream); false without a handler or a source object.
bool SFileSetFileSource(SFileHandle file, SFileHandle source, int64_t baseOffset);
// Drops the file's references to its archives (owner and source) and its stream into them:
// its stored bytes come only from a source set later, and its damage is no archive's to
// repair. False for a null or empty handle.
bool SFileDetachFileFromArchive(SFileHandle file);
// A memory stream over `bytes` (an owned array when null) as a new handle holding its one
// reference; false (and *out null) when it cannot be made.
bool OpenMemoryFileObject(ByteArray* bytes, SFileHandle* out);
// The same as the installer asks for it: the new handle, or null.
inline SFileHandle SFileOpenMemoryFile(SFileHandle* out, ByteArray* bytes) {
    return OpenMemoryFileObject(bytes, out) ? *out : nullptr;
}

// ---- File-object accessors (a null cell gives the value in brackets) ----
int64_t GetFileCompressedSize(SFileHandle handle);         // stored size (-1)
int32_t SFileGetFileCompressedSize32(SFileHandle handle);  // low 32 bits of the stored size (-1)
uint64_t GetFileArchiveOffset(SFileHandle handle);         // the data position (0)
// The disk handle of a plain file object (null).
Vexmoor::File::Handle* SFileGetFileDiskHandle(SFileHandle handle);
// The disk handle of the file that holds the archive of a file inside an archive (null when any link is
// missing).
Vexmoor::File::Handle* SFileGetArchiveDiskHandle(SFileHandle handle);
// The origin (a data offset) of the file's chunk-validated view; false when it has none.
bool SFileSetChunkOrigin(SFileHandle handle, int64_t origin);
// Destroys the file object's handler in place and clears the pointer.
void SFileDestroyFileHandler(SFileHandle handle);
// Clears the open-only bits 0x4, 0x20 and 0x400 in *flags and returns them.
uint32_t TakeOpenOnlyFlags(uint32_t* flags);
// Where a file's data lies: its archive's handle, the disk handle that holds the data, its block entry.
struct FileStorageInfo {
    uint64_t archive = 0;
    Vexmoor::File::Handle* disk = nullptr;
    BlockEntry block;
};
// Always true; fills the record (the owner's handle when the file records none; the archive's
// host file, else the file's own disk handle).
bool GetFileStorageInfo(SFileHandle handle, FileStorageInfo* out);
// Locates the name (LocateBlockEntry) and fills the record; false when no archive entry is found.
bool LocateFileStorageInfo(uint64_t archive, const char* name, const uint8_t* md5, uint32_t flags,
                           FileStorageInfo* out);
// The bad sectors the file's error handler knows (its GetBadSectors); false without one.
bool QueryBadSectors(SFileHandle handle, std::vector<uint32_t>* out);

// ---- Ranges of archived files (streaming storage) ----
// Stored bytes [offset, offset + length) of the named file (MD5 records of their chunks included):
// adds their length to *total and their present part to *local; false when not found.
bool SFileGetRangeLocalAmount(uint64_t archive, const char* name, int64_t offset, int64_t length,
                              int64_t* local, int64_t* total);
// Whether that range is wholly present; *outLocal (when given) gets the present bytes.
bool SFileIsRangeLocal(uint64_t archive, const char* name, int64_t offset, int64_t length,
                       int64_t* outLocal = nullptr);
// -1 when the file is not found; 1 when every link of its patch chain has its stored range local
// (a link that is a patch continues with its base file), else 0.
int32_t PatchChainIsLocal(uint64_t archive, const char* name);

// Told each time a patch has been applied to a file's data in memory: the patched bytes, their
// size, the file (its handle holds one more reference for the call) and the MD5 of the bytes. It
// runs on the reading thread, inside the read. Null: nobody is told.
using PatchedDataCallback = void (*)(const void* data, uint64_t size, SFileHandle file,
                                     const uint8_t md5[16]);
void SFileSetPatchedDataCallback(PatchedDataCallback callback);
PatchedDataCallback SFileGetPatchedDataCallback();

// Sleep between read retries after a repair (replaceable for tests).
using SleepFunction = void (*)(uint32_t milliseconds);
void SFileSetRetrySleep(SleepFunction sleep);

}  // namespace Vexmoor::Pakvane

namespace Vexmoor::File {

// Copies the path that the disk-file layer keeps in the held file object (the empty text for none)
// into the buffer, cut to size - 1 characters; true, with *outEnd (when given) at the terminator.
bool GetObjectName(const Vexmoor::Pakvane::FileCell* holder, char* buffer, uint32_t size,
                   char** outEnd = nullptr);

}  // namespace Vexmoor::File
