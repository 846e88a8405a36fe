// Repair on demand: damaged ranges of an archive served by streaming storage
// are marked remote (so that the next read fetches them again), read again
// and checked; every step goes to "Logs/repair-on-demand.log" and to the
// optional notification callbacks.
#pragma once

#include <cstdint>

#include "Packages/Pakvane/FileObject.h"
#include "Packages/Pakvane/SFile.h"

namespace Vexmoor::Pakvane {

using RepairDetectedCallback = void (*)(const char* tag, uint64_t position, int32_t length);
using RepairFailedCallback = void (*)(const char* id, uint64_t position, int32_t length, const char* reason);
using RepairSucceededCallback = void (*)(const char* id, uint64_t position, int32_t length);

// Installs the three callbacks (null removes one).
void SFileSetRepairNotifications(RepairDetectedCallback detected, RepairFailedCallback failed,
                                 RepairSucceededCallback repaired);
void NotifyRepairDetected(const char* tag, uint64_t position, int32_t length);
void NotifyRepairFailed(const char* id, uint64_t position, int32_t length, const char* reason);
void NotifyRepairSucceeded(const char* id, uint64_t position, int32_t length);

// True when the host file is bound to a streaming storage entry; repairable
// when that entry also has its storage object.
bool IsHostStreamed(const FileObject* host);
bool IsHostRepairable(const FileObject* host);
// Marks [position, position + length) of the host file (absolute) not present.
bool MarkArchiveRangeRemote(const FileObject* host, uint64_t position, uint64_t length);
// A range of an open file relative to its I/O handler's base.
bool MarkOffsetRemote(FileObject* file, int64_t position, uint32_t length);
// A range of an archive's host file (relative to the archive start).
bool RepairChunk(FileObject* host, int64_t position, int32_t length);
bool RepairChunkIfStreamed(FileObject* host, int64_t position, int32_t length);
// A section of a file, relative to its data.
bool RepairFile(FileObject* file, void* buffer, int64_t position, uint32_t length);
// The file of a writable cache archive: replaced by the next archive's copy.
bool RepairCacheFile(FileObject* file, void* buffer, int64_t position, uint32_t length);
bool MarkFileRemote(SFileHandle handle);
bool PurgeCachedFile(SFileHandle handle);

// Which program the library is built into; it decides the forms of a few repair log lines and
// whether header damage is repaired. Process-wide, set once at start (the default: the full form).
enum class LibraryBuild {
    kStandard,
    kLauncher,  // the older lines, without the file
    kAgent,     // an incomplete patch chain names the archive as well
    kGameStub,  // no header repair
};
void SFileSetLibraryBuild(LibraryBuild build);
LibraryBuild SFileGetLibraryBuild();

// Replaces how a cache archive's file is deleted by name (null: the
// archive's own SFileDeleteFile).
using CacheFileDeleter = bool (*)(uint64_t archive, const char* name);
void SetCacheFileDeleter(CacheFileDeleter deleter);

}  // namespace Vexmoor::Pakvane
