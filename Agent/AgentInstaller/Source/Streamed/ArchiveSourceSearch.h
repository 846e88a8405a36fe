// The source search of a streamed archive: for every file of the new archive, where its bytes come
// from. They may already be in place (in the new archive itself, or unchanged at the same offset of
// the build's old archive), come from the same file of another open archive, from a patch or a
// whole file carried in a patch archive, from the small mips of its texture, or from nowhere (the
// bytes stay absent and streaming storage fetches them later). The answers, one ArchiveFileInfo
// per file and a map of the archive's regions, are what the streamed work orders are made from.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"
#include "Agent/AgentInstaller/Source/Base/PatchIndex.h"
#include "Agent/AgentInstaller/Source/Jobs/WorkOrderBuild.h"

// Where a file's bytes come from; kind 3 is the zero fill of the work orders.
enum ArchiveSourceKind : int32_t {
    kSourceFastCopy = 1,   // the stored bytes of the same file in another archive
    kSourceConverted = 2,  // the same file passed through the target's compression, or a patch applied
    kSourceZeroFill = 3,
    kSourceCopyPatch = 4,  // the whole file carried inside a patch archive
    kSourceInPlace = 5,    // already where it belongs
    kSourceNone = 6,       // left to streaming storage
    kSourceRedMip = 7,     // the small mips of its texture
};

// One file of the new archive and its chosen source.
struct ArchiveFileInfo {
    ArchiveFileInfo() = default;
    ArchiveFileInfo(const MD5Bytes& md5, std::string name, uint64_t offset, uint64_t fileSize,
                    uint64_t storedSize, uint32_t blockFlags, uint64_t sourceArchive,
                    WorkOrderBuilder builder, int32_t kind)
        : md5(md5),
          name(std::move(name)),
          offset(offset),
          fileSize(fileSize),
          storedSize(storedSize),
          blockFlags(blockFlags),
          builder(builder),
          sourceArchive(sourceArchive),
          kind(kind) {}

    // blockIndex none: the builder looks the source up by name.
    void AddSource(const std::string& sourceName, uint16_t channel, const MD5Bytes& sourceMD5);
    void AddSource(const std::string& sourceName, uint16_t channel, const MD5Bytes& sourceMD5,
                   uint32_t blockIndex);

    MD5Bytes md5{};  // all zero for kinds 5 and 6
    std::string name;
    uint64_t offset = 0;
    uint64_t fileSize = 0;
    uint64_t storedSize = 0;
    uint64_t gap = 0;  // zero bytes between this file's region and the next
    uint32_t blockFlags = 0;
    WorkOrderBuilder builder = nullptr;
    uint64_t sourceArchive = 0;
    int32_t kind = 0;
    std::vector<std::string> sourceNames;
    std::vector<uint16_t> sourceChannels;  // 1 for the base file of a patch, else 0
    std::vector<MD5Bytes> sourceMD5s;
    std::vector<uint32_t> sourceBlockIndexes;
};

// Layout kinds of a region of the new archive, by the names the search's records use: a source was
// found; a zero-fill marker of size 0; already in place; no source.
enum LayoutKind : int32_t { kLayoutSourced = 1, zerofill = 3, localfile = 5, skipfile = 6 };

struct LayoutRegion {
    uint64_t offset = 0;
    uint64_t size = 0;
    int32_t kind = 0;
    // Unchanged bytes of the old archive whose range the migration marks present again. A file
    // already in place in the new archive is present as it is and is never marked.
    bool fromOldArchive = false;
};

// A file of the old archive whose data is present.
struct OldArchiveBlock {
    MD5Bytes md5{};
    uint64_t storedSize = 0;
};

// What the opening of a streamed archive keeps while it installs or migrates it.
struct StreamedArchiveWork {
    enum Type : int32_t { kStreamPKV = 4, kMigratePKV = 5 };

    int32_t type = kStreamPKV;
    std::string container;
    std::string options;
    std::string pkvCopy;
    uint64_t size = 0;
    bool sizeIsEstimate = false;
    // The operation's share of the whole progress (normalised duration).
    float duration = 0.0f;
    float workShare = 0.0f;
    int32_t pkvVersion = 0;
    bool webInstall = false;
    bool streamingOptional = false;

    std::string workFileName;  // name of the last install work order
    uint64_t totalCompressedSize = 0;
    std::map<uint64_t, OldArchiveBlock> oldArchiveBlocks;
    std::map<uint64_t, LayoutRegion> layout;  // inserting a present offset keeps the first
    std::map<uint64_t, ArchiveFileInfo> fileInfos;
    std::vector<ArchiveFileInfo> workList;

    // "pkvcopy" is "true" in any letter case.
    bool FastCopies() const;
    void AddLayout(uint64_t offset, uint64_t size, int32_t kind, bool fromOldArchive = false) {
        layout.emplace(offset, LayoutRegion{offset, size, kind, fromOldArchive});
    }
};

// How the search asks whether data is on disk; the defaults ask the archive library. Tests replace
// them to stand for a partly present streamed archive.
struct ArchiveLocality {
    // The open file's stored data (with its chunk MD5s) is present in its archive.
    bool (*isFileLocal)(Vexmoor::Pakvane::SFileHandle file) = nullptr;
    // The block's stored data is present in that archive.
    bool (*isBlockLocal)(uint64_t archive, uint32_t blockIndex) = nullptr;
    // While streaming storage runs: -1 not found in the open archives, 0 not local, 1 local.
    int (*isNamedFileLocal)(const char* name) = nullptr;
};
// Empty members go back to the library's answers.
void SetArchiveLocality(const ArchiveLocality& locality);

// The search over every file of the new archive: fileInfos, layout and totalCompressedSize.
InstallerStatus LoadArchiveInfo(StreamedArchiveWork& work, uint64_t archive);
// LoadArchiveInfo, the close of the new archive, and the install-log lines.
InstallerStatus FindSourcesAndCloseArchive(StreamedArchiveWork& work, uint64_t archive);
// For a file not in place: patch index, then the open archives, then the mip fallback. True when a
// source was found; the file's ArchiveFileInfo is then in fileInfos.
bool FindSourceInArchives(StreamedArchiveWork& work, uint64_t archive, Vexmoor::Pakvane::SFileHandle file,
                          const std::string& name);
// The bytes of interleaved chunk MD5s the loaded list puts after the file at that offset.
uint64_t ArchiveRegionSize(uint64_t offset, uint64_t storedSize);

// The process-wide record of the files a search found a source for, per archive name. Emptied when
// an installation run starts.
void ClearFoundSourceRecord();
bool IsFoundSourceBitSet(const std::string& archiveName, uint32_t fileIndex);

// 32 upper-case hexadecimal digits.
std::string MD5ToHex(const MD5Bytes& md5);
