/*
 * Decides, file by file, where the bytes of a new archive come from, and records the answers in a
 * StreamedArchiveWork. FindSourcesAndCloseArchive runs LoadArchiveInfo, which walks the archive
 * and settles a file itself when its data is present or unchanged in the old archive. Otherwise it
 * calls FindSourceInArchives, which tries the patch index, then the open archives, then the mip
 * fallback. The locality hooks and the record of found sources are shared by the whole process,
 * each under its own mutex, while walks of the channel-0 list hold the installer state's search
 * lock. Fill the installer state and patch map before a search starts.
 */
#include "Agent/AgentInstaller/Source/Streamed/ArchiveSourceSearch.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "Agent/AgentInstaller/Source/Base/InstallLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerStreaming.h"
#include "Agent/AgentInstaller/Source/Base/PKVArchive.h"
#include "Agent/AgentInstaller/Source/Base/PKVFile.h"
#include "Agent/AgentInstaller/Source/Base/ProductRules.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Jobs/InterleavedMD5List.h"
#include "Agent/AgentInstaller/Source/Jobs/PatchWorkOrders.h"
#include "Agent/AgentInstaller/Source/Jobs/WorkOrders.h"
#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileNamedLocality.h"
#include "Packages/Pakvane/SFileWrite.h"

using namespace Vexmoor::Pakvane;

namespace {

constexpr uint32_t kEnumerateOptions = 19;
// The same bits as an int32_t of -1, the value the block lookups below start from.
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

void SearchLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats once and sends the line to both the debug log and stdout. Text beyond 4095 characters is
// cut, and the closing newline goes with it. The finished line is passed on through "%s", so a
// percent sign in a file name is not read as a format.
void SearchLog(const char* format, ...) {
    char line[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    InstallerDebugLog("%s", line);
    std::fputs(line, stdout);
}

bool LibraryFileLocal(SFileHandle file) {
    return file && SFileIsFileLocal(file, false);
}
bool LibraryBlockLocal(uint64_t archive, uint32_t blockIndex) {
    return SFileIsBlockLocal(archive, int32_t(blockIndex));
}
int LibraryNamedFileLocal(const char* name) {
    return SFileIsNamedFileLocal(name);
}

std::mutex g_localityLock;
ArchiveLocality g_locality;

// Returns a copy with the empty members filled in, so the lock is released before a caller runs a
// hook. The stored g_locality keeps its nulls, which is how setting an empty ArchiveLocality
// brings back the library's answers.
ArchiveLocality Locality() {
    std::lock_guard<std::mutex> guard(g_localityLock);
    ArchiveLocality locality = g_locality;
    if (!locality.isFileLocal) locality.isFileLocal = LibraryFileLocal;
    if (!locality.isBlockLocal) locality.isBlockLocal = LibraryBlockLocal;
    if (!locality.isNamedFileLocal) locality.isNamedFileLocal = LibraryNamedFileLocal;
    return locality;
}

// Archive name -> one bit per block-table entry.
std::mutex g_foundLock;
// Hold g_foundLock for as long as the returned reference is in use; the function does not take the
// lock itself.
std::map<std::string, std::vector<bool>>& FoundSources() {
    static std::map<std::string, std::vector<bool>> record;
    return record;
}

// The first call for an archive fixes the size of its bit vector, and later block counts are
// ignored while it is non-empty. An index past the end is dropped without a sign, so with a count
// of 9 index 8 is kept and index 9 is not.
void SetFoundSourceBit(const std::string& archiveName, uint32_t fileIndex, uint32_t blockCount) {
    std::lock_guard<std::mutex> guard(g_foundLock);
    std::vector<bool>& bits = FoundSources()[archiveName];
    if (bits.empty()) bits.resize(blockCount);
    if (fileIndex < bits.size()) bits[fileIndex] = true;
}

bool IsZero(const MD5Bytes& md5) {
    for (uint8_t b : md5)
        if (b) return false;
    return true;
}

// An empty string stands for a failed name query; callers print it or use it as a key without
// checking.
std::string ArchiveName(uint64_t archive) {
    char name[1024] = {};
    if (!SFileGetArchiveName(archive, name, sizeof name)) return {};
    return name;
}

// Tells builders apart by function address and takes whatever is left for the pass-through
// builder. A new builder chosen in FindSourceInArchives needs a line here, or the log will name
// the wrong one.
const char* BuilderName(WorkOrderBuilder builder) {
    if (builder == CreateFastCopyWorkOrder) return "CreateFastCopyWorkOrder";
    if (builder == CreateMigrationFastCopyWorkOrder) return "CreateMigrationFastCopyWorkOrder";
    return "CreatePassThroughWorkOrder";
}

// The first archive of the search list (newest channel-0 archive first) that holds the name with
// that MD5; patch archives or the others only.
uint64_t FindInSearchList(const std::string& name, const MD5Bytes& md5, bool patchArchives, bool checkNamed,
                          uint32_t* blockIndex) {
    InstallerState& state = GetInstallerState();
    // FindSourceInArchives already holds this lock when it comes here from the patch branch, which
    // works because the mutex is recursive. The mip fallback arrives without it.
    std::lock_guard<std::recursive_mutex> guard(state.SearchLock());
    const std::vector<ArchiveEntry>& list = state.GetArchiveList(0);
    const ArchiveLocality locality = Locality();
    // Archives are pushed at the back, so walking backwards meets the newest first and its copy
    // wins over older ones.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (!it->handle) continue;
        // Compares two booleans: with patchArchives true only entries of exactly kPatchPriority
        // pass, with false only the others do.
        if ((it->priority == InstallerState::kPatchPriority) != patchArchives) continue;
        uint64_t found = 0;
        int32_t block = -1;
        if (!GetFileBlockEntry(it->handle, name.c_str(), md5.data(), 0, &found, nullptr, &block, nullptr, -1))
            continue;
        // A patch archive whose copy of the file is listed but not on disk is no source yet.
        if (checkNamed && IsStreamingStorageActive() && locality.isNamedFileLocal(name.c_str()) == 0)
            continue;
        // Written only on success; on a return of 0 the caller's value stays as it was.
        if (blockIndex) *blockIndex = uint32_t(block);
        return it->handle;
    }
    return 0;
}

// Makes a ".lvl0" file from the texture of the same name. The texture is opened in the new archive
// just to learn its MD5, and that MD5 is then looked for in the non-patch archives of the search
// list. Returns false, with nothing recorded, for any other extension or when either step fails.
bool RedMipExtraction(StreamedArchiveWork& work, uint64_t archive, const std::string& name,
                      const std::string& prefixed, const MD5Bytes& md5, uint64_t offset, uint64_t fileSize,
                      uint64_t storedSize, uint32_t flags) {
    const size_t slash = prefixed.find_last_of("\\/");
    const size_t dot = prefixed.rfind('.');
    // The dot has to come after the last separator, otherwise it belongs to a folder: "a.b\Tex"
    // has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    if (::strcasecmp(prefixed.c_str() + dot + 1, "lvl0") != 0) return false;
    SearchLog(" RedMipExtraction Started - %s\n", prefixed.c_str());
    uint32_t blockIndex = kNoBlock;
    // "Tex.LVL0" has its dot at 3 and gives "Tex.dds". The cut at 1019 leaves room for the four
    // characters of ".dds", so the name never exceeds 1023.
    const std::string texture = prefixed.substr(0, std::min<size_t>(dot, 1019)) + ".dds";
    PKVFile dds;
    if (dds.OpenFromArchive(texture.c_str(), archive).Severity() > kSeverityNote) {
        SearchLog(" [Failed] RedMipExtraction - Could't find DDS file - %s\n", texture.c_str());
        return false;
    }
    SearchLog(" RedMipExtraction Found DDS file - %s\n", texture.c_str());
    const MD5Bytes textureMD5 = dds.GetMD5();
    const uint64_t source = FindInSearchList(texture, textureMD5, false, false, &blockIndex);
    if (!source) return false;
    ArchiveFileInfo info(md5, name, offset, fileSize, storedSize, flags, source, CreateRedMipWorkOrder,
                         kSourceRedMip);
    info.AddSource(texture, 0, textureMD5, blockIndex);
    work.fileInfos.emplace(offset, std::move(info));
    SearchLog(
        " RedMipExtraction - Generated the item successfully - %s\n\t(sizefile: %llu, sizealloc: %llu, "
        "flags: %X)\n",
        name.c_str(), (unsigned long long)fileSize, (unsigned long long)storedSize, flags);
    return true;
}

}  // namespace

void ArchiveFileInfo::AddSource(const std::string& sourceName, uint16_t channel, const MD5Bytes& sourceMD5) {
    sourceNames.push_back(sourceName);
    sourceChannels.push_back(channel);
    sourceMD5s.push_back(sourceMD5);
}

// Only this overload adds a block index. sourceBlockIndexes therefore stays empty for the patch
// kinds and lines up with the other vectors only when every source was added this way.
void ArchiveFileInfo::AddSource(const std::string& sourceName, uint16_t channel, const MD5Bytes& sourceMD5,
                                uint32_t blockIndex) {
    AddSource(sourceName, channel, sourceMD5);
    sourceBlockIndexes.push_back(blockIndex);
}

// Any other text, the empty string included, means no fast copies.
bool StreamedArchiveWork::FastCopies() const {
    return ::strcasecmp(pkvCopy.c_str(), "true") == 0;
}

void SetArchiveLocality(const ArchiveLocality& locality) {
    std::lock_guard<std::mutex> guard(g_localityLock);
    g_locality = locality;
}

void ClearFoundSourceRecord() {
    std::lock_guard<std::mutex> guard(g_foundLock);
    FoundSources().clear();
}

// Looks up with find rather than operator[], so asking about an unknown archive answers false and
// leaves no empty entry behind.
bool IsFoundSourceBitSet(const std::string& archiveName, uint32_t fileIndex) {
    std::lock_guard<std::mutex> guard(g_foundLock);
    auto it = FoundSources().find(archiveName);
    return it != FoundSources().end() && fileIndex < it->second.size() && it->second[fileIndex];
}

std::string MD5ToHex(const MD5Bytes& md5) {
    char text[33];
    // Each call writes two digits and a terminator, and the next call overwrites that terminator.
    // The sixteenth puts its own at text[32], which is why the buffer has 33 characters.
    for (size_t i = 0; i < md5.size(); ++i) std::snprintf(text + 2 * i, 3, "%02X", md5[i]);
    return text;
}

// Both the layout regions and the running total use this size instead of the bare stored size. If
// 16 bytes of chunk MD5s follow a file stored in 3000 bytes, its region is 3016.
uint64_t ArchiveRegionSize(uint64_t offset, uint64_t storedSize) {
    return storedSize + InterleavedMD5List::GetMD5Bytes(uint32_t(offset));
}

bool FindSourceInArchives(StreamedArchiveWork& work, uint64_t archive, SFileHandle file,
                          const std::string& name) {
    if (BaseProductSpecific::IsHaltRequested()) return false;
    MD5Bytes md5{};
    SFileGetFileMD5(file, md5.data());
    const uint64_t offset = SFileGetFileArchiveOffset(file);
    // A negative size would turn into a huge number as uint64_t, so it is raised to 0 before the
    // conversion.
    const uint64_t fileSize = uint64_t(std::max<int64_t>(SFileGetFileSize(file), 0));
    const uint64_t storedSize = uint64_t(std::max<int64_t>(SFileGetFileCompressedSize(file), 0));
    const uint32_t flags = SFileGetFileFlags(file);
    const std::string& base = GetInstallerState().basePath;
    const std::string prefixed = base + name;

    PatchIndexEntry patch;
    if (GetInstallerState().GetInstallerPatchMap().Find(md5, &patch)) {
        SearchLog(" Found file from the patch - %s\n", name.c_str());
        InstallerState& state = GetInstallerState();
        // Held across both list lookups of this branch, so the list cannot change between them for
        // others that take the same lock. It is released before the search of the open archives
        // below.
        std::lock_guard<std::recursive_mutex> guard(state.SearchLock());
        // An entry with no base MD5 carries the whole file, so the patch archive alone is enough.
        // When no patch archive can supply it, control goes on to the base lookup and then to the
        // open archives; a miss in the patch index branch never ends the search.
        if (IsZero(patch.baseMD5)) {
            SearchLog(" Found file from the patch as the CopyPatch data - %s\n", name.c_str());
            const uint64_t source =
                FindInSearchList(base + patch.patchName, patch.patchMD5, true, true, nullptr);
            if (source) {
                ArchiveFileInfo info(md5, name, offset, fileSize, storedSize, flags, source,
                                     CreateCopyPatchWorkOrder, kSourceCopyPatch);
                info.AddSource(patch.patchName, 0, patch.patchMD5);
                work.fileInfos.emplace(offset, std::move(info));
                SearchLog(
                    " CreateCopyPatchWorkOrder will be used for %s\n\t(offset: %llu, sizefile: %llu, "
                    "sizealloc: %llu, flags: 0x%X)\n",
                    name.c_str(), (unsigned long long)offset, (unsigned long long)fileSize,
                    (unsigned long long)storedSize, flags);
                return true;
            }
        }
        // Only the base is looked up, and its archive becomes sourceArchive. The patch is recorded
        // by name and MD5.
        const uint64_t source = FindInSearchList(base + patch.baseName, patch.baseMD5, false, false, nullptr);
        if (source) {
            ArchiveFileInfo info(md5, name, offset, fileSize, storedSize, flags, source, CreatePatchWorkOrder,
                                 kSourceConverted);
            // The base goes in before the patch; the order and the channels 1 and 0 are what
            // distinguish the two sources.
            info.AddSource(patch.baseName, 1, patch.baseMD5);
            info.AddSource(patch.patchName, 0, patch.patchMD5);
            work.fileInfos.emplace(offset, std::move(info));
            SearchLog(
                " CreatePatchWorkOrder will be used for %s\n\t(offset: %llu, sizefile: %llu, sizealloc: "
                "%llu, flags: 0x%X)\n",
                name.c_str(), (unsigned long long)offset, (unsigned long long)fileSize,
                (unsigned long long)storedSize, flags);
            return true;
        }
    }

    uint64_t source = 0;
    int32_t block = -1;
    // The first lookup asks for a copy with the same stored size. If there is none, or the hit is
    // the new archive itself, a second lookup asks again with -1 in place of the size. A hit on
    // the new archive is never a source, since its data was already found absent.
    const bool exact = GetFileBlockEntry(0, prefixed.c_str(), md5.data(), 0, &source, nullptr, &block,
                                         nullptr, int64_t(storedSize)) != 0;
    if (!exact || source == archive) {
        source = 0;
        block = -1;
        if (!GetFileBlockEntry(0, prefixed.c_str(), md5.data(), 0, &source, nullptr, &block, nullptr, -1))
            source = 0;
    }
    if (!source || source == archive) {
        SearchLog(" [Failed] Can't find source of %s\n\t(md5: %s, sizealloc: %llu)\n", prefixed.c_str(),
                  MD5ToHex(md5).c_str(), (unsigned long long)storedSize);
        // The mip fallback is tried only when no other archive lists the file. The later refusals,
        // for a patch block or for data not on disk, return false directly.
        return IsRedMipExtractionEnabled() &&
               RedMipExtraction(work, archive, name, prefixed, md5, offset, fileSize, storedSize, flags);
    }
    const std::string sourceName = ArchiveName(source);
    bool isPatch = false;
    // The record has to go back through SFileReleaseArchive once the block entry is read. If no
    // record or entry can be had, isPatch stays false.
    if (ArchiveRecord* record = GetArchivePtr(source, true)) {
        BlockEntry entry;
        if (SFileGetBlockEntry(record, uint32_t(block), &entry)) isPatch = entry.patchBit != 0;
        SFileReleaseArchive(record);
    }
    if (isPatch) {
        SearchLog(" [Failed] %s(md5: %s, blockindex: %u) was found as the patched file from %s\n",
                  prefixed.c_str(), MD5ToHex(md5).c_str(), uint32_t(block), sourceName.c_str());
        return false;
    }
    if (!Locality().isBlockLocal(source, uint32_t(block))) {
        SearchLog(" [Failed] %s is not local from %s\n\t(offset: %llu, md5: %s, sizefile: %llu)\n",
                  prefixed.c_str(), sourceName.c_str(), (unsigned long long)offset, MD5ToHex(md5).c_str(),
                  (unsigned long long)fileSize);
        return false;
    }
    WorkOrderBuilder builder = work.FastCopies() ? CreateFastCopyWorkOrder : CreatePassThroughWorkOrder;
    int32_t kind = work.FastCopies() ? kSourceFastCopy : kSourceConverted;
    uint32_t priority = 0;
    // A source at priority 5999 or below overrides the pkvcopy choice. With "true", priority 6000
    // gives a fast copy of kind 1, while 5999 gives the migration copy of kind 2. If the priority
    // cannot be read, the pkvcopy choice stands.
    if (SFileGetArchivePriority(source, &priority) && priority <= 5999) {
        builder = CreateMigrationFastCopyWorkOrder;
        kind = kSourceConverted;
    }
    ArchiveFileInfo info(md5, name, offset, fileSize, storedSize, flags, source, builder, kind);
    info.AddSource(prefixed, 0, md5, uint32_t(block));
    work.fileInfos.emplace(offset, std::move(info));
    SearchLog(
        " %s will be used for %s(found from %s)\n\t(offset: %llu, sizefile: %llu, sizealloc: %llu, flags: "
        "0x%X)\n",
        BuilderName(builder), name.c_str(), sourceName.c_str(), (unsigned long long)offset,
        (unsigned long long)fileSize, (unsigned long long)storedSize, flags);
    return true;
}

// Each file ends as in place, sourced or without a source, gets an entry in fileInfos and a region
// in layout, and only then are the closing markers added. Pass a fresh work object: both maps keep
// the first entry at an offset, so results of an earlier search would hide the new ones.
InstallerStatus LoadArchiveInfo(StreamedArchiveWork& work, uint64_t archive) {
    InstallerStatus status;
    const std::string archiveName = ArchiveName(archive);
    const uint32_t blockCount = SFileGetBlockCount(archive);
    const uint64_t headerSize = SFileGetHeaderSize(archive);
    SearchLog("LoadArchiveInfo - %s\n", archiveName.c_str());
    uint64_t handles[256];
    const uint32_t open = SFileEnumerateOpenArchives(handles, 256);
    // The returned count is checked against the array size as well, so no more than 256 handles
    // are read.
    for (uint32_t i = 0; i < open && i < 256; ++i)
        SearchLog("\tOpened Archive %d: %s\n", int(i), ArchiveName(handles[i]).c_str());

    PKVEnumerator files;
    // An archive that cannot be enumerated yields a default status and an empty layout, without
    // even the markers.
    if (files.Open(archive, "", kEnumerateOptions).IsFailure()) return {};
    const ArchiveLocality locality = Locality();
    uint64_t end = 0;
    for (uint32_t index = 0; status.Severity() <= kSeverityWarning; ++index) {
        // A halt stops only a kStreamPKV search, and the early return skips the markers. A
        // migration runs through all files, but FindSourceInArchives then refuses each one, so
        // those not in place end as kSourceNone.
        if (work.type == StreamedArchiveWork::kStreamPKV && BaseProductSpecific::IsHaltRequested())
            return status;
        std::string name;
        status.MergeIfWorse(files.Enumerate(name));
        if (status.IsFailure() || name.empty()) break;
        PKVFile file;
        status.MergeIfWorse(file.OpenFromArchive(name.c_str(), archive));
        const bool opened = file.IsOpen();
        uint64_t offset = 0;
        file.GetArchiveOffset(&offset);
        const uint64_t fileSize =
            opened ? uint64_t(std::max<int64_t>(SFileGetFileSize(file.GetFile()), 0)) : 0;
        const uint64_t storedSize =
            opened ? uint64_t(std::max<int64_t>(SFileGetFileCompressedSize(file.GetFile()), 0)) : 0;
        const uint32_t flags = file.GetFlags();
        // Only data the library reports present is in place. A bit from an earlier search of this
        // process alone does not do: that file's write may have failed.
        if (opened && locality.isFileLocal(file.GetFile())) {
            SearchLog(" Local file - %s\n", name.c_str());
            work.fileInfos.emplace(offset, ArchiveFileInfo({}, name, offset, fileSize, storedSize, flags, 0,
                                                           nullptr, kSourceInPlace));
            work.AddLayout(offset, ArchiveRegionSize(offset, storedSize), localfile);
            // Files already present leave both end and totalCompressedSize untouched, because
            // nothing has to be written for them.
            continue;
        }
        if (status.Severity() > kSeverityNote || !opened) {
            SearchLog(" [Failed] Failed to open file - %s\n", name.c_str());
            continue;
        }
        const uint64_t region = ArchiveRegionSize(offset, storedSize);
        const MD5Bytes md5 = file.GetMD5();
        auto old = work.oldArchiveBlocks.find(offset);
        // Offset and MD5 must both match. The same content at another offset of the old archive
        // has to be sourced like any other file.
        if (old != work.oldArchiveBlocks.end() && old->second.md5 == md5) {
            work.AddLayout(offset, region, localfile, true);
            work.fileInfos.emplace(offset, ArchiveFileInfo({}, name, offset, fileSize, storedSize, flags, 0,
                                                           nullptr, kSourceInPlace));
            work.totalCompressedSize += region;
            SearchLog(" Found file from our local set - %s\n", name.c_str());
        } else if (FindSourceInArchives(work, archive, file.GetFile(), name)) {
            // The bit is numbered by position in the enumeration and says that a source was found,
            // not that the data was written.
            SetFoundSourceBit(archiveName, index, blockCount);
            work.AddLayout(offset, region, kLayoutSourced);
            work.totalCompressedSize += region;
        } else {
            if (!BaseProductSpecific::IsHaltRequested())
                SearchLog(" [Failed] Couldn't find the source for %s\n", name.c_str());
            // Recorded although nothing will be copied, so that the region is known; its size
            // stays out of the total.
            work.fileInfos.emplace(offset, ArchiveFileInfo({}, name, offset, fileSize, storedSize, flags, 0,
                                                           nullptr, kSourceNone));
            work.AddLayout(offset, region, skipfile);
        }
        // With a file at offset 5000 and a region of 3016, the end marker goes to 8016. If every
        // file was already present, end is still 0 and the marker lands there.
        end = offset + region;
    }
    work.AddLayout(end, 0, zerofill);
    // Needed when no file starts right behind the header, so that the layout has an entry at that
    // offset in every finished search.
    if (!work.layout.count(headerSize)) work.AddLayout(headerSize, 0, zerofill);
    return status;
}

InstallerStatus FindSourcesAndCloseArchive(StreamedArchiveWork& work, uint64_t archive) {
    InstallerStatus status = LoadArchiveInfo(work, archive);
    // Closed whatever the search returned, so the caller must not use or close the handle
    // afterwards.
    SFileCloseArchive(archive);
    if (!status.IsFailure() && !BaseProductSpecific::IsHaltRequested()) {
        char line[128];
        std::snprintf(line, sizeof line, "Total compressed size of installed files = %lld",
                      (long long)work.totalCompressedSize);
        GetInstallLog().Write(line);
        GetInstallLog().Write(" ");
    }
    // Where streaming is optional, a failed search is reported as a default status; work keeps
    // whatever was recorded up to the failure.
    if (status.IsFailure() && work.streamingOptional) return {};
    return status;
}
