#include "Agent/AgentInstaller/Source/Base/InstallerFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Agent/AgentInstaller/Source/Base/InstallerElevation.h"
#include "Agent/AgentInstaller/Source/Base/InstallerHost.h"
#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Packages/Pakvane/FileObject.h"
#include "Packages/Pakvane/PakvaneSettings.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "Platform/CoreServices/FileAttributes.h"
#include "System/File/File.h"

using InstallerUtil::FormatLocalized;
using namespace Vexmoor::Pakvane;
namespace CoreServices = Vexmoor::Platform::CoreServices;

namespace {

constexpr uint32_t kOpenReadWrite = 13;  // the name as a disk path, for writing, never from an archive
constexpr uint32_t kOpenRead = 9;        // the same for reading
constexpr uint32_t kCreateOnDisk = 0x2;
constexpr uint32_t kCreateReplace = 0x1;  // without it a file already there makes the creation fail
constexpr uint64_t k4GiB = 0x100000000ull;

// The failure's message with the system's cause after it, also written to the installer's log,
// where it stays when the message is reduced to its code on the way to the client.
std::string WithCause(const std::string& message, int error) {
    if (error == 0) return message;
    const std::string text = message + " [" + InstallerFile::DescribeSystemError(error) + "]";
    InstallerDebugLog("InstallerFile: %s\n", text.c_str());
    return text;
}

InstallerStatus NotOpen(const char* step) {
    return InstallerStatus::Error(FormatLocalized("{CouldntOpenFile} {ContactTechSupport} (%s)", step),
                                  {kCodeFileFailure, {}});
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The process's file-creation mask, read without setting it (umask() would change it for every
// thread for a moment); 022 when the kernel does not say.
mode_t CurrentCreationMask() {
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr) return 022;
    mode_t mask = 022;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        unsigned value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
            mask = mode_t(value & 0777);
            break;
        }
    }
    std::fclose(status);
    return mask;
}

}  // namespace

uint32_t InstallerFile::InstalledModes() {
    return 0777 & ~CurrentCreationMask();
}

void InstallerFile::GrantInstalledModes(const std::string& posixPath) {
    ::chmod(posixPath.c_str(), mode_t(InstalledModes()));
}

InstallerFile::~InstallerFile() {
    Close();
}

InstallerStatus InstallerFile::Create(const std::string& path) {
    // A file still open here would otherwise leak its handle.
    Close();
    const std::string p = InstallerUtil::ToPosixPath(path);
    const std::string folder = FolderOf(p);
    if (!folder.empty() && !Vexmoor::File::IsDirectory(folder.c_str()))
        Vexmoor::File::CreateDirectory(folder.c_str(), true, false);

    SFileHandle handle = nullptr;
    int error = 0;
    auto create = [&] {
        errno = 0;
        const bool created = SFileCreateFile(0, p.c_str(), 0, kCreateOnDisk | kCreateReplace, &handle);
        error = created ? 0 : errno;
        return created;
    };
    // Rights are what the elevated Agent can fix; a read-only or full volume it cannot.
    const auto mayElevate = [&] { return error != EROFS && !IsDiskFullError(error); };
    // Answers of the elevated Agent; returns true with `result` set when the install must stop.
    auto elevate = [&](const char* command, const std::string& target, const char* disabledText,
                       InstallerStatus* result) {
        switch (RunElevatedCommand(command, target)) {
            case ElevationResult::Declined:
                GetInstallerHost().RequestHalt();
                GetInstallerMessages().SetErrorMessage(2160, "");
                *result = InstallerStatus::Halt("Elevation canceled");
                return true;
            case ElevationResult::Disabled:
                GetInstallerHost().RequestHalt();
                GetInstallerMessages().SetErrorMessage(2601, "");
                *result = InstallerStatus(kSeverityError, disabledText);
                return true;
            case ElevationResult::Done:
                create();
                return false;
            default:
                return false;
        }
    };

    InstallerStatus stop;
    if (!create() && mayElevate() && Vexmoor::File::Exists(p.c_str()) != 0) {
        if (elevate("fix_file_permissions", p, "SecondLogon disabled", &stop)) return stop;
    }
    if (!handle && mayElevate() && !folder.empty() && Vexmoor::File::IsDirectory(folder.c_str())) {
        if (elevate("fix_folder_permissions", folder, "SecondLogon Disabled", &stop)) return stop;
    }
    if (!handle)
        return InstallerStatus::Error(
            WithCause(
                FormatLocalized("{CouldntCreateFile%s} {ContactTechSupport} (InstallerFile::Create)", p),
                error),
            {kCodeFileFailure, {}});
    GrantInstalledModes(p);
    handle_ = handle;
    path_ = p;
    return {};
}

InstallerStatus InstallerFile::OpenAs(const std::string& path, const char* step) {
    const std::string p = InstallerUtil::ToPosixPath(path);
    if (IsOpen())
        return InstallerStatus::Error(
            FormatLocalized("{File%sAlreadyOpenedAs%s} {ContactTechSupport} (%s)", p, path_, step));
    auto failed = [&] {
        return InstallerStatus::Error(
            FormatLocalized("{CouldntOpenFile%s} {ContactTechSupport} (InstallerFile::Open)", p),
            {kCodeFileFailure, {}});
    };
    SFileHandle handle = nullptr;
    std::string file;
    if (CoreServices::IsResourceForkPath(p, &file)) {
        // The fork lives in an attribute of its file: the handle works on a copy in memory, and
        // every change is put back into the file at once.
        auto bytes = std::make_unique<ByteArray>();
        if (!Vexmoor::File::IsFile(file.c_str()) ||
            CoreServices::ReadResourceFork(file.c_str(), &bytes->bytes) != 0 ||
            !SFileOpenMemoryFile(&handle, bytes.get()))
            return failed();
        fork_ = std::move(bytes);
        forkOf_ = file;
    } else if (!SFileOpenFile(0, p.c_str(), kOpenReadWrite, &handle) &&
               !SFileOpenFile(0, p.c_str(), kOpenRead, &handle)) {
        return failed();
    }
    handle_ = handle;
    path_ = p;
    return {};
}

InstallerStatus InstallerFile::Open(const std::string& path) {
    return OpenAs(path, "InstallerFile::Open");
}

InstallerStatus InstallerFile::OpenRF(const std::string& path) {
    if (IsOpen())
        return InstallerStatus::Error(
            FormatLocalized("{File%sAlreadyOpenedAs%s} {ContactTechSupport} (InstallerFile::OpenRF)",
                            InstallerUtil::ToPosixPath(path), path_));
    return OpenAs(path + CoreServices::kResourceForkSuffix, "InstallerFile::OpenRF");
}

bool InstallerFile::StoreFork() {
    if (forkOf_.empty()) return true;
    const std::vector<uint8_t>& bytes = fork_->bytes;
    const int error = CoreServices::WriteResourceFork(forkOf_.c_str(), bytes.data(), bytes.size());
    if (error) errno = error;
    return error == 0;
}

InstallerStatus InstallerFile::Read(uint32_t count, void* buffer) {
    if (!IsOpen()) return NotOpen("InstallerFile::Read");
    uint32_t got = 0;
    if (!SFileReadFile(handle_, buffer, count, &got) || got != count)
        return InstallerStatus::Error(
            FormatLocalized("{MediaError%dReading%sonDisk%s} {ContactTechSupport} (InstallerFile::Read)",
                            Vexmoor::File::GetLastError(), path_, InstallerUtil::GetPathVolume(path_)),
            {kCodeReadFailure, path_});
    return {};
}

InstallerStatus InstallerFile::Overwrite(uint32_t count, const void* bytes) {
    if (!IsOpen()) return NotOpen("InstallerFile::Overwrite");
    errno = 0;
    if ((count && !SFileWriteFile(handle_, bytes, count)) || (count && !StoreFork())) {
        const int error = errno;
        return InstallerStatus::Error(
            WithCause(
                FormatLocalized("{ErrorWriting%s} {ContactTechSupport} (InstallerFile::Overwrite)", path_),
                error),
            {kCodeWriteFailure, {}});
    }
    return {};
}

void InstallerFile::Reserve(uint32_t size) {
    // A resource fork is written through a copy in memory; only a plain file on disk has blocks.
    if (!IsOpen() || fork_ || size == 0 || !handle_ || !handle_->object) return;
    const Vexmoor::File::Handle* disk = handle_->object->disk;
    if (!disk || disk->descriptor < 0 || Vexmoor::File::IsClaimedHandle(disk)) return;
    // Blocks placed in one request cost the writer a fifth less than blocks the file system places
    // page by page as a large write goes; the length is kept, so a write that fails leaves the
    // file's length as it would be without (and a discard's truncation frees the blocks).
    (void)::fallocate(disk->descriptor, FALLOC_FL_KEEP_SIZE, 0, off_t(size));
}

InstallerStatus InstallerFile::GetFileSize(uint32_t* size) {
    if (!IsOpen()) return NotOpen("InstallerFile::GetFileSize");
    const int64_t full = SFileGetFileSize(handle_);
    if (full < 0)
        return InstallerStatus::Error(
            FormatLocalized("{Error%dGettingSizeOf%s} {ContactTechSupport} (InstallerFile::GetFileSize)",
                            SFileGetLastError(), path_),
            {kCodeFileFailure, {}});
    if (uint64_t(full) >= k4GiB) {
        if (size) *size = 4294967295u;
        return InstallerStatus::Warning(
            FormatLocalized("{File%sIsOver4GB} {ContactTechSupport} (InstallerFile::GetFileSize)", path_));
    }
    if (size) *size = uint32_t(full);
    return {};
}

InstallerStatus InstallerFile::Resize(uint32_t size) {
    if (!IsOpen()) return NotOpen("InstallerFile::Resize");
    auto message = [&] {
        return FormatLocalized("{Error%dCreating%sWith%dBytes} {ContactTechSupport} (InstallerFile::Resize)",
                               Vexmoor::File::GetLastError(), path_, size);
    };
    // Linux files grow sparse, so a length past the free space would only fail
    // at a later write; the length is refused now, as a reserving volume would.
    const int64_t current = SFileGetFileSize(handle_);
    const uint64_t free = Vexmoor::File::GetFreeSpace(FilePath().c_str());
    const bool fits =
        current >= 0 && (uint64_t(size) <= uint64_t(current) || uint64_t(size) - uint64_t(current) <= free);
    errno = 0;
    if (!fits || !SFileSetFileSize(handle_, size) || !StoreFork()) {
        const int error = fits ? errno : 0;
        // Only room that is missing is a full disk; a volume turned read-only has room it refuses.
        if (fits && error != 0 && !IsDiskFullError(error))
            return InstallerStatus::Error(WithCause(message(), error), {kCodeWriteFailure, {}});
        const int64_t missing = int64_t(size) - int64_t(free);
        return InstallerStatus::Error(
            WithCause(message(), error),
            {kCodeDiskFull, InstallerUtil::FormatString("%lld", (long long)(missing > 0 ? missing : 0))});
    }
    if (uint64_t(SFileGetFileSize(handle_)) >= k4GiB)
        return InstallerStatus::Error(message(), {kCodeFileFailure, {}});
    return {};
}

InstallerStatus InstallerFile::Close() {
    InstallerStatus result;
    if (IsOpen() && handle_ && !SFileCloseFile(handle_))
        result.MergeIfWorse(InstallerStatus::Error(
            FormatLocalized("{Error%dClosing%s} {ContactTechSupport} (InstallerFile::Close)",
                            Vexmoor::File::GetLastError(), path_)));
    handle_ = nullptr;
    path_.clear();
    forkOf_.clear();
    fork_.reset();
    return result;
}

namespace {

void PutBig(uint8_t* at, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i, value >>= 8) at[i] = uint8_t(value);
}

// Reads the Finder information of `path`, lets `change` edit it and writes it back. Errors name
// `step`; a volume that cannot keep the information fails the write with 104.
template <class Change>
InstallerStatus ChangeFinderInfo(const std::string& path, const char* step, Change change) {
    auto fail = [&](const char* key, const char* suffix, int error, int32_t code) {
        const std::string templateText = std::string(key) + " {ContactTechSupport} (" + step + suffix + ")";
        return InstallerStatus::Error(FormatLocalized(templateText.c_str(), error, path), {code, {}});
    };
    struct stat info;
    if (path.size() >= 1024 || ::stat(path.c_str(), &info) != 0)
        return fail("{Error%dReading%s}", "/FSPathMakeRef", errno, kCodeFileFailure);
    uint8_t finder[CoreServices::kFinderInfoSize] = {};
    if (const int error = CoreServices::ReadFinderInfo(path.c_str(), finder))
        return fail("{Error%dReading%s}", "", error, kCodeFileFailure);
    change(finder);
    if (const int error = CoreServices::WriteFinderInfo(path.c_str(), finder))
        return fail("{Error%dWriting%s}", "", error, kCodeWriteFailure);
    return {};
}

}  // namespace

InstallerStatus InstallerFile::SetFinderFlags(uint16_t flags) {
    if (!IsOpen()) return NotOpen("InstallerFile::SetFinderFlags");
    return ChangeFinderInfo(FilePath(), "InstallerFile::SetFinderFlags",
                            [&](uint8_t* finder) { PutBig(finder + 8, flags, 2); });
}

InstallerStatus InstallerFile::SetTypeAndCreator(uint32_t type, uint32_t creator) {
    if (!IsOpen()) {
        InstallerStatus s = NotOpen("InstallerFile::SetTypeAndCreator");
        return InstallerStatus::Error(s.Message(), {kCodeWriteFailure, {}});
    }
    return ChangeFinderInfo(FilePath(), "InstallerFile::SetTypeAndCreator", [&](uint8_t* finder) {
        PutBig(finder, type, 4);
        PutBig(finder + 4, creator, 4);
    });
}

void InstallerFile::Abandon() {
    if (!IsOpen() || !handle_) return;
    DiscardFileWrites(handle_);
    SFileCloseFile(handle_);
    handle_ = nullptr;
}

InstallerStatus InstallerFile::ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
    InstallerFile file;
    InstallerStatus result = file.Open(path);
    if (result.IsFailure()) return result;
    uint32_t size = 0;
    result.MergeIfWorse(file.GetFileSize(&size));
    // A file of 4 GiB or more cannot be held whole: its warning stops the read as an error.
    if (result.Severity() == kSeverityWarning) result.SetSeverity(kSeverityError);
    if (result.IsFailure()) return result;
    bytes.resize(size);
    result.MergeIfWorse(file.Read(size, bytes.data()));
    if (result.IsFailure()) bytes.clear();
    return result;
}

std::string InstallerFile::DisplayPath(const std::string& text) {
    return text.empty() ? "<unknown>" : text;
}

bool InstallerFile::IsDiskFullError(int error) {
    return error == ENOSPC || error == EDQUOT;
}

std::string InstallerFile::DescribeSystemError(int error) {
    if (error == 0) return {};
    const char* words = nullptr;
    switch (error) {
        case EROFS:
            words = "the volume is read-only";
            break;
        case ENOSPC:
            words = "the volume is full (no space or no file entries left)";
            break;
        case EDQUOT:
            words = "the disk quota is full";
            break;
        default:
            break;
    }
    char buffer[256];
    const char* system = strerror_r(error, buffer, sizeof buffer);
    return InstallerUtil::FormatString("%s (errno %d: %s)", words != nullptr ? words : system, error, system);
}
