// The archive record: everything the library keeps about one open archive.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Packages/Pakvane/ArchiveWriteState.h"
#include "Packages/Pakvane/CompactTables.h"
#include "Packages/Pakvane/PakvaneFormat.h"
#include "Packages/Pakvane/SFileAuthenticate.h"
#include "System/Hash/MD5.h"

namespace Vexmoor::Pakvane {

struct FileObject;

// Creation settings of an archive; sector size 16384 until a header or a
// creation sets it.
struct ArchiveCreationSettings {
    uint32_t sectorSize = 16384;
    uint32_t reserved = 0;
    uint8_t tablesCompressed = 0;
    uint8_t newFormat = 0;
    uint32_t md5ChunkSize = 0;
    uint8_t setFileSizeOnWrite = 1;
    uint64_t minimumHostFileSize = 0;
};

struct Md5Key {
    uint8_t bytes[16];
    bool operator<(const Md5Key& o) const { return std::memcmp(bytes, o.bytes, 16) < 0; }
};

// The running sums of a file verified only in part, taken over by the next
// open of the same block.
struct SavedChecksumState {
    int32_t blockIndex = -1;
    int64_t position = 0;
    MD5Context md5;
    uint32_t crc32 = 0;
};

// Data a caller attaches to an archive (SFileAttachArchiveData); wiped when freed.
struct AttachedArchiveData {
    std::vector<uint8_t> first, second, third;
    std::string text;
    AttachedArchiveData() = default;
    AttachedArchiveData(const AttachedArchiveData&) = delete;
    AttachedArchiveData& operator=(const AttachedArchiveData&) = delete;
    ~AttachedArchiveData();
};

// Running totals of the files written into an archive (SFileUpdateArchiveTotals); kept in
// memory only, no format stores them.
struct ArchiveTotals {
    uint64_t files = 0;
    uint64_t storedBytes = 0;
    uint64_t fileBytes = 0;
};

struct ArchiveRecord {
    std::recursive_mutex lock;
    uint64_t handle = 0;
    FileObject* hostFile = nullptr;  // one reference held; none for a directory archive
    uint32_t priority = 0;
    uint32_t serial = 0;
    uint64_t parentHandle = 0;
    ArchiveRecord* parent = nullptr;  // resolved parent of a view

    ArchiveHeader header;
    uint64_t archiveStart = 0;
    uint64_t archiveEnd = 0;
    uint64_t userDataPosition = 0;
    uint32_t userDataSize = 0;
    uint32_t flags = 0;
    ArchiveCreationSettings creation;
    std::string name;
    std::string prefix;
    uint32_t attributeKinds = 0;

    bool tablesCompressed = false;
    std::vector<HashEntry> hashEntries;
    std::vector<BlockEntry> blockEntries;
    std::unique_ptr<HetTable> het;  // compact tables, in place of the two vectors
    std::unique_ptr<BetTable> bet;
    bool tablesLoaded = false;
    bool md5IndexBuilt = false;
    std::multimap<Md5Key, int32_t> md5Index;

    uint16_t locale = 0;
    uint8_t platform = 0;
    uint32_t checksumFlags = 0;
    std::vector<uint16_t> compressionList;
    bool patchMetadataLoaded = false;
    std::string patchMetadata;  // the "(patch_metadata)" text once loaded
    std::recursive_mutex patchMetadataLock;
    const char* tag = nullptr;  // the caller's text, never freed here
    void* userValue = nullptr;  // the caller's, under the archive lock
    std::unique_ptr<AttachedArchiveData> attached;

    std::vector<SavedChecksumState> savedChecksums;
    FileSignatureTable signatures;  // content digests of single files

    std::atomic<int32_t> openCount{0};
    int32_t hideCount = 0;
    ArchiveTotals totals;  // under the archive lock

    // Writing (ArchiveWriteState.h): run at the last release while set.
    WriteBackFunction writeBack = nullptr;
    SpaceAllocator space;
    NamePool namePool;
    NameList nameList;
};

}  // namespace Vexmoor::Pakvane
