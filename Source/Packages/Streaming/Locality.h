// Locality of archived files: a logical byte range of a file inside an
// archive is turned into the stored bytes of the archive that hold it (a
// plain slice for a stored file; whole sectors, found through the sector
// offset table, for a compressed one; plus the 16-byte MD5 record of every
// checksum chunk, which the archive keeps behind each file's data), and those
// bytes are then checked, measured or requested through streaming storage.
#pragma once

#include <cstdint>

#include "Packages/Pakvane/SFile.h"
#include "Packages/Streaming/RequestQueue.h"
#include "System/File/FileTypes.h"
#include "System/Lock/CompletionCallback.h"

namespace Vexmoor::Streaming {

// Offsets and lengths are logical values of the archived file. A null handle
// is local (and its amount is the whole length).
bool IsLogicalRangeLocal(Pakvane::SFileHandle file, std::int64_t offset, std::int64_t length);
bool IsLogicalRangeLocalByName(std::uint64_t archive, const char* name, std::int64_t offset,
                               std::int64_t length);
// Adds the range's stored length to *total and its present part to *local.
void GetLogicalLocalAmount(Pakvane::SFileHandle file, std::int64_t offset, std::int64_t length,
                           std::int64_t* local, std::int64_t* total);
void GetLogicalLocalAmountByName(std::uint64_t archive, const char* name, std::int64_t offset,
                                 std::int64_t length, std::int64_t* local, std::int64_t* total);
// Requests the range's stored bytes: waiting (StreamingEnsureRangeLocal) or
// not (StreamingRequestRange, whose callback learns the outcome). Without
// waiting, a compressed file whose sector offset table is not local yet has
// its table fetched first and its data requested once the table is here.
bool MakeLogicalRangeLocal(Pakvane::SFileHandle file, std::int64_t offset, std::int64_t length, bool wait,
                           RangeResult* result, CompletionCallback* callback, std::int32_t priority);
bool MakeLogicalRangeLocalByName(std::uint64_t archive, const char* name, std::int64_t offset,
                                 std::int64_t length, bool wait, RangeResult* result,
                                 CompletionCallback* callback, std::int32_t priority);

// What the sector reader knows of the sector it is about to read.
struct SectorRead {
    Pakvane::ArchiveRecord* archive = nullptr;  // the archive that holds the file
    std::uint64_t dataPosition = 0;             // of the file's data, relative to the archive start
    std::uint64_t storedSize = 0;
    const std::uint32_t* table = nullptr;  // sector offset table, offsets relative to the data
    std::uint32_t entries = 0;             // entries of the table
    std::uint32_t sector = 0;
};
// True when the sector's stored bytes and the MD5 records of its chunks are local.
bool IsSectorReadLocal(const SectorRead& read);

// A file stored contiguously in an archive's host file.
struct StoredFileRecord {
    File::Handle* file = nullptr;  // the host file
    std::int64_t position = 0;     // of the stored bytes in the host file
    std::int64_t size = 0;
};
// Clips the range to the file, moves it by the file's position and requests it.
bool RequestArchivedRange(const StoredFileRecord& record, std::int64_t offset, std::int64_t length, bool wait,
                          RangeResult* result, CompletionCallback* callback, std::int32_t priority);

// 1 when streaming is off, the handle is null or not streamed, or the length
// is 0; otherwise whether the range of the handle's file is local (1 or 0).
int StreamingIsRangeLocal(const File::Handle* file, std::int64_t offset, std::int64_t length);
// The present bytes of the range, or -1 when the handle's file has no storage object.
std::int64_t GetLocalAmountOfFile(const File::Handle* file, std::int64_t offset, std::int64_t length);

// 1 when the named file's stored bytes (with their MD5 records) are local,
// 0 when not, -1 when it cannot be located.
int IsArchivedFileLocal(std::uint64_t archive, const char* name);
// The same, answering 1 while streaming is not initialised.
int IsArchivedFileLocalIfStreaming(std::uint64_t archive, const char* name);
// In the open archive of that name; 1 when none is open.
int IsOpenArchiveFileLocal(const char* name, const char* archiveName);
// In whichever open archive has the name.
int IsFileLocalAnyArchive(const char* name);

// The archive library's fetch of a range of an archive's host file (its
// SFileFetchFileRange); *status, when waiting, gets the RangeResult code.
bool FetchArchiveHostRange(File::Handle* host, std::int64_t position, std::int64_t length, bool wait,
                           std::int32_t* status, CompletionCallback* callback, std::int32_t priority);

}  // namespace Vexmoor::Streaming
