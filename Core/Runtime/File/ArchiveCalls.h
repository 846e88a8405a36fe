// The archive library's calls that the file layer makes, gathered in one table so that tests can
// watch their order (or make one fail) while the real library does the work behind them.
#pragma once

#include <cstdint>

#include "Packages/Pakvane/SFile.h"

using ArchiveFile = Vexmoor::Pakvane::SFileHandle;

// How the file layer asks the library to look for a name: 8 archives are not searched, 1 the path
// is also tried on disk as given, 2 beside the library's base folder, 4 passed through.
using FileSearchMode = uint32_t;

struct FileArchiveCalls {
    // The library's own open with the layer's search mode (no MD5, no size, no block wanted).
    bool (*openFile)(uint64_t archive, const char* name, FileSearchMode mode, ArchiveFile* out);
    // 1 in an archive (*outArchive names it), 2 or 3 on disk, 0 not found.
    int (*locateFile)(uint64_t archive, const char* name, FileSearchMode mode, uint64_t* outArchive);
    bool (*createFile)(uint64_t archive, const char* name, uint32_t size, uint32_t flags, ArchiveFile* out);
    int (*deleteFile)(uint64_t archive, const char* name, uint32_t flags);
    bool (*readFile)(ArchiveFile file, void* buffer, uint32_t count, uint32_t* outRead);
    bool (*writeFile)(ArchiveFile file, const void* data, uint32_t count);
    int64_t (*setFilePointer)(ArchiveFile file, int64_t offset, int origin);
    bool (*closeFile)(ArchiveFile file);
    bool (*closeArchive)(uint64_t archive);
    // Copies the name (at most size - 1 bytes and a terminator); false when it does not fit.
    bool (*getFileName)(ArchiveFile file, char* buffer, uint32_t size);
    uint64_t (*getFileArchive)(ArchiveFile file);
    uint64_t (*getFileSourceArchive)(ArchiveFile file);
    bool (*getFileMD5)(ArchiveFile file, uint8_t out[16]);
    bool (*getBasePath)(char* buffer, uint32_t size);
    void* (*getArchiveUserValue)(uint64_t archive);
    bool (*setArchiveUserValue)(uint64_t archive, void* value);
    int (*getLastError)();
};

// The table the layer calls through: the library's own unless a test put another in place.
const FileArchiveCalls& FileCalls();
// The library's own table.
const FileArchiveCalls& FileLibraryCalls();
// Puts a table in place (null: the library's own again); answers the one it replaces.
const FileArchiveCalls* FileSetArchiveCalls(const FileArchiveCalls* calls);
