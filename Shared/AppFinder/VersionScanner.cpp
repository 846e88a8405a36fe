/*
 * Picks the highest numbered build beside an application, without regard to channels. Scan stores
 * the folder and the name, then hands every entry to OnEntry, which builds the application's path,
 * checks that it is there, reads the number and keeps the entry if it beats the one held.
 * BuildAppPath and MatchVersion read the stored folder and name, so they give useful answers only
 * after a Scan.
 */
#include "Shared/AppFinder/VersionScanner.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "Shared/AppFinder/GameAppFinder.h"
#include "Shared/Numeric/Numeric.h"
#include "Shared/Regex/Regex.h"
#include "System/File/File.h"

namespace Agent {

namespace {
constexpr std::size_t kMaxPath = 1022;
}

int64_t VersionScannerNumber(const std::string& name, const std::string& entry, bool* tooLarge) {
    if (tooLarge != nullptr) *tooLarge = false;
    // The name is matched as it is written: a name with "+" or "(" in it is no pattern of its own.
    char pattern[2048];
    // snprintf returns the length the whole pattern needs, even when it was cut. A result of 2048
    // or more means the end of the pattern was lost, so the name is refused rather than matched by
    // a fragment.
    const int length = std::snprintf(pattern, sizeof pattern, "^%s\\.(\\d*)$", PatternLiteral(name).c_str());
    if (length < 0 || size_t(length) >= sizeof pattern) return -1;
    try {
        const Util::Regex regex(pattern);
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

void VersionScanner::Scan(const char* applicationPath) {
    if (applicationPath == nullptr) return;
    const std::filesystem::path application(applicationPath);
    std::filesystem::path folder = application.parent_path();
    if (folder.empty()) folder = ".";
    // Must be set before the walk, as OnEntry builds its paths from folder_ and name_.
    folder_ = folder.string();
    const std::string file = application.filename().string();
    const std::size_t dot = file.rfind('.');
    name_ = dot == std::string::npos ? file : file.substr(0, dot);

    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code ignored;
        // Follows links to folders.
        OnEntry(entry.path().filename().string(), entry.is_directory(ignored));
    }
}

void VersionScanner::OnEntry(const std::string& entryName, bool isFolder) {
    if (!isFolder) return;
    const std::string app = BuildAppPath(entryName);
    // Comes before the number is read, so a folder without the application is never reported as
    // skipped.
    if (Vexmoor::File::Exists(app.c_str()) != 2) return;
    bool tooLarge = false;
    const int64_t number = MatchVersion(entryName, &tooLarge);
    if (tooLarge) skipped_.push_back((std::filesystem::path(folder_) / entryName).string());
    // Strictly greater, so "Agent.12" and "Agent.012" count as equal and the first one met stays.
    // A number of -1 can never pass, since number_ starts there.
    if (number > number_ && app.size() <= kMaxPath) {
        number_ = number;
        path_ = app;
    }
}

std::string VersionScanner::BuildAppPath(const std::string& entryName) const {
    return (std::filesystem::path(folder_) / entryName / (name_ + ".app")).string();
}

int64_t VersionScanner::MatchVersion(const std::string& entryName, bool* tooLarge) const {
    return VersionScannerNumber(name_, entryName, tooLarge);
}

}  // namespace Agent
