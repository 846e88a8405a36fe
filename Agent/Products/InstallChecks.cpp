// The checks of the installation form: the game folder, the languages, the installer data, the
// licence agreement and the machine against the product's minimum specification. Each stores
// its code in the form (0 passed) and logs a failure; none stops the others.
#include <strings.h>

#include <cinttypes>
#include <cstdio>

#include "Agent/Download/TrackerReporter.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Products/GameResource.h"
#include "Agent/Products/InstallPlatform.h"
#include "Agent/Products/InstallerHandshaking.h"
#include "Agent/Products/ProductFolder.h"
#include "Agent/System/SystemHelpers.h"
#include "Agent/Util/Regex.h"
#include "System/File/File.h"

namespace Agent {

namespace {

// One code can stand for several refusals: kInvalidPath covers a relative path, a removable
// medium, a bad file name, another product's folder and a bad tome path, so the log lines carry
// detail that the code alone does not.
constexpr int32_t kNoEula = 701;
constexpr int32_t kNoTome = 702;
constexpr int32_t kNoGameDir = 703;
constexpr int32_t kBadLocale = 704;
constexpr int32_t kInvalidPath = 800;
constexpr int32_t kNoSpace = 801;
constexpr int32_t kMissingOnRemovable = 802;
constexpr int32_t kSystemFolder = 804;
constexpr int32_t kNoPermission = 806;
constexpr int32_t kMissingPath = 807;
constexpr int32_t kLongPath = 808;
constexpr int32_t kOldSystem = 2511;
constexpr int32_t kLowMemory = 2512;
constexpr int32_t kSlowCpu = 2513;

// Counted in bytes and compared with >=, so the longest path that passes has 1023.
constexpr size_t kLongPathLength = 1024;

// The folder whose access and free space stand for the path: the path itself when it is a
// folder, else its nearest existing ancestor, "/" when none exists; with a trailing separator.
std::string ProbeFolder(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Each round cuts the last component. For "/Games/New/" where only "/Games" exists, the
    // trailing slash is gone already, "/Games/New" is no folder, and the result is "/Games/".
    while (!path.empty()) {
        if (Vexmoor::File::IsDirectory(path.c_str())) return path == "/" ? path : path + "/";
        const size_t slash = path.find_last_of('/');
        // A relative path runs out of separators here and falls back to "/".
        if (slash == std::string::npos) break;
        path.erase(slash);
        // Cutting "/New" at its only slash leaves an empty string, which stands for the root.
        if (path.empty()) return "/";
    }
    return "/";
}

// An empty list matches nothing, so any locale that was chosen then fails.
bool ContainsIgnoringCase(const std::vector<std::string>& list, const std::string& code) {
    for (const std::string& entry : list)
        if (strcasecmp(entry.c_str(), code.c_str()) == 0) return true;
    return false;
}

}  // namespace

// The path tests form a chain in which the first refusal sets the code. The test for another
// product follows only for a path still acceptable, the length test runs in either case, and
// permissions and free space are looked at last, on a path that passed everything before.
bool InstallerHandshaking::CheckGameDirectory() {
    const std::string& path = gameDir_;
    if (path.empty()) {
        gameDirError_ = kNoGameDir;
        return false;
    }
    const InstallPlatform platform = GetInstallPlatform();
    int32_t code = 0;
    bool acceptable = true;
    // The path tests run whether or not the form gave a size: a folder that fails them must never
    // reach the installer.
    if (IsUnderSystemFolder(path.c_str())) {
        code = kSystemFolder;
        LogOut(kAgentErrorsLog, "InstallerHandshaking - System folder selected (%s).\n", path.c_str());
        acceptable = false;
    } else if (!Vexmoor::File::IsAbsolutePath(path.c_str()) || platform.isOnRemovableMedia(path) ||
               !Util::IsValidFileName(path.c_str())) {
        code = kInvalidPath;
        LogOut(kAgentErrorsLog, "InstallerHandshaking - Invalid folder selected (%s).\n", path.c_str());
        acceptable = false;
    } else if (const std::string refusal = CheckProductFolder(path); !refusal.empty()) {
        // A folder that may not hold a product ("/", the home folder or above it, a system tree).
        code = kSystemFolder;
        LogOut(kAgentErrorsLog, "InstallerHandshaking - System folder selected (%s).\n", path.c_str());
        acceptable = false;
    }
    if (acceptable && FindOtherProductAtInstallDir(path, uid_)) {
        code = kInvalidPath;
        LogOut(kAgentErrorsLog, "InstallerHandshaking - Existing game folder selected (%s).\n", path.c_str());
        acceptable = false;
    }
    // Runs for a refused path as well, and its code wins: an overlong path under a system folder
    // ends with kLongPath, not kSystemFolder, though both are logged.
    if (path.size() >= kLongPathLength) {
        LogOut(kAgentErrorsLog, "InstallerHandshaking - Long folder selected(%s).\n", path.c_str());
        gameDirError_ = kLongPath;
        return false;
    }
    if (!acceptable) {
        gameDirError_ = code;
        return false;
    }
    // The game folder may not exist yet, so access and space are asked of the nearest folder that
    // does.
    const std::string probe = ProbeFolder(path);
    if (!Vexmoor::File::CheckAccess(probe.c_str(), 7)) {
        // Only a warning: code stays 0, so missing permissions alone do not fail the check.
        gameDirWarning_ = kNoPermission;
        LogOut(kAgentLog, "InstallerHandshaking - Do not have permissions (%s).\n", path.c_str());
    }
    // The test for a positive size comes first because a negative one would turn into a huge
    // number in the unsigned cast. Free space equal to the requirement is enough.
    if (requiredSpace_ > 0 && platform.freeSpace(probe) < uint64_t(requiredSpace_)) {
        LogOut(kAgentErrorsLog, "InstallerHandshaking - Not enough disk space (%s).\n", path.c_str());
        code = kNoSpace;
    }
    // Stores 0 as well, which clears an error left by an earlier run.
    gameDirError_ = code;
    return code == 0;
}

// Both choices are looked up in the same list and share one code. A choice left empty passes.
bool InstallerHandshaking::CheckLocales() {
    localeError_ = 0;
    if (!selectedLocale_.empty() && !ContainsIgnoringCase(defaultLocales_, selectedLocale_))
        localeError_ = kBadLocale;
    if (!selectedAssetLocale_.empty() && !ContainsIgnoringCase(defaultLocales_, selectedAssetLocale_))
        localeError_ = kBadLocale;
    return localeError_ == 0;
}

// Returns 0 or the code of the first test that fails. With expectedKind 1 the path must exist;
// with any other kind that test is skipped and the access test decides.
int32_t InstallerHandshaking::TestTomePath(const std::string& path, int32_t expectedKind) {
    const bool removable = GetInstallPlatform().isOnRemovableMedia(path);
    if (!Util::IsValidFileName(path.c_str())) {
        LogOut(kAgentErrorsLog, "IsTomePathComplete in InstallerHandshaking - Invalid path selected (%s).\n",
               path.c_str());
        return kInvalidPath;
    }
    if (expectedKind == 1 && Vexmoor::File::Exists(path.c_str()) == 0) {
        if (removable) {
            LogOut(kAgentErrorsLog,
                   "IsTomePathComplete in InstallerHandshaking - Missing path on removable media selected "
                   "(%s).\n",
                   path.c_str());
            return kMissingOnRemovable;
        }
        LogOut(kAgentErrorsLog, "IsTomePathComplete in InstallerHandshaking - Missing path selected (%s).\n",
               path.c_str());
        return kMissingPath;
    }
    if (Vexmoor::File::CheckAccess(path.c_str(), 1)) return 0;
    LogOut(kAgentErrorsLog, "IsTomePathComplete in InstallerHandshaking - Do not have permissions (%s).\n",
           path.c_str());
    return kNoPermission;
}

// The folder comes before the file and the file before the torrent, and only the first one given
// is tested: a bad folder fails even when a good file is named too. A torrent merely has to be
// non-empty.
bool InstallerHandshaking::IsTomePathComplete() {
    if (!tomeDir_.empty())
        tomeError_ = TestTomePath(tomeDir_, 2);
    else if (!tomePath_.empty())
        tomeError_ = TestTomePath(tomePath_, 1);
    else
        tomeError_ = tomeTorrent_.empty() ? kNoTome : 0;
    return tomeError_ == 0;
}

bool InstallerHandshaking::CheckEula() {
    eulaError_ = eulaAccepted_ ? 0 : kNoEula;
    return eulaAccepted_;
}

// The three requirements are tested independently and each failure is reported, but one code is
// kept and the last failure wins: too little memory and a slow processor report both and store
// kSlowCpu. The measured values are written only for a requirement that failed.
bool InstallerHandshaking::CheckMinimumSpecification() {
    const InstallPlatform platform = GetInstallPlatform();
    int32_t code = 0;

    Vexmoor::System::OSVersion required;
    // All four numbers must be read. "10.8" yields two, so such a requirement is skipped rather
    // than refused.
    if (!requiredSystemVersion_.empty() &&
        std::sscanf(requiredSystemVersion_.c_str(), "%d.%d.%d.%d", &required.major, &required.minor,
                    &required.revision, &required.build) == 4) {
        int major = 0, minor = 0;
        // Both numbers are needed here too; otherwise the service pack fields of required keep
        // their initial values.
        if (!requiredServicePack_.empty() &&
            std::sscanf(requiredServicePack_.c_str(), "%d.%d", &major, &minor) == 2) {
            required.servicePackMajor = major;
            required.servicePackMinor = minor;
        }
        const Vexmoor::System::OSVersion running = platform.osVersion();
        if (Vexmoor::System::CompareOSVersion(running, required) < 0) {
            systemVersion_ = Vexmoor::System::FormatOSVersion(running).substr(0, 29);
            TrackerReporter::ReportStage(3, kOldSystem);
            // Holds three of the numbers compared; the build and the service pack do not show in
            // this log text.
            char wanted[64];
            std::snprintf(wanted, sizeof wanted, "Mac OS X %d.%d.%d", required.major, required.minor,
                          required.revision);
            LogOut(kAgentErrorsLog, "InstallerHandshaking - Minimum specfication error for OS (%s vs. %s).\n",
                   systemVersion_.c_str(), wanted);
            code = kOldSystem;
        }
    }

    if (requiredRam_ != 0) {
        // Bytes to whole mebibytes, rounded down: 8589934592 gives 8192, while one byte less gives
        // 8191 and fails a requirement of 8192.
        const uint64_t installed = platform.physicalMemory() >> 20;
        if (installed < requiredRam_) {
            ram_ = installed;
            TrackerReporter::ReportStage(3, kLowMemory);
            LogOut(kAgentErrorsLog,
                   "InstallerHandshaking - Minimum specfication error for memory (%u vs. %u).\n",
                   unsigned(installed), unsigned(requiredRam_));
            code = kLowMemory;
        }
    }

    const uint32_t processors = platform.cpuCount();
    // An unknown frequency (0: many Linux machines do not tell) is no reason to refuse.
    const uint64_t frequency = platform.cpuFrequency();
    // The list is indexed by the processor count itself: with three entries, two processors use
    // the last one, and three or more are past the end and have no speed requirement. The bound
    // also protects the access below.
    if (processors < requiredCpuSpeeds_.size() && frequency != 0) {
        // Adds 20 MHz of tolerance before converting to MHz: 2390000000 becomes 2410 and meets a
        // requirement of 2400. The stored and logged speed includes that allowance.
        const uint64_t speed = (frequency + 20000000) / 1000000;
        const uint64_t needed = requiredCpuSpeeds_[processors];
        if (speed < needed) {
            numCores_ = int32_t(processors);
            cpuSpeed_ = speed;
            TrackerReporter::ReportStage(3, kSlowCpu);
            LogOut(kAgentErrorsLog,
                   "InstallerHandshaking - Minimum specfication error for CPU.\n (%lld vs. %lld)",
                   (long long)speed, (long long)needed);
            code = kSlowCpu;
        }
    }

    systemError_ = code;
    return code == 0;
}

// Turns the separate results into ready_. Success alone is not enough: the form must be finalized
// too.
void InstallerHandshaking::Validate() {
    // A preinstalled product skips every check, so the error fields keep whatever they held.
    if (preinstalled_) {
        ready_ = true;
        return;
    }
    bool passed = CheckGameDirectory();
    // The call stands left of && on purpose: with passed first, one failure would short-circuit
    // the later checks and their codes would not be refreshed.
    passed = CheckLocales() && passed;
    passed = IsTomePathComplete() && passed;
    passed = CheckEula() && passed;
    passed = CheckMinimumSpecification() && passed;
    if (passed) {
        ready_ = finalized_;
    } else {
        // A failure also withdraws the finalized state, so a later run that passes does not become
        // ready until finalized_ is set again.
        finalized_ = false;
        ready_ = false;
    }
}

}  // namespace Agent
