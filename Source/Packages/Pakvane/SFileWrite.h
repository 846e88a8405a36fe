// Writing archives: creating archives and the files inside them, writing
// file data, copying and deleting files, the special files and the
// enumerators. A writable archive keeps its changes in memory and writes
// them back, header last, when its last reference goes.
#pragma once

#include <cstdint>

#include "Packages/Pakvane/SFile.h"
#include "System/File/FilePosix.h"

namespace Vexmoor::Pakvane {

// Settings of a new archive (the defaults are those of a record made with
// its default values).
struct ArchiveCreateInfo {
    uint32_t sectorSize = 16384;
    uint32_t reserved = 0;
    uint8_t compressTables = 0;  // zlib before enciphering the tables
    uint8_t newFormat = 0;       // format version 3
    int32_t chunkSize = 0;       // > 0: chunk MD5s of this many bytes (and format 3)
    uint8_t setFileSizeOnWriteBack = 1;
    uint64_t minimumHostFileSize = 0;
};

struct ArchiveCreateParams {
    int32_t priority = 0;
    uint32_t userDataSize = 0;  // bytes reserved in front of the archive
    uint32_t fileFlags = 0;     // file-operation flags; 0x407 is always added
    ArchiveCreateInfo createInfo;
    Vexmoor::File::PreallocateOptions preallocation;  // method: 2 made, 1 failed
};

// ---- Creation ----
// Makes the host file (preallocated when the flags ask) and an archive on
// it. Failure: the thread's file error 3 and an entry at level 1.
bool SFileCreateArchive(const char* path, uint64_t* outHandle, ArchiveCreateParams* params);
// A new archive on a plain file at `path` (deleted again when the build
// fails, error 110). A null info gives the defaults with 4096-byte sectors.
bool SFileCreateArchiveOnPath(const char* path, int32_t priority, uint32_t userDataSize, uint64_t* outHandle,
                              const ArchiveCreateInfo* info);
// A new archive on an open file; the archive takes its own reference.
bool SFileCreateArchiveOnFile(SFileHandle file, const char* name, int32_t priority, uint32_t userDataSize,
                              uint64_t* outHandle, const ArchiveCreateInfo* info);

// ---- Files ----
// Creates a file of `size` bytes (flags: block flags plus 0x1 replace, 0x2
// plain disk file, open flags 0x4/0x20/0x400). Fails on CR or LF in the
// name, an existing name without 0x1, a refused modification or budget.
bool SFileCreateFile(uint64_t archive, const char* name, uint32_t size, uint32_t flags, SFileHandle* outFile);
bool SFileWriteFileAt(SFileHandle file, const void* data, int64_t offset, uint32_t length);
// Writes at the file's position and advances it.
bool SFileWriteFile(SFileHandle file, const void* data, uint32_t length);
bool SFileSetFileSize(SFileHandle file, int64_t size);
bool SFileFlushFile(SFileHandle file);
// Stores the file time in the file's block entry (a modification).
bool SFileSetFileTime(SFileHandle file, uint32_t timeLow, uint32_t timeHigh);
// 1 = CRC-32, 4 = MD5 of written files.
bool SFileSetChecksumFlags(uint64_t archive, uint32_t flags);
bool SFileGetChecksumFlags(uint64_t archive, uint32_t* outFlags);
// Replaces the sector compression list (entries: type | parameter << 8).
bool SFileSetArchiveCompressionList(uint64_t archive, uint32_t count, const uint16_t* entries);
// The installer's names for the two: the archive's file-check flags and its 16-bit list.
inline bool SFileSetArchiveFileFlags(uint64_t archive, uint32_t flags) {
    return SFileSetChecksumFlags(archive, flags);
}
inline bool SFileSetArchiveLocaleList(uint64_t archive, uint32_t count, const uint16_t* entries) {
    return SFileSetArchiveCompressionList(archive, count, entries);
}
// Closes without writing the changes back: the write-cache backup stays and
// the next open puts the archive back as it was.
void SFileCloseArchiveNoFlush(uint64_t archive);

// ---- Special files ----
bool SFileOpenArchiveUserData(uint64_t archive, SFileHandle* outFile);
bool SFileCreateArchiveUserData(uint64_t archive, uint32_t size, SFileHandle* outFile);
// 1 when the file's stored data is on disk.
int SFileIsFileDataLocal(SFileHandle file, bool skipPatchCheck);
inline bool SFileIsFileLocal(SFileHandle file, bool skipPatchCheck) {
    return SFileIsFileDataLocal(file, skipPatchCheck) == 1;
}

// ---- Copying and deleting ----
bool SFileCopyFile(SFileHandle source, uint64_t archive, const char* name, uint32_t flags,
                   int64_t startOffset);
// 0 failure, 1 deleted from an archive, 2 deleted from disk.
int SFileDeleteFile(uint64_t archive, const char* name, uint32_t flags);
// The copy and the deletion under the names the installer and the patcher use.
inline bool SFileCopyFileToArchive(SFileHandle source, uint64_t archive, const char* name, uint32_t flags,
                                   int64_t startOffset, int32_t) {
    return SFileCopyFile(source, archive, name, flags, startOffset);
}
inline bool SFileRemoveFile(uint64_t archive, const char* name, uint32_t flags) {
    return SFileDeleteFile(archive, name, flags) != 0;
}
bool SFileCreateDeleteMarker(uint64_t archive, const char* name);
bool SFileOpenPakvaneCompressor(uint64_t archive, uint32_t size, uint32_t flags, SFileHandle* outFile);
// Gives `destination` the block entry of `source` (sizes, flags, time, sums; its own data
// position kept), written into its archive's table, so that stored bytes copied raw into it
// read back as `source` stored them. False for a missing object.
bool SFileCopyBlockEntry(SFileHandle destination, SFileHandle source);
// Whether writers keep the archive's running totals: no archive asks for them (0).
int32_t SFileGetArchiveAccountingSetting(uint64_t archive);
// Adds one file and its stored and file sizes to its archive's running totals, under the
// archive's lock; false when the file belongs to no archive.
bool SFileUpdateArchiveTotals(SFileHandle file);
// size + 16 per started chunk of the archive's chunk size (or size).
int64_t SFileComputeStoredSize(int64_t size, uint64_t archive);

// ---- Enumerators ----
enum : uint32_t {
    SFILE_ENUM_RECURSIVE = 0x01,
    SFILE_ENUM_FILES = 0x02,
    SFILE_ENUM_DIRECTORIES = 0x04,
    SFILE_ENUM_DELETE_MARKERS = 0x08,
    SFILE_ENUM_BLOCK_ORDER = 0x10,
};
enum : int {
    SFILE_ENUM_END = 0,
    SFILE_ENUM_END_INCOMPLETE = 1,
    SFILE_ENUM_FILE = 2,
    SFILE_ENUM_DIRECTORY = 3,
    SFILE_ENUM_DELETE_MARKER = 4,
    SFILE_ENUM_BUFFER_TOO_SMALL = 6,
};
class Enumerator;
bool SFileOpenArchiveEnumerator(uint64_t archive, const char* subPath, uint32_t flags, Enumerator** out);
int SFileArchiveEnumeratorNext(Enumerator* enumerator, char* buffer, uint32_t size);
bool SFileResetArchiveEnumerator(Enumerator* enumerator, const char* subPath);
bool SFileCloseArchiveEnumerator(Enumerator* enumerator);

}  // namespace Vexmoor::Pakvane
