#include "Core/Os/OsSystem.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "Core/Basics/Error/ErrorCodes.h"
#include "Core/Basics/Memory/Mem.h"
#include "Core/Basics/Path/CPath.h"
#include "Core/Basics/Text/CString.h"
#include "Core/Os/OsFile.h"
#include "Platform/Mach/Mach.h"
#include "System/File/File.h"

namespace {

constexpr size_t kCopyBlock = 16384;

bool IsFolderOnDisk(const char* path) {
    struct stat status;
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

bool AnythingAt(const char* path) {
    struct stat status;
    return lstat(path, &status) == 0;
}

mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0) return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8));
    return 022;
}

bool WriteAll(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        const ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        count -= size_t(n);
    }
    return true;
}

// The source's bytes into an open file; false on any read or write error.
bool CopyInto(int sourceFd, int targetFd) {
    char* buffer = static_cast<char*>(MemAlloc(kCopyBlock, 0));
    if (buffer == nullptr) return false;
    bool whole = true;
    for (;;) {
        const ssize_t n = read(sourceFd, buffer, kCopyBlock);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) whole = false;
        if (n <= 0) break;
        if (!WriteAll(targetFd, buffer, size_t(n))) {
            whole = false;
            break;
        }
    }
    MemFree(buffer);
    return whole;
}

std::string g_commandLine;

}  // namespace

uint32_t OsCopyFile(const CPath& sourcePath, const CPath& targetPath, bool overwrite) {
    CPath source(sourcePath.c_str()), target(targetPath.c_str());
    source.Normalize();
    target.Normalize();
    if (Vexmoor::File::Exists(source.c_str()) != 1) return e_errorIdFatal;
    const bool targetExists = AnythingAt(target.c_str());
    if (overwrite && IsFolderOnDisk(target.c_str())) return e_errorIdFatal;
    if (targetExists && !overwrite) return e_errorIdFatal;

    const int sourceFd = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (sourceFd < 0) return e_errorIdFatal;
    // The copy goes to a new file beside the target and takes its place only when it is whole, so
    // a failed or interrupted copy leaves the old target as it was.
    std::string temporary = std::string(target.c_str()) + ".~copy-XXXXXX";
    const int targetFd = mkostemp(temporary.data(), O_CLOEXEC);
    if (targetFd < 0) {
        close(sourceFd);
        return e_errorIdFatal;
    }
    bool whole = fchmod(targetFd, 0666 & ~CurrentUmask()) == 0 && CopyInto(sourceFd, targetFd);
    whole = fsync(targetFd) == 0 && whole;
    whole = close(targetFd) == 0 && whole;
    close(sourceFd);
    if (whole) {
        if (overwrite)
            whole = rename(temporary.c_str(), target.c_str()) == 0;
        else  // a link fails when something came to the target meanwhile: the target is never replaced
            whole = link(temporary.c_str(), target.c_str()) == 0;
    }
    if (!whole || !overwrite) unlink(temporary.c_str());
    return whole ? e_success : e_errorIdFatal;
}

bool OsMakeUniquePath(CPath& path) {
    path.Normalize();
    if (!AnythingAt(path.c_str())) return true;
    for (int n = 0; n < 100; ++n) {
        CPath candidate(path.c_str());
        if (candidate.HasFileName())
            candidate.NumberFileName(n);
        else
            candidate.NumberLastDirectory(n);
        if (!AnythingAt(candidate.c_str())) {
            path.Set(candidate.Text().Range());
            return true;
        }
    }
    return false;
}

bool OsIsDirectory(const CPath& path, uint32_t options) {
    if (options & 1) return Vexmoor::File::IsDirectory(path.c_str());
    return IsFolderOnDisk(path.c_str());
}

void OsGetExecutablePath(CPath& path) {
    char bundle[1024];
    if (!Vexmoor::File::GetAppBundlePath(bundle, sizeof bundle)) return;
    std::string front = bundle;
    if (path.Length() > 0 && !front.empty() && front.back() != '/') front += '/';
    path.Prepend(TextRange::Of(front.c_str()));
}

void OsGetSpecialFolder(uint32_t folderType, CPath& path, int16_t domain, bool create) {
    using Vexmoor::File::StandardFolder;
    path.Clear();
    if (domain != kUserDomain) return;
    StandardFolder folder;
    switch (folderType) {
        case kFolderApplicationSupport:
            folder = StandardFolder::SharedUserData;
            break;
        case kFolderDocuments:
            folder = StandardFolder::Documents;
            break;
        case kFolderDesktop:
            folder = StandardFolder::Desktop;
            break;
        case kFolderPreferences:
            folder = StandardFolder::Preferences;
            break;
        case kFolderLibrary:
            folder = StandardFolder::Library;
            break;
        case kFolderTemporaryItems:
            folder = StandardFolder::TemporaryItems;
            break;
        default:
            return;
    }
    const std::string found = Vexmoor::File::StandardFolderPath(folder);
    if (found.empty()) return;
    CPath candidate((found + "/").c_str());
    if (create && !IsFolderOnDisk(candidate.c_str()) && OsCreateDirectory(candidate, true) != e_success)
        return;
    path.Set(candidate.Text().Range());
}

void OsGetUserDataFolder(CPath& path, uint32_t options) {
    static bool moved = false;
    if (!moved) {
        moved = true;
        CPath documents, data;
        OsGetSpecialFolder(kFolderDocuments, documents, kUserDomain, false);
        OsGetSpecialFolder(kFolderApplicationSupport, data, kUserDomain, false);
        const std::string old = std::string(documents.c_str()) + "Vexmoor";
        const std::string now = std::string(data.c_str()) + "Vexmoor";
        if (documents.Length() > 0 && data.Length() > 0 && IsFolderOnDisk(old.c_str()) &&
            !AnythingAt(now.c_str())) {
            OsCreateDirectory(data, true);
            Vexmoor::File::Move(old.c_str(), now.c_str());  // a failure leaves the old folder in use
        }
    }
    OsGetSpecialFolder(kFolderApplicationSupport, path, kUserDomain, (options & kUserDataCreate) != 0);
    if (path.Length() == 0) return;
    if (options & kUserDataProduct) {
        path.Append(TextRange::Of("Vexmoor/"));
        if ((options & kUserDataCreate) && !IsFolderOnDisk(path.c_str())) OsCreateDirectory(path, false);
    }
}

void OsGetComputerName(CString& text) {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) == 0 && name[0] != '\0') text.Set(name);
}

void OsGetUserName(CString& text) {
    passwd entry;
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_name)
        text.Set(found->pw_name);
}

bool OsIsMemoryReadable(const void* address, size_t size) {
    return Vexmoor::Platform::Mach::CanRead(reinterpret_cast<uintptr_t>(address), size);
}

uint32_t OsGetMemoryStats(OsMemoryStats* stats) {
    *stats = {};
    std::ifstream meminfo("/proc/meminfo");
    if (!meminfo) return e_errorIdFatal + uint32_t(errno & 0xFFFF);
    uint64_t total = 0, free = 0, inactive = 0, swapTotal = 0, swapFree = 0;
    for (std::string line; std::getline(meminfo, line);) {
        const auto field = [&line](const char* name, uint64_t* value) {
            const size_t length = std::strlen(name);
            if (line.compare(0, length, name) == 0)
                *value = std::strtoull(line.c_str() + length, nullptr, 10) * 1024;
        };
        field("MemTotal:", &total);
        field("MemFree:", &free);
        field("Inactive:", &inactive);
        field("SwapTotal:", &swapTotal);
        field("SwapFree:", &swapFree);
    }
    constexpr uint64_t kAddressSpace = 4ull << 30;
    uint64_t virtualSize = 0;
    std::ifstream statm("/proc/self/statm");
    const bool sized = bool(statm >> virtualSize);
    virtualSize *= uint64_t(sysconf(_SC_PAGESIZE));
    const uint64_t available = free + inactive;
    stats->totalPhysical = total;
    stats->totalPhysicalAndSwap = total + swapTotal;
    stats->totalAddressSpace = kAddressSpace;
    stats->availablePhysical = available;
    stats->availablePhysicalAndSwap = available + swapFree;
    // A 64-bit process is often larger than 4 GiB: no space left, rather than a wrapped figure.
    stats->availableAddressSpace = !sized                        ? kAddressSpace
                                   : virtualSize < kAddressSpace ? kAddressSpace - virtualSize
                                                                 : 0;
    stats->availableExtendedAddressSpace = 0;
    stats->memoryLoad = total > 0 && available <= total ? uint32_t((total - available) * 100 / total) : 0;
    return e_success;
}

uint32_t OsGetMemoryInfo(void* record) {
    std::memset(record, 0, 52);
    return e_errorIdUnimplemented;
}

uint32_t OsGetCurrentThread() {
    return Vexmoor::Platform::Mach::CurrentThread();
}

void OsGetCommandLine(CString& text, bool argumentsOnly) {
    const char* line = g_commandLine.c_str();
    const char* end = line + g_commandLine.size();
    if (argumentsOnly) {
        bool quoted = false;
        const char* p = line;
        for (; p < end; ++p) {
            if (*p == '"') quoted = !quoted;
            if (*p == ' ' && !quoted) break;
        }
        line = p < end ? p + 1 : end;
    }
    text.Set(TextRange{line, end});
}

void OsSetCommandLineText(const char* text) {
    g_commandLine = text ? text : "";
}

void OsExitProcess(uint32_t code) {
    std::_Exit(code != 0 ? 1 : 0);
}
