// Internal operations of the write path shared by its files.
#pragma once

#include <cstdint>
#include <string>

#include "Packages/Pakvane/ArchiveRecord.h"
#include "Packages/Pakvane/SFile.h"

namespace Vexmoor::Pakvane {

// ---- Creation and tables (SFileCreate.cpp) ----
bool WriteUserDataHeader(ArchiveRecord* archive, uint32_t size);
bool WriteArchiveHeader(ArchiveRecord* archive);
uint32_t HeaderSizeOfVersion(uint16_t version);
bool InsertHashEntry(ArchiveRecord* archive, const char* name, const BlockEntry& entry, uint32_t index);
bool RebuildHashTable(ArchiveRecord* archive, uint32_t newSize);
bool DeleteHashEntry(ArchiveRecord* archive, const char* name, int32_t slot);
bool CreateWriteFileObject(const char* name, ArchiveRecord* archive, uint32_t openFlags,
                           const BlockEntry& entry, int32_t index, SFileHandle* out);
// Reads or writes `count` bytes at a position of a file object (relative to
// its base offset); true only when all of them moved.
bool FileObjectRead(FileObject* file, int64_t position, void* buffer, uint32_t count);
bool FileObjectWrite(FileObject* file, int64_t position, const void* buffer, uint32_t count);
bool FileObjectFlush(FileObject* file);
bool FileObjectSetSize(FileObject* file, int64_t size);

// ---- Names (ListFile.cpp) ----
void ParseListfile(NamePool* pool, char* text, size_t length);
bool LoadListfileText(NamePool* pool, const char* text, size_t length);
bool LoadListfile(NamePool* pool, uint64_t archive);
struct NameIterator {
    const NamePool* pool = nullptr;
    size_t next = 0;
    uint32_t specialsLeft = 7;  // bit 1 "(attributes)", 2 "(listfile)", 4 "(signature)"
};
NameIterator BeginNames(const NamePool* pool);
// The next name (null at the end); *special set for the three special names.
const char* NextName(NameIterator* it, bool* special);
// ASCII letters folded to lower case (so '\' sorts before letters).
int CompareNamesNoCase(const char* a, const char* b);
bool NamesEqualNoCase(const char* a, const char* b);
bool IsSpecialName(const char* name);
// A use of the archive's name list; built on the first use. Returns
// whether every stored file has a name.
bool AcquireNameList(ArchiveRecord* archive);
void ReleaseNameList(ArchiveRecord* archive);

// ---- Attributes and user data (Attributes.cpp) ----
bool ReadAttributes(ArchiveRecord* archive, bool checkLocality);
// The attributes file of the block entries (the last entry is its own).
std::string BuildAttributesFile(ArchiveRecord* archive, uint32_t* outFlags);
bool OpenUserDataFile(ArchiveRecord* archive, SFileHandle* out);

// ---- Modification (WriteCacheBackup.cpp) ----
bool BeginArchiveModification(ArchiveRecord* archive);
bool WriteCacheBackup(ArchiveRecord* archive);
uint64_t GetTailOffset(ArchiveRecord* archive);
std::string BackupPathOf(const std::string& hostPath);
// The restore at open of the archive at `hostPath`: false only when a valid
// backup of this archive exists and could not be put back (it is kept).
bool RestoreWriteCacheBackupAtPath(const char* hostPath);

// ---- Write-back (SFileWriteBack.cpp) ----
bool WriteArchiveChanges(ArchiveRecord* archive);
// The hash-table size the write-back gives m block entries.
uint32_t HashTableSizeFor(size_t m);
bool WriteArchiveBlockTable(ArchiveRecord* archive);
// Runs the pending write-back at the last release; the backup is deleted
// only when it succeeded.
bool RunPendingWriteBack(ArchiveRecord* archive);

// ---- Archive slots (SFileArchives.cpp) ----
// Gives a new record its serial and a slot (and so its handle).
bool AllocateArchiveSlotFor(ArchiveRecord* archive);

}  // namespace Vexmoor::Pakvane
