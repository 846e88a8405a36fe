/*
 * Finds the newest build among the version folders beside an application and deletes old ones of
 * the same channel. Scan derives the name from the application's file name, sorts each folder by
 * channel and number, and fills the list of builds, the chosen build and the leftovers of earlier
 * prunes. PruneOldBuilds works on that state, so it does nothing until a Scan has found a build.
 * Deletion goes through folder descriptors, emptying each folder before removing it.
 */
#include "Shared/AppFinder/GameAppFinder.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "Shared/Numeric/Numeric.h"
#include "Shared/Regex/Regex.h"
#include "System/File/File.h"

namespace Agent {

namespace {

// Longest application path that can be chosen; a build with a longer one is still listed in
// builds_.
constexpr std::size_t kMaxPath = 1022;
constexpr auto kPruneAge = std::chrono::hours(24 * 14);

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

// Deletes what the descriptor's folder holds without following a link anywhere: a link inside a
// build folder is removed itself, never what it points at.
bool EmptyFolderAt(int folder) {
    // On success the listing owns the descriptor and closedir closes it; on failure it is still
    // ours to close.
    DIR* listing = fdopendir(folder);
    if (listing == nullptr) {
        close(folder);
        return false;
    }
    bool ok = true;
    while (dirent* entry = readdir(listing)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat st;
        if (fstatat(dirfd(listing), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // One failed entry doesn't stop the walk: the rest is still deleted, and the result
            // turns false.
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW makes the open fail if the entry has become a link since it was examined.
            const int child = openat(dirfd(listing), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // The order matters: the child must be emptied before AT_REMOVEDIR can remove it, as
            // only an empty folder goes.
            if (child < 0 || !EmptyFolderAt(child) || unlinkat(dirfd(listing), name, AT_REMOVEDIR) != 0)
                ok = false;
        } else if (unlinkat(dirfd(listing), name, 0) != 0) {
            ok = false;
        }
    }
    closedir(listing);
    return ok;
}

bool DeleteTree(const std::string& path) {
    const int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A folder that is already gone counts as deleted, so repeating a deletion succeeds.
    if (folder < 0) return errno == ENOENT;
    return EmptyFolderAt(folder) && rmdir(path.c_str()) == 0;
}

// A build folder is first renamed out of the finder's sight, so that a prune cut short leaves
// nothing half deleted that a later start could choose.
constexpr const char* kDeletingSuffix = ".deleting";

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::string PatternLiteral(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // ispunct needs a non-negative value, hence the unsigned byte; bytes from 0x80 up, such as
        // UTF-8 parts, are copied bare. "Game (Test)" becomes "Game \(Test\)".
        if (byte < 0x80 && std::ispunct(byte)) out += '\\';
        out += c;
    }
    return out;
}

int32_t VersionFolderKind(const std::string& name, const std::string& entry) {
    // The longer prefixes must be tried first, since "Agent.beta.14" also starts with "Agent." and
    // would pass as retail. Any other middle word, as in "Agent.foo.15", does end up as retail.
    if (StartsWithNoCase(entry, name + ".beta.")) return GameAppFinder::kBeta;
    if (StartsWithNoCase(entry, name + ".ptr.")) return GameAppFinder::kPublicTest;
    if (StartsWithNoCase(entry, name + ".")) return GameAppFinder::kRetail;
    return 0;
}

int64_t VersionFolderNumber(const std::string& name, const std::string& entry, bool* tooLarge) {
    if (tooLarge != nullptr) *tooLarge = false;
    // The middle word is optional and stays uncaptured, so group 1 holds the digits for both
    // "Agent.12" and "Agent.beta.14". The anchors reject "Agent.12x".
    const std::string pattern = "^" + PatternLiteral(name) + "\\.(?:\\w+\\.)?(\\d*)$";
    try {
        const Util::Regex regex(pattern.c_str());
        std::vector<std::optional<std::string>> groups;
        if (!regex.Search(entry, &groups) || groups.size() < 2 || !groups[1]) return -1;
        int64_t number = 0;
        if (!Numeric::ParseBuildNumber(*groups[1], &number)) {
            if (tooLarge != nullptr) *tooLarge = true;
            return -1;
        }
        return number;
    } catch (const Util::Exception&) {
        return -1;
    }
}

GameAppFinder::PruneHookFunction& GameAppFinder::PruneHook() {
    // Returned by reference, so a caller installs a hook by assigning to the result.
    static PruneHookFunction hook = nullptr;
    return hook;
}

GameAppFinder::GameAppFinder(int32_t allowedKinds) : allowed_(allowedKinds) {}

void GameAppFinder::Scan(const char* applicationPath) {
    if (applicationPath == nullptr) return;
    const std::filesystem::path application(applicationPath);
    std::filesystem::path folder = application.parent_path();
    // A bare file name has no parent path; its folder is the current one.
    if (folder.empty()) folder = ".";
    const std::string file = application.filename().string();
    const std::size_t dot = file.rfind('.');
    name_ = dot == std::string::npos ? file : file.substr(0, dot);

    std::error_code error;
    // With the error code, a folder that can't be opened gives an empty walk rather than an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code ignored;
        if (!entry.is_directory(ignored)) continue;  // follows links to folders
        const std::string entryName = entry.path().filename().string();
        // Tested before the channel filter, so leftovers of every channel are collected, whatever
        // allowed_ holds.
        if (EndsWith(entryName, kDeletingSuffix) && VersionFolderKind(name_, entryName) != 0) {
            leftovers_.push_back(entry.path().string());
            continue;
        }
        const int32_t kind = VersionFolderKind(name_, entryName);
        // Also drops names that are no version folder: their kind is 0, which no mask matches, not
        // even -1.
        if ((kind & allowed_) == 0) continue;
        const std::string app = (entry.path() / (name_ + ".app")).string();
        if (Vexmoor::File::Exists(app.c_str()) != 2) continue;
        bool tooLarge = false;
        const int64_t number = VersionFolderNumber(name_, entryName, &tooLarge);
        if (tooLarge) skipped_.push_back(entry.path().string());
        if (number < 0) continue;
        // number_ starts at -1, so build 0 can be chosen.
        if (number > number_ && app.size() <= kMaxPath) {
            number_ = number;
            kind_ = kind;
            path_ = app;
        }
        builds_[number] = Build{app, kind};
    }
}

bool GameAppFinder::PruneOldBuilds() {
    if (!Found()) return true;
    // What an earlier prune renamed but could not finish goes first.
    for (const std::string& leftover : leftovers_) {
        // On failure leftovers_ stays whole; a retry passes over those already deleted, because a
        // missing folder counts as success.
        if (!DeleteTree(leftover)) return false;
    }
    leftovers_.clear();
    // The loop erases from builds_, so it walks a copy whose iterators stay valid.
    const std::map<int64_t, Build> builds = builds_;
    const auto cutOff = std::filesystem::file_time_type::clock::now() - kPruneAge;
    int kept = 0;
    // The map sorts by number ascending; walking it backwards meets the newest builds first.
    for (auto it = builds.rbegin(); it != builds.rend(); ++it) {
        if (it->second.kind != kind_) continue;
        // The two highest numbers of the channel stay whatever their age; age is looked at only
        // from the third on.
        if (kept < 2) {
            ++kept;
            continue;
        }
        std::error_code error;
        const auto changed = std::filesystem::last_write_time(it->second.path, error);
        // A build whose time can't be read is kept. One changed exactly 14 days ago is not.
        if (error || changed > cutOff) continue;
        const std::string versionFolder = std::filesystem::path(it->second.path).parent_path().string();
        const std::string doomed = versionFolder + kDeletingSuffix;
        if (std::rename(versionFolder.c_str(), doomed.c_str()) != 0) return false;
        // Once renamed, the build leaves the list even if the deletion below fails; a later Scan
        // then picks up the renamed folder as a leftover.
        builds_.erase(it->first);
        if (PruneHook()) PruneHook()(doomed);
        if (!DeleteTree(doomed)) return false;
    }
    return true;
}

}  // namespace Agent
