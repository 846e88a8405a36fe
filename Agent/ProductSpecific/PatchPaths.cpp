#include "Agent/ProductSpecific/PatchPaths.h"

#include <cctype>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"

bool NormaliseInstallRelativePath(std::string_view path, std::string& normalised) {
    normalised.clear();
    if (path.empty()) return true;
    if (path[0] == '/' || path[0] == '\\') return false;
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) return false;
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part == "..") {
            if (parts.empty()) return false;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) normalised += '/';
        normalised += parts[i];
    }
    // A folder keeps its trailing separator.
    if (!parts.empty() && (path.back() == '/' || path.back() == '\\')) normalised += '/';
    return true;
}

InstallerStatus RefusedPathError(const char* listName, int lineNumber, std::string_view path) {
    return InstallerStatus::Error(InstallerUtil::FormatString(
        "%s line %d names a path outside the install folder: \"%.*s\". {ContactTechSupport}", listName,
        lineNumber, int(path.size()), path.data()));
}

bool LooksBinary(std::string_view text) {
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && byte != '\t' && byte != '\r' && byte != '\n') return true;
    }
    return false;
}

InstallerStatus BinaryListError(const char* listName) {
    return InstallerStatus::Error(
        InstallerUtil::FormatString("%s is not a text file. {ContactTechSupport}", listName));
}
