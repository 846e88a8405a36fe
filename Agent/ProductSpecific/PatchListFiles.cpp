// The list files of a patch archive read into the patch map and its side
// lists, and the hard-disk removal section written from "delete.lst".
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LineReader.h"
#include "Agent/AgentInstaller/Source/Base/LineWriter.h"
#include "Agent/AgentInstaller/Source/Base/PKVFile.h"
#include "Agent/ProductSpecific/PatchOptions.h"
#include "Agent/ProductSpecific/PatchPaths.h"
#include "Agent/ProductSpecific/PatcherSpecific.h"
#include "Packages/Pakvane/ArchiveRecord.h"
#include "Packages/Pakvane/SFile.h"

namespace {

using InstallerUtil::GetDelimitedField;
using InstallerUtil::ToPosixPath;

constexpr const char kBanner[] =
    "  <!-- ======================================================================== -->";

struct ListLine {
    int number;  // the physical line, from 1
    std::string text;
};

// The list's lines of two characters or more. A missing file is the open error when the list is
// required, else an empty list; a file with binary bytes is refused whole.
InstallerStatus LoadList(const char* name, uint64_t archive, bool required, std::vector<ListLine>& lines) {
    lines.clear();
    std::vector<uint8_t> bytes;
    const InstallerStatus load = LoadPKVFile(name, archive, bytes);
    if (load.Severity() > kSeverityNote) return required ? load : InstallerStatus::Ok();
    if (LooksBinary(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
        return BinaryListError(name);
    LineReader reader;
    reader.Open(bytes.data(), uint32_t(bytes.size()));
    int number = 0;
    while (!reader.AtEnd()) {
        ++number;
        std::string line = reader.ReadLine();
        if (line.size() >= 2) lines.push_back({number, std::move(line)});
    }
    return InstallerStatus::Ok();
}

std::string Field(const std::string& line, int index) {
    return GetDelimitedField(line.c_str(), ';', index);
}

// The group's sub-folder (from its sixth character) in front of the path, when it has one.
std::string WithGroupFolder(const std::string& group, const std::string& path) {
    return group.size() > 5 ? group.substr(5) + "\\" + path : path;
}

// The text an open archive carries in front of its names (a view's sub-folder), slash form.
std::string ArchivePrefix(uint64_t handle) {
    Vexmoor::Pakvane::ArchiveRecord* record = Vexmoor::Pakvane::GetArchivePtr(handle, true);
    if (record == nullptr) return {};
    std::string prefix = ToPosixPath(record->prefix);
    Vexmoor::Pakvane::SFileReleaseArchive(record);
    return prefix;
}

// The first bytes of a key's extension, a zero byte and the whole key, ASCII letters in lower
// case, packed so that comparing the words compares those bytes: the order of the map's
// comparison (extension first, then the path, neither with case; a shorter text first) for keys
// without zero bytes, which lines never have. Only equal prefixes need the keys themselves.
struct KeyPrefix {
    static constexpr int kWords = 4;
    uint64_t words[kWords];

    explicit KeyPrefix(const std::string& path) {
        unsigned char bytes[kWords * 8] = {};
        size_t length = 0;
        const auto put = [&](const char* text, size_t size) {
            for (size_t i = 0; i < size && length < sizeof bytes; ++i) {
                const unsigned char c = static_cast<unsigned char>(text[i]);
                bytes[length++] = c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
            }
        };
        size_t extension = path.size();
        for (size_t i = path.size(); i-- > 0;) {
            if (path[i] == '.') {
                extension = i + 1;
                break;
            }
            if (path[i] == '/' || path[i] == '\\') break;
        }
        put(path.data() + extension, path.size() - extension);
        if (length < sizeof bytes) bytes[length++] = 0;
        put(path.data(), path.size());
        for (int w = 0; w < kWords; ++w) {
            uint64_t word = 0;
            for (int i = 0; i < 8; ++i) word = word << 8 | bytes[w * 8 + i];
            words[w] = word;
        }
    }
};

// The places of `keys` in the map's order, equal keys in their order in `keys`. Sorting
// compact prefixes instead of the keys spares a cache miss on every comparison.
std::vector<uint32_t> MapOrder(const std::vector<const std::string*>& keys) {
    const PatchKeyLess less;
    struct Place {
        KeyPrefix prefix;
        uint32_t index;
    };
    std::vector<Place> places;
    places.reserve(keys.size());
    bool prefixesOrder = true;
    for (size_t i = 0; i < keys.size(); ++i) {
        places.push_back({KeyPrefix(*keys[i]), uint32_t(i)});
        prefixesOrder = prefixesOrder && keys[i]->find('\0') == std::string::npos;
    }
    std::sort(places.begin(), places.end(), [&](const Place& a, const Place& b) {
        if (prefixesOrder) {
            for (int w = 0; w < KeyPrefix::kWords; ++w)
                if (a.prefix.words[w] != b.prefix.words[w]) return a.prefix.words[w] < b.prefix.words[w];
        }
        const std::string& x = *keys[a.index];
        const std::string& y = *keys[b.index];
        if (less(x, y)) return true;
        if (less(y, x)) return false;
        return a.index < b.index;
    });
    std::vector<uint32_t> order(places.size());
    for (size_t i = 0; i < places.size(); ++i) order[i] = places[i].index;
    return order;
}

// True when a lookup for each of `count` keys costs less than one walk of the map.
bool IsFewFor(size_t count, const PatchMap& map) {
    return count * 16 < map.size();
}

// Entries of one list, added to the map in a single ordered pass: inserting them one by one
// walked the whole tree for each (a cache miss on every level of a map of half a million
// entries), while a sorted batch goes in next to the previous one. The map ends up exactly as
// with one emplace per line: equal keys after those already there, in the order of the lines.
class PendingEntries {
public:
    explicit PendingEntries(size_t expected) { pending_.reserve(expected); }

    void Add(std::string key, PatchEntry entry) { pending_.emplace_back(std::move(key), std::move(entry)); }

    void MoveInto(PatchMap& map) {
        if (IsFewFor(pending_.size(), map)) {
            for (Pending& item : pending_) map.emplace(std::move(item.first), std::move(item.second));
            pending_.clear();
            return;
        }
        const PatchKeyLess less;
        std::vector<const std::string*> keys;
        keys.reserve(pending_.size());
        for (const Pending& item : pending_) keys.push_back(&item.first);
        auto next = map.begin();
        for (const uint32_t index : MapOrder(keys)) {
            Pending& item = pending_[index];
            // Past every key not greater: a new entry follows the equal ones already there.
            while (next != map.end() && !less(item.first, next->first)) ++next;
            map.emplace_hint(next, std::move(item.first), std::move(item.second));
        }
        pending_.clear();
    }

private:
    using Pending = std::pair<std::string, PatchEntry>;
    std::vector<Pending> pending_;
};

// Marks the entries whose key is one of the paths and whose group is that path's language.
void MarkOnDisk(PatchMap& map, const std::vector<std::pair<std::string, std::string>>& paths) {
    if (IsFewFor(paths.size(), map)) {
        for (const auto& [path, language] : paths) {
            auto [it, end] = map.equal_range(path);
            for (; it != end; ++it)
                if (it->second.Group() == language) it->second.onDisk = true;
        }
        return;
    }
    const PatchKeyLess less;
    std::vector<const std::string*> keys;
    keys.reserve(paths.size());
    for (const auto& item : paths) keys.push_back(&item.first);
    auto first = map.begin();
    for (const uint32_t index : MapOrder(keys)) {
        const auto& [path, language] = paths[index];
        while (first != map.end() && less(first->first, path)) ++first;
        for (auto it = first; it != map.end() && !less(path, it->first); ++it)
            if (it->second.Group() == language) it->second.onDisk = true;
    }
}

}  // namespace

InstallerStatus PatcherSpecific::ReadListFiles(int32_t contentLevel, PatchMap& map,
                                               HardDiskFileList& hardDiskFiles, BaseVersionNames& baseNames,
                                               const OpenedPatchArchive& archive) {
    InstallerStatus status;
    status.MergeIfWorse(ReadPatchList(map, archive));
    if (status.Severity() <= kSeverityWarning)
        status.MergeIfWorse(ReadOptionalLists(contentLevel, map, archive));
    if (status.Severity() <= kSeverityWarning) status.MergeIfWorse(ReadRevertList(map, archive));
    if (status.Severity() <= kSeverityWarning)
        status.MergeIfWorse(ReadHardDiskFileList(map, hardDiskFiles, baseNames, archive));
    if (status.Severity() <= kSeverityWarning) status.MergeIfWorse(ReadReuseList(reuseList, archive));
    if (status.Severity() <= kSeverityWarning) status.MergeIfWorse(ReadMigrateList(migrateList, archive));
    return status;
}

InstallerStatus PatcherSpecific::ReadPatchList(PatchMap& map, const OpenedPatchArchive& archive) {
    static constexpr const char* kList = "patch.lst";
    std::vector<ListLine> lines;
    InstallerStatus status = LoadList(kList, archive.handle, true, lines);
    if (status.IsFailure()) return status;
    const std::string prefix = ArchivePrefix(archive.handle);
    PendingEntries added(lines.size());
    // A refused line ends the reading with the lines before it in the map.
    const auto refused = [&](int number, std::string_view path) {
        added.MoveInto(map);
        return RefusedPathError(kList, number, path);
    };

    for (const ListLine& line : lines) {
        const std::string f0 = Field(line.text, 0);
        if (f0.size() >= 2 && f0[1] == ':') {
            if (f0[0] != 'D') continue;
            const std::string group = Field(line.text, 1);
            std::string path;
            if (!NormaliseInstallRelativePath(WithGroupFolder(group, f0.substr(2)), path))
                return refused(line.number, f0);
            added.Add(std::move(path), PatchEntry::DeleteMarker(group));
            continue;
        }

        const std::string patchData = ToPosixPath(Field(line.text, 1));
        std::string group = Field(line.text, 2);
        const std::string f3 = Field(line.text, 3);
        std::string source;
        std::string target;
        if (!NormaliseInstallRelativePath(f0, source)) return refused(line.number, f0);
        if (!NormaliseInstallRelativePath(f3.empty() ? f0 : f3, target)) return refused(line.number, f3);

        // Looked up in the open archives only: a missing patch file is common and costs no message.
        uint32_t size = 0;
        Vexmoor::Pakvane::SFileHandle data = nullptr;
        if (Vexmoor::Pakvane::SFileOpenFileEx(0, patchData.c_str(), nullptr, 0, &data, nullptr, -1) != 0 &&
            data) {
            const int64_t bytes = Vexmoor::Pakvane::SFileGetFileSize(data);
            if (bytes >= 0 && bytes <= int64_t(UINT32_MAX)) size = uint32_t(bytes);
            Vexmoor::Pakvane::SFileCloseFile(data);
        }

        PatchEntry entry;
        entry.uninstallSkip =
            strcasecmp(InstallerUtil::ToInstallerPath(source).c_str(), "Cfg\\RunOnce.cfg") == 0;
        entry.altSource = source;
        if (group.size() > 5) {
            if (group.compare(5, std::string::npos, "nobackup") == 0) {
                group.resize(4);
                entry.noBackup = true;
            } else if (!NormaliseInstallRelativePath(WithGroupFolder(group, source), source)) {
                return refused(line.number, group);
            }
        }
        entry.patchFile = prefix + patchData;
        entry.source = std::move(source);
        entry.size = size;
        entry.patchArchive = &archive;
        entry.SetGroup(group);
        added.Add(std::move(target), std::move(entry));
    }
    added.MoveInto(map);
    return status;
}

InstallerStatus PatcherSpecific::ReadOptionalLists(int32_t contentLevel, PatchMap& map,
                                                   const OpenedPatchArchive& archive) {
    InstallerStatus status;
    const int32_t count = GetOptionalListCount();
    for (int32_t i = contentLevel + 1; i < count && status.Severity() <= kSeverityNote; ++i)
        status = ReadOptionalList(GetOptionalListName(i), map, archive);
    return status;
}

InstallerStatus PatcherSpecific::ReadOptionalList(const char* listName, PatchMap& map,
                                                  const OpenedPatchArchive& archive) {
    if (listName == nullptr || listName[0] == 0) return InstallerStatus::Ok();
    std::vector<ListLine> lines;
    InstallerStatus status = LoadList(listName, archive.handle, false, lines);
    if (status.IsFailure()) return status;
    for (const ListLine& line : lines) {
        std::string path;
        if (!NormaliseInstallRelativePath(line.text, path))
            return RefusedPathError(listName, line.number, line.text);
        map.erase(path);
    }
    return status;
}

InstallerStatus PatcherSpecific::ReadRevertList(PatchMap& map, const OpenedPatchArchive& archive) {
    static constexpr const char* kList = "revert.lst";
    std::vector<ListLine> lines;
    InstallerStatus status = LoadList(kList, archive.handle, true, lines);
    if (status.IsFailure()) return status;

    // Sources compare case-sensitively, languages without regard to case.
    std::unordered_map<std::string, std::vector<std::string>> reverted;
    for (const ListLine& line : lines) {
        const std::string f0 = Field(line.text, 0);
        const std::string group = Field(line.text, 1);
        std::string path;
        if (!NormaliseInstallRelativePath(WithGroupFolder(group, f0), path))
            return RefusedPathError(kList, line.number, f0);
        reverted[path].push_back(group.substr(0, 4));
    }
    for (auto& [key, entry] : map) {
        const auto found = reverted.find(entry.source);
        if (found == reverted.end()) continue;
        for (const std::string& language : found->second)
            if (strcasecmp(language.c_str(), entry.Group().c_str()) == 0) entry.fromBaseArchive = true;
    }
    return status;
}

InstallerStatus PatcherSpecific::ReadHardDiskFileList(PatchMap& map, HardDiskFileList& hardDiskFiles,
                                                      BaseVersionNames& baseNames,
                                                      const OpenedPatchArchive& archive) {
    static constexpr const char* kList = "hdfiles.lst";
    std::vector<ListLine> lines;
    InstallerStatus status = LoadList(kList, archive.handle, true, lines);
    if (status.IsFailure()) return status;

    // Each line marks the entries of its path and language; the lines are taken in the map's
    // order and met in one walk of the map instead of a lookup each.
    std::vector<std::pair<std::string, std::string>> onDisk;
    onDisk.reserve(lines.size());
    for (const ListLine& line : lines) {
        const std::string f0 = Field(line.text, 0);
        std::string language = Field(line.text, 1);
        std::string path;
        if (!NormaliseInstallRelativePath(f0, path)) {
            MarkOnDisk(map, onDisk);
            return RefusedPathError(kList, line.number, f0);
        }
        HardDiskFile file;
        std::strncpy(file.language, language.c_str(), 4);
        hardDiskFiles.emplace(path, file);
        onDisk.emplace_back(std::move(path), std::move(language));
    }
    MarkOnDisk(map, onDisk);
    baseNames.insert("Uninstall.exe");
    baseNames.insert("UninstallLocalization.xml");
    for (const std::string& name : baseNames) {
        auto [it, end] = map.equal_range(ToPosixPath(name));
        for (; it != end; ++it)
            if (it->second.onDisk) it->second.inBaseVersion = true;
    }
    return status;
}

InstallerStatus PatcherSpecific::ReadReuseList(std::map<int32_t, ReuseListEntry>& list,
                                               const OpenedPatchArchive& archive) {
    static constexpr const char* kList = "reuse.lst";
    std::vector<ListLine> lines;
    InstallerStatus status = LoadList(kList, archive.handle, false, lines);
    if (status.IsFailure()) return status;
    int32_t accepted = 0;
    for (const ListLine& line : lines) {
        const std::string f0 = Field(line.text, 0);
        std::string path;
        if (!NormaliseInstallRelativePath(f0, path)) return RefusedPathError(kList, line.number, f0);
        list.emplace(++accepted, ReuseListEntry{f0, Field(line.text, 1)});
    }
    return status;
}

InstallerStatus PatcherSpecific::ReadMigrateList(std::map<int32_t, MigrateListEntry>& list,
                                                 const OpenedPatchArchive& archive) {
    static constexpr const char* kList = "migrate.lst";
    std::vector<ListLine> lines;
    InstallerStatus status = LoadList(kList, archive.handle, false, lines);
    if (status.IsFailure()) return status;
    int32_t accepted = 0;
    for (const ListLine& line : lines) {
        const std::string f0 = Field(line.text, 0);
        MigrateListEntry entry;
        if (!NormaliseInstallRelativePath(f0, entry.archive)) return RefusedPathError(kList, line.number, f0);
        entry.language = Field(line.text, 1);
        entry.size = std::strtoll(Field(line.text, 2).c_str(), nullptr, 10);
        entry.copy = strcasecmp(Field(line.text, 3).c_str(), "pkvcopy") == 0;
        entry.minimumContentLevel = int32_t(std::strtoll(Field(line.text, 4).c_str(), nullptr, 10));
        list.emplace(++accepted, std::move(entry));
    }
    return status;
}

InstallerStatus PatcherSpecific::ReadDeleteList(BaseVersionNames& deleteSet) {
    static constexpr const char* kList = "delete.lst";
    std::vector<ListLine> lines;
    InstallerStatus status = LoadList(kList, 0, true, lines);
    if (status.IsFailure()) return status;
    for (const ListLine& line : lines) {
        const bool forced = line.text.compare(0, 2, "F:") == 0;
        std::string path;
        if (!NormaliseInstallRelativePath(std::string_view(line.text).substr(forced ? 2 : 0), path))
            return RefusedPathError(kList, line.number, line.text);
        deleteSet.insert((forced ? "F:" : "") + InstallerUtil::ToInstallerPath(path));
    }
    return status;
}

InstallerStatus PatcherSpecific::WriteHardDiskFileRemoval(LineWriter& writer, const PatchOptions&,
                                                          const std::string& installFolder) {
    InstallerStatus status;
    status.MergeIfWorse(writer.WriteLine(""));
    status.MergeIfWorse(writer.WriteLine(kBanner));
    status.MergeIfWorse(writer.WriteLine("  <!-- Remove hard disk files -->"));
    status.MergeIfWorse(writer.WriteLine(kBanner));

    BaseVersionNames deleteSet;
    const InstallerStatus read = ReadDeleteList(deleteSet);
    if (read.Severity() > kSeverityWarning) return read;
    status.MergeIfWorse(read);

    status.MergeIfWorse(writer.WriteLine("  <!-- handle delete list -->"));
    status.MergeIfWorse(writer.WriteLine("  <target location=\"user\">"));
    for (const std::string& line : deleteSet) {
        const bool forced = line.compare(0, 2, "F:") == 0;
        std::string path = line.substr(forced ? 2 : 0);
        const std::string onDisk = ToPosixPath(installFolder + path);
        std::error_code error;
        const std::filesystem::file_status kind = std::filesystem::symlink_status(onDisk, error);
        const std::string escaped = InstallerUtil::XMLEscape(path);
        if (std::filesystem::is_regular_file(kind) || std::filesystem::is_symlink(kind)) {
            status.MergeIfWorse(writer.WriteLine(InstallerUtil::FormatString(
                "   <delete type=\"file\" path=\"%s\" optional=\"1\" />", escaped.c_str())));
        } else if (std::filesystem::is_directory(kind)) {
            std::string folder = path;
            InstallerUtil::RemoveTrailingSeparators(folder);
            const size_t dot = folder.rfind('.');
            const size_t separator = folder.find_last_of("/\\");
            const bool isApp = dot != std::string::npos &&
                               (separator == std::string::npos || dot > separator) &&
                               strcasecmp(folder.c_str() + dot + 1, "app") == 0;
            const char* type = !forced && !isApp ? "folder" : "recursive_folder";
            status.MergeIfWorse(writer.WriteLine(InstallerUtil::FormatString(
                "   <delete type=\"%s\" path=\"%s\" optional=\"1\" />", type, escaped.c_str())));
        }
    }
    status.MergeIfWorse(writer.WriteLine("  </target>"));
    return status;
}
