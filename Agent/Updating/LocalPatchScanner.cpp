/*
 * Turns the file names in a folder into build ranges and picks the archive to apply next. The
 * first FindBest call lists the folder through List, which keeps its finds in entries_; later
 * calls choose from that same list, so files added afterwards are not seen. Names are matched
 * against a pattern whose {OS} mark is filled in first.
 */
#include "Agent/Updating/LocalPatchScanner.h"

#include <filesystem>

#include "Agent/Util/Regex.h"

namespace Agent {

namespace {

// Matched without regard to case.
constexpr const char kPatchNamePattern[] =
    "^(?:m3|t2|drv)\\-(\\d+)\\-?(\\d+)?\\-{OS}-(Ptr-)?(final|patch)\\.PKV$";

// The search starts again at the inserted text, so the replacement must not contain the searched
// text, or the loop would not end.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from))
        text.replace(at, from.size(), to);
}

}  // namespace

LocalPatchScanner::LocalPatchScanner(std::string folder, int32_t baseBuild)
    : folder_(std::move(folder)), baseBuild_(baseBuild) {}

void LocalPatchScanner::ExpandPlaceholders(std::string& text) {
    ReplaceAll(text, "{CPU}", "PPC");
    ReplaceAll(text, "{PLATFORM}", "PPC");
    ReplaceAll(text, "{EXT}", "app");
    ReplaceAll(text, "{OS}", "OSX");
}

void LocalPatchScanner::List() {
    namespace fs = std::filesystem;
    std::string pattern = kPatchNamePattern;
    ExpandPlaceholders(pattern);
    std::error_code error;
    for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
        if (it->is_directory(error)) continue;
        const std::string name = it->path().filename().string();
        int32_t from = 0;
        int32_t to = 0;
        if (!Util::RegexMatchNumbers(pattern.c_str(), name.c_str(), &from, &to)) continue;
        std::string path = (fs::path(folder_) / name).string();
        if (path.size() >= 1024) continue;
        entries_.push_back({from, to, std::move(path)});
    }
    scanned_ = true;
}

std::string LocalPatchScanner::FindBest() {
    if (!scanned_) List();
    // With base 12000, archives reaching 13000 and 14000 give 14000 in either order; one reaching
    // 12000 gains nothing and is passed over.
    int32_t reach = baseBuild_;
    const Entry* best = nullptr;
    for (const Entry& entry : entries_)
        if (entry.fromBuild == 0 && entry.toBuild > reach) {
            best = &entry;
            reach = entry.toBuild;
        }
    if (best) return best->path;
    for (const Entry& entry : entries_)
        if (entry.fromBuild == baseBuild_) return entry.path;
    return {};
}

}  // namespace Agent
