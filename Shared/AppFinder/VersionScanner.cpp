#include "Shared/AppFinder/VersionScanner.h"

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
    const std::string pattern = "^" + PatternLiteral(name) + "\\.(\\d*)$";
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

void VersionScanner::Scan(const char* applicationPath) {
    if (applicationPath == nullptr) return;
    const std::filesystem::path application(applicationPath);
    std::filesystem::path folder = application.parent_path();
    if (folder.empty()) folder = ".";
    const std::string file = application.filename().string();
    const std::size_t dot = file.rfind('.');
    const std::string name = dot == std::string::npos ? file : file.substr(0, dot);

    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code ignored;
        if (!entry.is_directory(ignored)) continue;  // follows links to folders
        const std::string app = (entry.path() / (name + ".app")).string();
        if (Vexmoor::File::Exists(app.c_str()) != 2) continue;
        bool tooLarge = false;
        const int64_t number = VersionScannerNumber(name, entry.path().filename().string(), &tooLarge);
        if (tooLarge) skipped_.push_back(entry.path().string());
        if (number > number_ && app.size() <= kMaxPath) {
            number_ = number;
            path_ = app;
        }
    }
}

}  // namespace Agent
