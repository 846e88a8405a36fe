/*
 * Answers questions about where a product is or could be installed, and works on the folders it
 * finds. Path helpers feed the disk space, registry and install location code; the locale and
 * archive generation are read from an installed copy's files and cached per folder under one lock.
 * The tree functions build on ListTree, whose parents-first order lets folders be created going
 * forward and removed going backward. Many functions take either kind of separator and convert the
 * path before they reach the file system.
 */
#include "Agent/AgentInstaller/Source/Base/InstallLocation.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/PKVArchive.h"
#include "Agent/AgentInstaller/Source/Base/PKVFile.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Shared/Regex/Regex.h"
#include "System/File/File.h"
#include "System/Prefs/Registry.h"

namespace InstallerUtil {

namespace F = Vexmoor::File;

namespace {

// GetInstalledLocale tries these in order, so a folder holding both enUS and deDE archives, with
// no usable setting, answers enUS.
constexpr const char* kLocales[] = {"enUS", "enGB", "deDE", "esES", "frFR", "koKR", "zhCN", "zhTW",
                                    "enTW", "enCN", "esMX", "ruRU", "ptBR", "ptPT", "itIT"};

std::string Join(const std::string& folder, const std::string& name) {
    std::string out;
    F::JoinPath(&out, folder.c_str(), name.c_str());
    return out;
}

// Wildcards: '*' any run, '?' any character, '\' escapes; letter case ignored.
bool MatchesPattern(const char* pattern, const char* name) {
    for (; *pattern; ++pattern, ++name) {
        if (*pattern == '*') {
            while (pattern[1] == '*') ++pattern;
            // Tries the rest of the pattern against every remaining tail of the name, the empty
            // one included. "Config*.cfg" therefore matches "Config.cfg" as well as
            // "config-old.CFG".
            for (const char* rest = name;; ++rest) {
                if (MatchesPattern(pattern + 1, rest)) return true;
                if (!*rest) return false;
            }
        }
        if (!*name) return false;
        if (*pattern == '?') continue;
        // A backslash at the very end has nothing to escape and is compared as itself.
        if (*pattern == '\\' && pattern[1]) ++pattern;
        if (::strncasecmp(pattern, name, 1) != 0) return false;
    }
    // The pattern is used up, so the name must be too.
    return *name == '\0';
}

// opened tells a file that could not be opened from one that is empty, since both return empty
// text.
std::string ReadWholeFile(const std::string& path, bool* opened) {
    *opened = false;
    F::Handle* handle = nullptr;
    if (!F::Open(path.c_str(), F::ModeReadExisting, &handle)) return {};
    *opened = true;
    F::FileInfo info;
    std::string text;
    // Files of 64 MiB or more count as opened but yield no text. The bound also keeps the size
    // within the 32-bit count below.
    if (F::GetFileInfo(handle, &info) && info.size > 0 && info.size < (64u << 20)) {
        text.resize(size_t(info.size));
        uint32_t count = uint32_t(text.size());
        if (!F::Read(handle, text.data(), &count)) count = 0;
        // Read sets count to what it delivered, so a short read shortens the text and a failed one
        // empties it.
        text.resize(count);
    }
    F::Close(handle);
    return text;
}

// The first matching settings file that opens decides: its locale line, or none.
std::string LocaleFromFiles(const std::string& folder, const char* pattern) {
    // The callback captures nothing, so the pattern goes in and the locale comes out through this
    // struct.
    struct Context {
        const char* pattern;
        std::string folder;
        std::string locale;
    } context{pattern, Join(folder, "Cfg"), {}};
    F::ProcessDirFast(
        context.folder.c_str(), &context,
        [](const F::DirEntry* entry) {
            auto* c = static_cast<Context*>(entry->context);
            if (entry->isDirectory || !MatchesPattern(c->pattern, entry->name)) return true;
            bool opened = false;
            const std::string text = ReadWholeFile(Join(c->folder, entry->name), &opened);
            // A file that cannot be opened decides nothing, and the search moves on to the next
            // entry.
            if (!opened) return true;
            static const Agent::Util::Regex kLocaleLine("SET locale \"([a-z]{2}[A-Z]{2})\"");
            std::vector<std::optional<std::string>> groups;
            // The group holds the bare locale: SET locale "deDE" gives deDE.
            if (kLocaleLine.Search(text, &groups) && groups.size() > 1 && groups[1]) c->locale = *groups[1];
            // Ends the search even when the file had no locale line.
            return false;
        },
        true);
    return context.locale;
}

// Cached answers per install folder; the installer thread asks, the engine's shutdown clears.
std::mutex g_cacheLock;
// Keys differing only in letter case share one entry. The reference leads to shared state, so
// callers hold g_cacheLock for as long as they use it.
std::map<std::string, std::string, bool (*)(const std::string&, const std::string&)>& LocaleCache() {
    static std::map<std::string, std::string, bool (*)(const std::string&, const std::string&)> cache(
        [](const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) < 0; });
    return cache;
}
// Needs g_cacheLock as well, but here letter case does separate keys.
std::map<std::string, int32_t>& GenerationCache() {
    static std::map<std::string, int32_t> cache;
    return cache;
}

// Brings the spellings of a folder together: "\Games\A\" and "/Games/A" get the same key.
std::string CacheKey(std::string folder) {
    folder = ToPosixPath(folder);
    RemoveTrailingSeparators(folder);
    return folder;
}

}  // namespace

// ---- Paths ----

std::string GetDirectoryPart(const std::string& path) {
    const std::string p = ToInstallerPath(path);
    const size_t separator = p.find_last_of('\\');
    // Keeps the closing backslash, so a file name can be appended directly. A bare name gives an
    // empty string.
    return separator == std::string::npos ? std::string() : p.substr(0, separator + 1);
}

// Walks up from path until a folder exists. If only "/a" exists, "/a/b/c" is tried as "/a/b/c",
// "/a/b/" and "/a/", and the last is returned. When nothing exists the root part is returned,
// which may be empty.
std::string FindExistingFolder(const std::string& path) {
    const size_t root = path.empty() ? 0 : F::GetRootLength(path.c_str());
    size_t n = path.size();
    while (n > root) {
        if (F::IsDirectory(path.substr(0, n).c_str())) return path.substr(0, n);
        if (n < 2) break;
        // Starting at n - 2 skips the separator that ends the current prefix; otherwise the same
        // prefix would be found again.
        const size_t separator = path.find_last_of("/\\", n - 2);
        if (separator == std::string::npos) break;
        n = separator + 1;
    }
    return path.substr(0, root);
}

bool IsPathInside(const std::string& path, std::string folder, bool strict) {
    if (folder.empty()) return false;
    // Without the closing separator "/Games2" would count as inside "/Games".
    AddTrailingSeparator(folder);
    // strict rules out the folder itself, written with its separator. Written without one, it is
    // shorter than folder and is never inside.
    if (strict && path.size() <= folder.size()) return false;
    return path.size() >= folder.size() && ::strncasecmp(path.c_str(), folder.c_str(), folder.size()) == 0;
}

bool IsSystemPath(const std::string& path) {
    return PathStartsWith(ToInstallerPath(path), "\\System\\", false);
}

// Both extensions are given without the dot: "txt" to "bak" turns "/a/file.txt" into
// "/a/file.bak". Any other extension leaves path unchanged.
void ReplaceExtension(std::string& path, const std::string& from, const std::string& to) {
    const size_t separator = path.find_last_of("/\\");
    const size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    // The last dot may belong to a folder, as in "/a.b/file"; such a name counts as having no
    // extension.
    const size_t dot = path.find_last_of('.');
    const std::string extension =
        dot == std::string::npos || dot < nameStart ? std::string() : path.substr(dot + 1);
    if (::strcasecmp(extension.c_str(), from.c_str()) != 0) return;
    path = path.substr(0, path.size() - extension.size()) + to;
}

void TrimAtGameBundle(std::string& path) {
    // Keeps what stands before the bundle name, including the separator, so the folder holding the
    // bundle remains.
    const size_t at = path.find("Dravoth Realms.app");
    if (at != std::string::npos) path.resize(at);
}

// ---- Volumes and folders ----

InstallerStatus CheckDiskSpace(const std::string& path, const std::string& product, const char* templateText,
                               uint64_t needed) {
    // The target may not exist yet, so space is measured at its nearest existing parent.
    const std::string folder = FindExistingFolder(ToPosixPath(path));
    const uint64_t free = F::GetFreeSpace(folder.c_str());
    if (free >= needed) return {};
    // The template receives product, free and needed space, in that order. The detail beside the
    // code is the shortfall in bytes: 5000 needed with 2000 free gives "3000". It cannot wrap,
    // since free is below needed here.
    return InstallerStatus(
        kSeverityError,
        FormatLocalized(templateText, product, PrettySize(free, false), PrettySize(needed, false)),
        {kCodeDiskFull, FormatString("%lld", static_cast<long long>(needed - free))});
}

// Tests write access by really creating a folder and removing it again. The name is glued straight
// onto folder, which must therefore end in a separator.
bool CanCreateFolderIn(const std::string& folder) {
    const std::string name =
        ToPosixPath(FormatString("%sVexmoor Installer Temporary - %08x", folder.c_str(), InstallerRandom()));
    if (!F::CreateDirectoryTree(name.c_str(), false)) return false;
    F::RemoveDirectory(name.c_str());
    return true;
}

std::string GetBaseInstallLocation() {
    // Worked out once per process, so a symbol set after the first call has no effect on it.
    static const std::string location = [] {
        if (GetSymbols().Contains("MacOS_BaseInstallLocation")) {
            const std::string named = GetSymbols().Expand("{MacOS_BaseInstallLocation}");
            if (CanCreateFolderIn(named)) return named;
        }
        if (CanCreateFolderIn("\\Applications\\")) return std::string("\\Applications\\");
        // Never the root itself, even where it can be written (an Agent running as root): a product
        // installed there would take the whole disk for its folder.
        const char* home = std::getenv("HOME");
        std::string folder = ToInstallerPath(home ? home : "");
        AddTrailingCharacter(folder, '\\');
        return folder;
    }();
    return location;
}

// Unlike the base location, the appended part is expanded anew on each call.
std::string GetDefaultInstallLocation() {
    std::string location = GetBaseInstallLocation();
    const std::string append = GetSymbols().Contains("AppendToInstallLocation")
                                   ? GetSymbols().Expand("{AppendToInstallLocation}")
                                   : "";
    if (!append.empty()) {
        location += ToInstallerPath(append);
        AddTrailingCharacter(location, '\\');
    }
    return location;
}

// ---- Registry ----

std::pair<std::string, std::string> SplitRegistryPath(const std::string& path) {
    const size_t separator = path.find_last_of("/\\");
    // A path with no separator, only a leading one, or one at its end cannot be split; it comes
    // back whole as the key, with an empty value name.
    if (separator == std::string::npos || separator == 0 || separator + 1 == path.size()) return {path, {}};
    return {path.substr(0, separator), path.substr(separator + 1)};
}

std::string ReadRegistryValuePath(const std::string& key, const std::string& value, uint32_t rootFlags) {
    std::string path;
    char buffer[1024] = {};
    size_t length = 0;
    // Asks only for the size first. A non-empty binary value is taken as an alias, and if that
    // does not resolve, the result is empty and the string form is not tried. A string value
    // counts only when its path exists.
    if (Vexmoor::Registry::GetBinary(key.c_str(), value.c_str(), rootFlags, nullptr, 0, &length) &&
        length > 0) {
        if (Vexmoor::Registry::GetAliasPath(key.c_str(), value.c_str(), rootFlags, buffer, sizeof buffer))
            path = ToInstallerPath(buffer);
    } else if (Vexmoor::Registry::GetString(key.c_str(), value.c_str(), rootFlags, buffer, sizeof buffer) &&
               buffer[0] && F::Exists(ToPosixPath(buffer).c_str()) != F::KindNone) {
        path = ToInstallerPath(buffer);
    }
    // Folders get a closing backslash and files do not, so callers can append names to a folder.
    if (!path.empty() && F::IsDirectory(ToPosixPath(path).c_str())) AddTrailingCharacter(path, '\\');
    // InstallPath may name the application bundle instead of its folder. "\Games\X.app\" loses its
    // backslash, is cut before "X.app" and ends as "\Games\", while "\Games\X" becomes
    // "\Games\X\".
    if (value == "InstallPath" && !path.empty()) {
        RemoveTrailingSeparators(path);
        const size_t separator = path.find_last_of('\\');
        const std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
        const size_t dot = name.find_last_of('.');
        if (dot != std::string::npos && ::strcasecmp(name.c_str() + dot + 1, "app") == 0 &&
            separator != std::string::npos)
            path.resize(separator);  // the folder that holds the application bundle
        path += '\\';
    }
    return path;
}

std::string ReadRegistryPath(const std::string& path, uint32_t rootFlags) {
    const auto [key, value] = SplitRegistryPath(path);
    return ReadRegistryValuePath(key, value, rootFlags);
}

std::string ReadRegistryPathAnyRoot(const std::string& path) {
    // The machine's value wins; the user's is read only when the machine gives nothing.
    const std::string machine = ReadRegistryPath(path, Vexmoor::Registry::RootLocalMachine);
    return machine.empty() ? ReadRegistryPath(path, Vexmoor::Registry::RootCurrentUser) : machine;
}

// ---- The user's folders ----

namespace {

// Creates the folder on request and returns it with a closing backslash, or empty when there is no
// such folder or it cannot be made.
std::string UserFolder(const std::string& folder) {
    if (folder.empty() || !F::CreateDirectory(folder.c_str(), true, false)) return {};
    return folder + '\\';
}

}  // namespace

std::string GetApplicationSupportFolder() {
    // The user's application data lives where the platform keeps its shared user data.
    return UserFolder(F::StandardFolderPath(F::StandardFolder::SharedUserData));
}

std::string GetDocumentsFolder() {
    return UserFolder(F::StandardFolderPath(F::StandardFolder::Documents));
}

InstallerStatus ReadInstalledRegion(const std::string& archivePath, char region[5]) {
    // Cleared first, so every failure below leaves the caller an empty string.
    region[0] = '\0';
    PKVArchive archive;
    if (archive.Open(archivePath.c_str(), 1000, 0).IsFailure())
        return InstallerStatus::Error(
            FormatLocalized("{CouldntOpenFile%s} {ContactTechSupport}", ToPosixPath(archivePath)),
            {kCodeFileFailure, {}});
    std::vector<uint8_t> bytes;
    const InstallerStatus loaded = LoadPKVFile("DRV.ini", archive.GetArchive(), bytes);
    std::string language, country;
    // A failed load is not reported on its own: both values stay empty and the parse error below
    // covers it.
    if (!loaded.IsFailure()) {
        const std::string text(bytes.begin(), bytes.end());
        size_t start = 0;
        while (start < text.size()) {
            // Either line-end character ends a line, so "\r\n" produces an extra empty line, which
            // is dropped for having no '='.
            size_t end = text.find_first_of("\r\n", start);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(start, end - start);
            start = end + 1;
            const size_t equals = line.find('=');
            if (equals == std::string::npos) continue;
            const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
            // Only two-character values count, so a stray space after the value makes the line
            // ignored. If a key repeats, its last valid line wins.
            if (value.size() != 2) continue;
            if (key == "Language") language = value;
            if (key == "Country") country = value;
        }
    }
    if (language.size() != 2 || country.size() != 2)
        return InstallerStatus::Error(
            FormatLocalized("Could not parse region code of installed version. {ContactTechSupport}"),
            {kCodeFileFailure, {}});
    const std::string code = language + country;
    // Four letters plus the terminating NUL: "en" and "US" fill region with "enUS".
    std::memcpy(region, code.c_str(), 5);
    return {};
}

// ---- Installed copies ----

bool IsLocaleInstalled(const std::string& locale, const std::string& folder) {
    // A locale counts as installed when its own archive is there, for example
    // Data/deDE/locale-deDE.PKV.
    const std::string path =
        Join(Join(Join(ToPosixPath(folder), "Data"), locale), FormatString("locale-%s.PKV", locale.c_str()));
    return F::Exists(path.c_str()) != F::KindNone;
}

std::string FindLocaleInSettings(const std::string& folder) {
    const std::string f = ToPosixPath(folder);
    std::string locale = LocaleFromFiles(f, "RunOnce*.cfg");
    // A setting may name a locale whose archive is absent. It is then discarded, and the Config
    // files get their turn.
    if (!locale.empty() && !IsLocaleInstalled(locale, f)) locale.clear();
    if (locale.empty()) {
        locale = LocaleFromFiles(f, "Config*.cfg");
        if (!locale.empty() && !IsLocaleInstalled(locale, f)) locale.clear();
    }
    return locale;
}

std::string GetInstalledLocale(const std::string& folder) {
    const std::string key = CacheKey(folder);
    {
        std::lock_guard<std::mutex> guard(g_cacheLock);
        auto it = LocaleCache().find(key);
        if (it != LocaleCache().end()) return it->second;
    }
    std::string locale = FindLocaleInSettings(folder);
    // Reached with an empty locale only when the settings gave no usable answer.
    for (size_t i = 0; locale.empty() && i < std::size(kLocales); ++i)
        if (IsLocaleInstalled(kLocales[i], folder)) locale = kLocales[i];
    // A failed search is not kept: the next call looks again.
    if (!locale.empty()) {
        std::lock_guard<std::mutex> guard(g_cacheLock);
        LocaleCache()[key] = locale;
    }
    return locale;
}

int32_t GetDataArchiveGeneration(const std::string& folder) {
    const std::string key = CacheKey(folder);
    {
        std::lock_guard<std::mutex> guard(g_cacheLock);
        auto it = GenerationCache().find(key);
        if (it != GenerationCache().end()) return it->second;
    }
    // CacheKey has already removed the closing separator, so "/Data/" can be appended as it is.
    auto isFile = [&](const char* name) { return F::IsFile((key + "/Data/" + name).c_str()); };
    // 1 means that no known archive was found. common.PKV alone gives 2, common-2 raises it to 3,
    // and common-3 gives 4 only if common-2 is there too. art.PKV counts only without common.PKV.
    int32_t generation = 1;
    if (isFile("common.PKV")) {
        generation = 2;
        if (isFile("common-2.PKV")) generation = 3;
        if (generation == 3 && isFile("common-3.PKV")) generation = 4;
    } else if (isFile("art.PKV")) {
        generation = 4;
    }
    std::lock_guard<std::mutex> guard(g_cacheLock);
    // A result of 1 is kept as well, so archives that appear later go unnoticed until
    // ClearLocationCaches runs.
    GenerationCache()[key] = generation;
    return generation;
}

bool HasDataArchives(const std::string& folder) {
    return GetDataArchiveGeneration(folder) > 1;
}

std::string ReadLauncherLocale(const std::string& folder) {
    bool opened = false;
    // Returns the file's content as it stands, untrimmed. A missing file and an empty one both
    // give an empty string.
    return ReadWholeFile(Join(ToPosixPath(folder), "Launcher.db"), &opened);
}

void ClearLocationCaches() {
    // Both caches are emptied under one lock, so no lookup sees one cleared and the other still
    // full.
    std::lock_guard<std::mutex> guard(g_cacheLock);
    LocaleCache().clear();
    GenerationCache().clear();
}

// ---- Trees ----

bool ListTree(const std::string& folder, std::vector<std::string>& files, std::vector<std::string>& folders,
              int32_t depth) {
    // depth counts folder levels, the starting folder included. At depth 1 any subfolder makes the
    // call fail, though the paths gathered until then stay in the lists.
    if (depth < 1) return false;
    struct Context {
        std::string base;
        std::vector<std::string>* files;
        std::vector<std::string> subfolders;
    } context{folder, &files, {}};
    // Listed paths begin with folder as the caller wrote it; only the call to the file system uses
    // the converted form.
    AddTrailingSeparator(context.base);
    const bool listed = F::ProcessDirFast(
        ToPosixPath(folder).c_str(), &context,
        [](const F::DirEntry* entry) {
            auto* c = static_cast<Context*>(entry->context);
            const std::string path = c->base + entry->name;
            if (entry->isDirectory)
                c->subfolders.push_back(path);
            else
                c->files->push_back(path);
            return true;
        },
        true);
    if (!listed) return false;
    // Subfolders are added before their own contents are listed, so a parent always precedes its
    // children. The functions below rely on that order.
    folders.insert(folders.end(), context.subfolders.begin(), context.subfolders.end());
    for (const std::string& sub : context.subfolders)
        if (!ListTree(sub, files, folders, depth - 1)) return false;
    return true;
}

namespace {

InstallerStatus DeleteExtension(const std::string& folder, const std::string& extension, int32_t depth,
                                bool withFolders) {
    std::vector<std::string> files, folders;
    // The result is not looked at: when the tree is deeper than depth, the entries listed so far
    // are still handled.
    ListTree(folder, files, folders, depth);
    auto matches = [&](const std::string& path) {
        const size_t separator = path.find_last_of("/\\");
        const size_t dot = path.find_last_of('.');
        // The dot must belong to the last name, not to a folder above it. The extension is given
        // without its dot, and here letter case counts.
        return dot != std::string::npos && (separator == std::string::npos || dot > separator) &&
               path.compare(dot + 1, std::string::npos, extension) == 0;
    };
    for (const std::string& file : files)
        if (matches(file)) F::Delete(ToPosixPath(file).c_str());
    if (withFolders)
        for (auto it = folders.rbegin(); it != folders.rend(); ++it)
            if (matches(*it)) F::DeleteDirectory(ToPosixPath(*it).c_str(), false);
    return {};
}

}  // namespace

InstallerStatus DeleteByExtension(const std::string& folder, const std::string& extension, int32_t depth) {
    return DeleteExtension(folder, extension, depth, true);
}

InstallerStatus DeleteFilesByExtension(const std::string& folder, const std::string& extension,
                                       int32_t depth) {
    return DeleteExtension(folder, extension, depth, false);
}

InstallerStatus MoveFolderContents(const std::string& source, const std::string& destination,
                                   bool skipExisting) {
    std::vector<std::string> files, folders;
    // The whole tree is listed before anything changes, so one nested deeper than 15 levels is
    // refused with both folders untouched.
    if (!ListTree(source, files, folders, 15))
        return InstallerStatus::Error(FormatLocalized("{CouldntCreateFolder%s}", ToPosixPath(destination)),
                                      {kCodeFileFailure, {}});
    std::string from = ToPosixPath(source), to = ToPosixPath(destination);
    // Both ends must be bare for the mapping below. With "/src" and "/dst", "/src/a/b.txt" leaves
    // "/a/b.txt" and becomes "/dst/a/b.txt"; had from kept its slash, the result would be
    // "/dsta/b.txt".
    RemoveTrailingSeparators(from);
    RemoveTrailingSeparators(to);
    const auto there = [&](const std::string& path) { return to + ToPosixPath(path).substr(from.size()); };
    InstallerStatus result;
    F::CreateDirectory(to.c_str(), true, false);
    // Parents come first in the list, so each folder is made inside one that has already been
    // handled, and all of them before any file moves.
    for (const std::string& folder : folders) {
        const std::string made = there(folder);
        if (!F::IsDirectory(made.c_str()) && !F::CreateDirectory(made.c_str(), true, false))
            result.MergeIfWorse(
                InstallerStatus(kSeverityWarning, FormatLocalized("{CouldntCreateFolder%s}", made)));
    }
    for (const std::string& file : files) {
        const std::string path = ToPosixPath(file), target = there(file);
        if (skipExisting && F::Exists(target.c_str()) != F::KindNone) {
            // The copy at the destination stays and the source file is dropped, so that the source
            // folder can still become empty.
            F::Delete(path.c_str());
        } else if (!F::Move(path.c_str(), target.c_str())) {
            // A file that cannot be moved stays in the source and adds a warning, and the
            // remaining files are still tried.
            result.MergeIfWorse(
                InstallerStatus(kSeverityWarning, FormatLocalized("{CouldntCreateFile%s}", target)));
        }
    }
    // Children go before parents, and the source folder itself goes last. These results are
    // ignored, so a folder left behind does not change the status.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) F::RemoveDirectory(ToPosixPath(*it).c_str());
    F::RemoveDirectory(from.c_str());
    return result;
}

}  // namespace InstallerUtil
