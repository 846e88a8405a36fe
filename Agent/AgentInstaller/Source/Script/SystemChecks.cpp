/*
 * Answers whether this machine and a chosen folder may take the product. The version checks expand
 * a list from the product data, reduce it to one required version and compare the running version
 * with that. The folder check goes from cheap to costly: first the text of the path, then the path
 * with its links resolved, and last the volume that holds it. It returns at the first refusal,
 * with a localized message and no error code.
 */
#include "Agent/AgentInstaller/Source/Script/SystemChecks.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallLocation.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/ProductRules.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Platform/CoreServices/SystemVersion.h"
#include "Platform/CoreServices/VolumeParameters.h"
#include "Shared/Regex/Regex.h"
#include "System/File/File.h"
#include "System/SysInfo/SysInfo.h"

namespace {

using Vexmoor::System::OSVersion;

// Group 1 is the major number, 2 to 4 the optional numbers after commas, 5 and 6 the service pack;
// text after white space is ignored. Built once, on first use.
const Agent::Util::Regex& EntryForm() {
    static const Agent::Util::Regex form(
        "^(\\d+)(?:,(\\d+))?(?:,(\\d+))?(?:,(\\d+))?(?:-SP(\\d+)(?:,(\\d+))?)?(?:\\s+.*)?$");
    return form;
}

// Clamps at the top only, as the entry form lets through digits without a sign. strtoll itself
// stops at its largest value, so longer digit runs also end as INT32_MAX.
int32_t Number(const std::string& digits) {
    const long long value = std::strtoll(digits.c_str(), nullptr, 10);
    return value > INT32_MAX ? INT32_MAX : int32_t(value);
}

// Goes by the version left in `required` and not by the parse result: a list ending in an
// unreadable entry still counts with its lowest readable one, while a list with none requires
// 99.99.
bool MeetsList(const std::string& list) {
    OSVersion required;
    ParseOSVersionList(list, &required);
    return Vexmoor::System::CompareOSVersion(GetRunningOSVersion(), required) >= 0;
}

// Below one of the system's own trees, given in slash form: the original platform's "/System" and
// Linux's.
bool IsInSystemTree(const std::string& path) {
    static const char* const kTrees[] = {"/System", "/bin",   "/boot",  "/dev",    "/etc",
                                         "/lib",    "/lib32", "/lib64", "/libx32", "/proc",
                                         "/run",    "/sbin",  "/sys",   "/usr",    "/var"};
    auto below = [&path](const std::string& tree) {
        // The character after the tree's name must be a slash: "/lib64/x" is not below "/lib", as
        // a '6' follows, but is below "/lib64". The size test keeps that index in range.
        return path == tree || (path.size() > tree.size() && path.compare(0, tree.size(), tree) == 0 &&
                                path[tree.size()] == '/');
    };
    for (const char* tree : kTrees)
        if (below(tree)) return true;
    return false;
}

InstallerStatus Refused(std::string message) {
    return InstallerStatus::Error(std::move(message), InstallerErrorCode::None());
}

}  // namespace

SystemFigures GetSystemFigures() {
    SystemFigures f;
    f.physicalMemory = Vexmoor::System::GetPhysicalMemory();
    f.cpuFrequency = Vexmoor::System::GetCpuFrequency();
    f.cpuCount = Vexmoor::System::GetCpuCount();
    return f;
}

// Build and service pack keep their defaults, so on 10.5.0 an entry "10,5-SP2" asks for more than
// the system reports and is not met.
OSVersion GetRunningOSVersion() {
    const auto numbers = Vexmoor::Platform::CoreServices::GetSystemVersionNumbers();
    OSVersion version;
    version.major = numbers.major;
    version.minor = numbers.minor;
    version.revision = numbers.bugfix;
    return version;
}

bool ParseOSVersionList(const std::string& list, OSVersion* out) {
    if (!out) return false;
    OSVersion lowest;
    lowest.major = 99;
    lowest.minor = 99;
    const OSVersion running = GetRunningOSVersion();
    bool matched = false;
    // With the running version at 10.6.2, "10,5,8:10,6" first writes 10.5.8. The second entry then
    // writes only 10 and 6, leaving 10.6.8, and returns as major and minor match; 10.6.2 is below
    // that.
    std::vector<std::string> entries;
    InstallerUtil::SplitString(list, ':', entries);
    for (const std::string& entry : entries) {
        std::vector<std::optional<std::string>> groups;
        matched = EntryForm().Search(entry, &groups);
        if (!matched) continue;
        // Group 0 is the whole match, so the six numbers sit at 1 to 6. The resize makes those
        // indexes valid even if fewer groups came back.
        groups.resize(7);
        int32_t* const fields[] = {
            &out->major,           &out->minor, &out->revision, &out->build, &out->servicePackMajor,
            &out->servicePackMinor};
        for (size_t i = 0; i < 6; ++i)
            if (groups[i + 1]) *fields[i] = Number(*groups[i + 1]);
        if (Vexmoor::System::CompareOSVersion(lowest, *out) > 0) lowest = *out;
        if (out->major == running.major && out->minor == running.minor) return true;
    }
    *out = lowest;
    return matched;
}

bool IsSupportedOS() {
    return MeetsList(GetInstallerProductData().Expand("{MacOS_SupportedOS}"));
}

bool IsRecommendedOS() {
    // Without this test a product that names no recommended system would be held to 99.99, the
    // requirement of an empty list.
    if (!GetInstallerProductData().Contains("MacOS_RecommendedOS")) return true;
    return MeetsList(GetInstallerProductData().Expand("{MacOS_RecommendedOS}"));
}

bool IsAdmin() {
    return true;
}

InstallerStatus InstallerCanInstallToPath(const std::string& path) {
    if (path.empty()) return {};
    // The text alone decides for the system folders, before anything on disk is asked.
    const std::string posix = InstallerUtil::ToPosixPath(path);
    // The root itself would take the product's folder for the whole disk. The path is judged as it
    // resolves, not as it is spelt: "/tmp/.." and "/." are the root, "/usr/../x" is not in /usr.
    const auto refusedAs = [](std::string resolved) {
        // Works on its own copy. Nothing but slashes, or nothing at all, counts as the root.
        InstallerUtil::RemoveTrailingSeparators(resolved);
        return resolved.find_first_not_of('/') == std::string::npos || IsInSystemTree(resolved);
    };
    if (InstallerUtil::IsSystemPath(path) ||
        refusedAs(std::filesystem::path(posix).lexically_normal().string()))
        return Refused(InstallerUtil::FormatLocalized("{CannotInstallInSystemDirectory}"));
    // A link must not lead the product into a system tree or onto the root either.
    std::error_code unresolved;
    // The step above only edits text and follows no links. This one resolves the links of the part
    // that exists and appends the rest, so a new folder under a link to "/usr/share" is seen as
    // lying in "/usr".
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(posix, unresolved);
    if (!unresolved && refusedAs(resolved.string()))
        return Refused(InstallerUtil::FormatLocalized("{CannotInstallInSystemDirectory}"));
    // The product's folder usually does not exist yet, so its nearest existing parent stands for
    // the volume it will be on.
    std::string folder = InstallerUtil::FindExistingFolder(posix);
    namespace CS = Vexmoor::Platform::CoreServices;
    CS::VolumeParameters volume;
    CS::VolumeQuery failed = CS::VolumeQuery::kPathReference;
    // A nonzero result is the system's error number, and `failed` tells which query gave it; each
    // query has its own message.
    if (const int error = CS::GetVolumeParameters(folder.c_str(), &volume, &failed)) {
        switch (failed) {
            case CS::VolumeQuery::kPathReference:
                return Refused(InstallerUtil::FormatLocalized(
                    "{Error%dOpening%s} {ContactTechSupport} (InstallerCanInstallToPath/FSPathMakeRef)",
                    error, folder));
            case CS::VolumeQuery::kCatalogInfo:
                return Refused(InstallerUtil::FormatLocalized(
                    "{Error%dOpening%s} {ContactTechSupport} (InstallerCanInstallToPath/FSCatalogGetInfo)",
                    error, folder));
            case CS::VolumeQuery::kVolumeParameters:
                break;
        }
        return Refused(InstallerUtil::FormatLocalized(
            "{Error%dOpening%s} {ContactTechSupport} (InstallerCanInstallToPath/PBHGetVolParmsSync)", error,
            folder));
    }
    // A plain bit test: other attributes of the volume do not matter.
    if (volume.extendedAttributes & CS::kVolumeIsCaseSensitive)
        return Refused(InstallerUtil::FormatLocalized("{CantInstall%sOnCaseSensitiveVolume}",
                                                      GetInstallerProductData().Expand("{ProductName}")));
    return {};
}
