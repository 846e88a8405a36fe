/*
 * Goes from a bundle folder to its executable and back, and applies the way back to the running
 * program. The way in reads the property list and checks that the file exists; the way back is
 * string work that never touches the disk. A path returned unchanged means "not in a bundle",
 * which GetMainBundleResourcesPath relies on.
 */
#include "Platform/Foundation/Bundle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "Platform/Foundation/PropertyList.h"

namespace Vexmoor::Platform::Foundation {

std::string GetBundleExecutablePath(const std::string& bundleFolder) {
    std::string folder = bundleFolder;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const auto info = ReadPropertyListFile(folder + "/Contents/Info.plist");
    if (!info || !info->Is(PlistValue::Kind::Dictionary)) return {};
    const std::string* name = info->FindString("CFBundleExecutable");
    // The name must be a single path component, so that the joined path stays directly inside
    // MacOS.
    if (!name || name->empty() || name->find('/') != std::string::npos || *name == "." || *name == "..")
        return {};
    const std::string executable = folder + "/Contents/MacOS/" + *name;
    struct stat st;
    if (stat(executable.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return executable;
}

std::string GetBundlePathForExecutable(const std::string& executablePath) {
    constexpr std::string_view kInner = "/Contents/MacOS/";
    const size_t slash = executablePath.rfind('/');
    // Keeps the unsigned subtraction below from wrapping. kInner has 16 characters: in
    // "/T.app/Contents/MacOS/T" the last slash is at 21, so innerStart is 6 and the bundle is
    // "/T.app".
    if (slash == std::string::npos || slash < kInner.size() - 1) return executablePath;
    const size_t innerStart = slash + 1 - kInner.size();
    if (executablePath.compare(innerStart, kInner.size(), kInner) != 0 || innerStart == 0)
        return executablePath;
    return executablePath.substr(0, innerStart);
}

std::string GetMainExecutablePath() {
    char buffer[PATH_MAX];
    // readlink writes no terminator, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return std::string(buffer, static_cast<size_t>(n));
}

std::string GetMainBundlePath() {
    const std::string executable = GetMainExecutablePath();
    return executable.empty() ? executable : GetBundlePathForExecutable(executable);
}

std::string GetMainBundleResourcesPath() {
    const std::string executable = GetMainExecutablePath();
    const std::string bundle = executable.empty() ? executable : GetBundlePathForExecutable(executable);
    if (bundle.empty() || bundle == executable) return {};
    return bundle + "/Contents/Resources";
}

}  // namespace Vexmoor::Platform::Foundation
