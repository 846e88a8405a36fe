// The helpers the patch-script sections share: patch-map lookups, the search
// for the archive that holds each entry's file, the prefetch of streamed
// files, and the launcher-path option.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/ProductSpecific/PatcherSpecific.h"
#include "Packages/Pakvane/SFile.h"
#include "System/File/File.h"

namespace Pakvane = Vexmoor::Pakvane;

namespace {

// Matches patch-map entries to a language, finds which open archive or loose file supplies each
// one, and reads stored archive bytes ahead of their use. LocatePatchSources fills in an entry's
// container, and PartitionLanguageEntries uses that field to tell resolved entries from those it
// moves to a second map. Both change the caller's map in place. The prefetch functions and the
// launcher-path parser work on their arguments alone.
constexpr uint32_t kPrefetchPiece = 32768;
// Lookup flags: a file on disk by its path, no archive searched.
constexpr uint32_t kDiskOnly = 0x1 | 0x8;
constexpr const char kInstallPathPrefix[] = "$(InstallPath)\\";
// sizeof counts the terminating zero, hence the minus one: the prefix is 15 characters long.
constexpr size_t kInstallPathPrefixLength = sizeof kInstallPathPrefix - 1;

}  // namespace

PatchMap::iterator PatcherSpecific::FindPatchEntry(PatchMap& map, const std::string& path,
                                                   const char* language) {
    const std::string key = InstallerUtil::ToPosixPath(path);
    // Several entries can share a key, one for each language for instance, so the whole range is
    // walked.
    auto [it, end] = map.equal_range(key);
    for (; it != end; ++it) {
        if (strncasecmp(it->second.group, language, 4) != 0) continue;
        // An entry without a view is accepted on the map's own idea of equal keys. One with a view
        // must also match the full path, ignoring case.
        if (it->second.view.empty() || strcasecmp(it->first.c_str(), key.c_str()) == 0) return it;
    }
    return map.end();
}

void PatcherSpecific::PartitionLanguageEntries(PatchMap& map, PatchMap& unresolved,
                                               std::set<std::string>& containers, const char* language) {
    // Entries of other languages, files on disk and carried-over files stay untouched. Of the
    // rest, those with a container stay and add its name to the set, and those without one move to
    // the unresolved map. Both outputs are added to, not cleared.
    for (auto it = map.begin(); it != map.end();) {
        const PatchEntry& entry = it->second;
        if (std::strncmp(entry.group, language, 4) != 0 || entry.onDisk || entry.carryOver) {
            ++it;
            continue;
        }
        if (entry.container) {
            containers.insert(entry.container);
            ++it;
            continue;
        }
        // The copy has to be made before the erase, which invalidates the iterator and the entry
        // reference. The erase returns the next position, so the loop does not advance by itself
        // here.
        unresolved.insert(*it);
        it = map.erase(it);
    }
}

InstallerStatus PatcherSpecific::LocatePatchSources(const char* language, const std::string& installFolder,
                                                    PatchMap& map, bool pass) {
    const bool anyLanguage = language == nullptr || language[0] == 0;
    for (auto& [key, entry] : map) {
        // A call with pass false handles the entries from base archives, and one with pass true
        // handles the others. Located entries are skipped, so repeated calls work on what is still
        // missing.
        if (entry.located || entry.onDisk || entry.fromBaseArchive == pass) continue;
        // Comparing five characters takes in the terminator of a four-letter code, so a group that
        // continues after the code does not match here, unlike in the four-character comparisons
        // above.
        if (!anyLanguage && std::strncmp(entry.group, language, 5) != 0) continue;

        Pakvane::SFileHandle file = nullptr;
        if (!entry.view.empty()) {
            // The source is install-relative: the loose file is looked for in the install folder, on
            // disk only, not in whatever folder the process works in.
            const std::string plain = InstallerUtil::ToPosixPath(installFolder + entry.source);
            if (Pakvane::SFileOpenFileEx(0, plain.c_str(), nullptr, kDiskOnly, &file, nullptr, -1) != 0 &&
                file) {
                entry.useSource = true;
            } else {
                file = nullptr;
                std::string view = entry.view;
                // An open archive is looked up by its exact name, so a separator left at the end
                // of the view would make the lookup miss.
                InstallerUtil::RemoveTrailingSeparators(view);
                // Archives opened by their path in either form are found.
                const std::string archiveName = InstallerUtil::ToInstallerPath(installFolder + view);
                uint64_t archive = Pakvane::SFileFindOpenArchive(archiveName.c_str(), nullptr);
                if (archive == 0)
                    archive = Pakvane::SFileFindOpenArchive(InstallerUtil::ToPosixPath(archiveName).c_str(),
                                                            nullptr);
                // Archives are not opened here. If the named one is not open yet, the entry stays
                // unlocated and a later call can try again.
                if (archive == 0) continue;
                if (Pakvane::SFileOpenFileEx(archive, entry.altSource.c_str(), nullptr, 0, &file, nullptr,
                                             -1) == 0)
                    continue;
            }
        } else if (Pakvane::SFileOpenFileEx(0, entry.altSource.c_str(), nullptr, 0, &file, nullptr, -1) ==
                   0) {
            continue;
        }
        if (!file) continue;

        const uint64_t source = Pakvane::SFileGetFileSourceArchive(file);
        const char* tag = source ? Pakvane::SFileGetArchiveTag(source) : nullptr;
        const int64_t size = Pakvane::SFileGetFileSize(file);
        // The tag and the size are read while the file is open, and it is closed before the checks
        // that may skip the entry.
        Pakvane::SFileCloseFile(file);
        if (tag == nullptr) continue;
        // The size is only ever raised: a file of 500 bytes lifts an entry of 300 to 500 but
        // leaves one of 800 as it is.
        if (size > 0 && uint64_t(size) > entry.size) entry.size = uint32_t(size);
        entry.container = tag;
        entry.located = true;
    }
    return InstallerStatus::Ok();
}

bool PatcherSpecific::PrefetchArchiveFile(const std::string& archivePath, const char* fileName) {
    uint64_t archive = 0;
    const std::string diskPath = InstallerUtil::ToPosixPath(archivePath);
    if (!Pakvane::SFileOpenArchive(diskPath.c_str(), 0, 0, &archive)) return false;
    int64_t position = 0;
    int64_t stored = 0;
    Pakvane::SFileHandle file = nullptr;
    if (Pakvane::SFileOpenFile(archive, fileName, 0, &file)) {
        position = int64_t(Pakvane::SFileGetFileArchiveOffset(file));
        stored = Pakvane::SFileGetFileCompressedSize(file);
        Pakvane::SFileCloseFile(file);
    }
    Pakvane::SFileCloseArchive(archive);
    // Both values start at zero, so this also catches a file that the archive does not hold. A
    // file with no stored bytes counts as a failure too.
    if (position <= 0 || stored <= 0) return false;

    // Reading the stored bytes through the core file layer makes streaming storage fetch them.
    Vexmoor::File::Handle* handle = nullptr;
    if (!Vexmoor::File::Open(diskPath.c_str(), Vexmoor::File::OpenRead, &handle)) return false;
    static thread_local char buffer[kPrefetchPiece];
    bool ok = true;
    // The range is read in pieces and the data thrown away. For 70000 stored bytes the pieces are
    // 32768, 32768 and 4464, and a short read ends the loop with failure.
    for (int64_t at = position, end = position + stored; ok && at < end;) {
        uint32_t piece = end - at < int64_t(kPrefetchPiece) ? uint32_t(end - at) : kPrefetchPiece;
        const uint32_t wanted = piece;
        ok = Vexmoor::File::ReadAt(handle, buffer, at, &piece) && piece == wanted;
        at += wanted;
    }
    Vexmoor::File::Close(handle);
    return ok;
}

// The first font that cannot be fetched ends the run, and those after it are not tried.
bool PatcherSpecific::PrefetchFonts(const std::string& archivePath) {
    for (const char* font : {"Fonts\\VexmoorCJK1.TTF", "Fonts\\VexmoorCJK2.TTF", "Fonts\\VexmoorCJK3.TTF",
                             "Fonts\\VexmoorCJK4.TTF", "Fonts\\VexmoorCJK5.ttf"})
        if (!PrefetchArchiveFile(archivePath, font)) return false;
    return true;
}

// The value must not be null, as its first character is read at once. A quoted value runs to the
// next quote and may hold spaces; an unquoted one ends at white space. Both are cut at 255
// characters, and an empty value gives an empty path. "$(InstallPath)\bin\a.exe" becomes
// bin\a.exe.
InstallerStatus ParseLauncherPath(const char* value, std::string& launcherPath) {
    char text[256] = {};
    if (value[0] == '"')
        std::sscanf(value + 1, "%255[^\"]", text);
    else
        std::sscanf(value, "%255s", text);
    launcherPath = text;
    if (launcherPath.compare(0, kInstallPathPrefixLength, kInstallPathPrefix) == 0)
        launcherPath.erase(0, kInstallPathPrefixLength);
    return InstallerStatus::Ok();
}
