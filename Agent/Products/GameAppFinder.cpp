/*
 * Finds the versioned builds that lie in folders beside an application, picks the one with the
 * highest number among the allowed kinds, and can delete old ones. Scan derives the base name from
 * the application's path, classifies each neighbouring folder, and records the usable ones by
 * number. PruneOldBuilds works from that record and the kind of the chosen build, so it needs a
 * Scan before it.
 */
#include "Agent/Products/GameAppFinder.h"

#include <strings.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "Agent/Util/Regex.h"
#include "System/File/File.h"

namespace Agent {

namespace {

constexpr std::size_t kMaxPath = 1022;
constexpr auto kPruneAge = std::chrono::hours(24 * 14);

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

// The name as literal text of a pattern: an application called "Game (Test)" must still match.
std::string Literal(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The cast matters because ispunct is undefined for negative values. Bytes from 0x80 up
        // stay unescaped, which keeps UTF-8 names whole; "Game (Test)" becomes "Game \(Test\)".
        if (byte < 0x80 && std::ispunct(byte)) out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

int32_t VersionFolderKind(const std::string& name, const std::string& entry) {
    // The longer prefixes go first: "Game.beta.12" also starts with "Game." and would otherwise
    // count as retail. The 0 for no match passes no mask in Scan.
    if (StartsWithNoCase(entry, name + ".beta.")) return GameAppFinder::kBeta;
    if (StartsWithNoCase(entry, name + ".ptr.")) return GameAppFinder::kPublicTest;
    if (StartsWithNoCase(entry, name + ".")) return GameAppFinder::kRetail;
    return 0;
}

int32_t VersionFolderNumber(const std::string& name, const std::string& entry) {
    // One word part may stand before the digits: "Game.1234" gives 1234 and "Game.beta.77" gives
    // 77. "Game." matches with no digits and gives 0, while "Game.1.2.3" does not match and gives
    // -1.
    const std::string pattern = "^" + Literal(name) + "\\.(?:\\w+\\.)?(\\d*)$";
    try {
        const Util::Regex regex(pattern.c_str());
        std::vector<std::optional<std::string>> groups;
        if (!regex.Search(entry, &groups) || groups.size() < 2 || !groups[1]) return -1;
        return std::atoi(groups[1]->c_str());
    } catch (const Util::Exception&) {
        return -1;
    }
}

GameAppFinder::GameAppFinder(int32_t allowedKinds) : allowed_(allowedKinds) {}

void GameAppFinder::Scan(const char* applicationPath) {
    if (applicationPath == nullptr) return;
    const std::filesystem::path application(applicationPath);
    std::filesystem::path folder = application.parent_path();
    // A bare file name has no parent path; its neighbours are in the current folder.
    if (folder.empty()) folder = ".";
    const std::string file = application.filename().string();
    const std::size_t dot = file.rfind('.');
    name_ = dot == std::string::npos ? file : file.substr(0, dot);

    std::error_code error;
    // With the error code, a folder that cannot be opened yields no entries instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code ignored;
        if (!entry.is_directory(ignored)) continue;  // follows links to folders
        const std::string entryName = entry.path().filename().string();
        const int32_t kind = VersionFolderKind(name_, entryName);
        if ((kind & allowed_) == 0) continue;
        const std::string app = (entry.path() / (name_ + ".app")).string();
        if (Vexmoor::File::Exists(app.c_str()) != 2) continue;
        const int32_t number = VersionFolderNumber(name_, entryName);
        if (number < 0) continue;
        // A path above the limit is never chosen but is still recorded in builds_. On equal
        // numbers the build found first stays chosen.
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
    // The loop walks a copy, since erasing from builds_ would invalidate the iterator it stands
    // on.
    const std::map<int32_t, Build> builds = builds_;
    const auto cutOff = std::filesystem::file_time_type::clock::now() - kPruneAge;
    int kept = 0;
    for (auto it = builds.rbegin(); it != builds.rend(); ++it) {
        if (it->second.kind != kind_) continue;
        // Highest numbers come first, so of builds 100 to 103 of the chosen kind, 103 and 102 stay
        // whatever their age; 101 and 100 go only if unchanged for 14 days.
        if (kept < 2) {
            ++kept;
            continue;
        }
        std::error_code error;
        const auto changed = std::filesystem::last_write_time(it->second.path, error);
        // A build whose time cannot be read is kept.
        if (error || changed > cutOff) continue;
        const std::string versionFolder = std::filesystem::path(it->second.path).parent_path().string();
        // Removes the whole version folder, "Game.101" and not just the "Game.app" inside. A
        // failure ends the pass, with this build still in builds_ and the lower numbers untouched.
        if (!Vexmoor::File::RemoveDirectoryAndContents(versionFolder.c_str(), false)) return false;
        builds_.erase(it->first);
    }
    return true;
}

}  // namespace Agent
