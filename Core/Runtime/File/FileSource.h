// Archive sources: records that bind a main archive to an optional writable cache archive and to
// folder paths; the two lookup caches that remember answers about paths; the write-back of
// patched file data into a source's cache archive; the file layer's start and stop.
#pragma once

#include <cstdint>

#include "Core/Basics/Error/ErrorCodes.h"
#include "Core/Basics/Path/CPath.h"
#include "Core/Basics/Text/CString.h"
#include "Core/Runtime/File/ArchiveCalls.h"

// Folder names the game's file layer keeps for its tools; nothing in this program uses them.
inline constexpr char kFileTempFolder[] = "TharvexIITemp/";
inline constexpr char kFileVersionControlFolder[] = ".svn\\";

class CFileSource {
public:
    static constexpr uint32_t kRepairable = 0x80;    // flags: files found through it carry 0x80
    static constexpr uint8_t kCacheWritable = 0x02;  // status: the cache archive is open for writing

    CFileSource() = default;
    ~CFileSource();
    CFileSource(const CFileSource&) = delete;
    CFileSource& operator=(const CFileSource&) = delete;

    // Closes both archives and empties the caches; 0 at once without a main archive. A main
    // archive that does not close answers the library's error and the source stays as it is.
    ResultCode Close();

    CFileSource* next = nullptr;  // the enclosing source; null at the outermost
    uint64_t cacheArchive = 0;
    CPath path1;
    CPath path2;
    uint64_t mainArchive = 0;
    CPath folder;  // relative to the enclosing source, put in front of names found through this one
    CPath path4;
    uint32_t flags = 0;
    uint8_t status = 0;
    uint32_t word1 = 0;
    uint32_t word2 = 0;
    uint32_t word3 = 256;
    void* buffer = nullptr;  // owned, freed with the source
};

struct CFileCacheKey {
    uint32_t archiveLow = 0;
    uint32_t archiveHigh = 0;
    uint32_t flags = 0;  // open flags masked with 0x3C
    uint32_t hash = 0;
    CStringN<kPathMaxLength + 1> path;
};

// Fills the key (the source's main archive or 0, the masked flags, a copy of the path) and
// answers its hash, which it also stores.
uint32_t FileCacheKeyInit(CFileCacheKey* key, const char* path, uint32_t length, const uint32_t* flags,
                          const CFileSource* source);
// CRC-32 over the archive words, the flags and the Core text hash of the path, little-endian.
uint32_t FileCacheKeyHash(const CFileCacheKey* key);

// Empties the exists cache, then the full-path cache, each under its own lock.
void FileCacheClearAll();
// Removes the key from the exists cache, then from the full-path cache.
void FileCacheRemove(const CFileCacheKey& key);

// Test seam: this program fills neither cache, so tests put entries in and look for them here.
void FileCacheInsertForTest(const CFileCacheKey& key, const char* fullPath);
bool FileExistsCacheHas(const CFileCacheKey& key);
bool FileFullPathCacheHas(const CFileCacheKey& key);
int32_t FileExistsCacheCount();
int32_t FileFullPathCacheCount();

void FileLayerStart();
void FileLayerStop();

// Registered with the archive library: writes patched data back into the cache archive of the
// outermost source of the archive the file was found in.
void OnPatchedFileData(const void* data, uint64_t size, ArchiveFile file, const uint8_t md5[16]);
