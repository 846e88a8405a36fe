#include "Bootstrapper/SetupWork/SetupArchive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "Bootstrapper/Setup/BootstrapperExceptions.h"
#include "Bootstrapper/Setup/CrashReporterSetup.h"
#include "Bootstrapper/Setup/Locator.h"
#include "Bootstrapper/Setup/SetupLogWriter.h"
#include "Bootstrapper/Setup/UserFolders.h"
#include "Bootstrapper/SetupWork/UiController.h"
#include "Bootstrapper/SetupWork/Versioner.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileAuthenticate.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "Packages/Streaming/Locality.h"
#include "Packages/Streaming/RequestQueue.h"
#include "Packages/Streaming/StreamingLayer.h"
#include "Shared/AppFinder/VersionScanner.h"
#include "Shared/ArchiveKey/ArchiveKey.h"
#include "Shared/Numeric/Numeric.h"
#include "System/File/File.h"
#include "System/Hash/MD5.h"

namespace Bootstrapper {

namespace fs = std::filesystem;
namespace Pakvane = Vexmoor::Pakvane;

namespace {

constexpr uint32_t kReadOnlyOpen = Pakvane::SFILE_OPEN_LOAD_TABLES | Pakvane::SFILE_OPEN_HEADER_AT_START;
constexpr uint32_t kNestedOpen = Pakvane::SFILE_OPEN_LOAD_TABLES;
constexpr uint32_t kEnumerateAll =
    Pakvane::SFILE_ENUM_RECURSIVE | Pakvane::SFILE_ENUM_FILES | Pakvane::SFILE_ENUM_DIRECTORIES;
constexpr size_t kMaxPath = 2047;
constexpr const char* kEnumerationError = "Error while enumerating archive.";

FreeSpaceFunction g_freeSpace = nullptr;
ExtractionHook g_hook = nullptr;

void Hook(const char* point) {
    if (g_hook != nullptr) g_hook(point);
}

uint64_t FreeSpace(const char* path) {
    return g_freeSpace != nullptr ? g_freeSpace(path) : Vexmoor::File::GetFreeSpace(path);
}

bool HasExtension(const std::string& name, const char* extension) {
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && name.compare(dot, std::string::npos, extension) == 0;
}

std::string WithoutExtension(const std::string& name) {
    return name.substr(0, name.rfind('.'));
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The archive names a section's entries with '\'; the disk wants '/'.
std::string DiskName(const char* archiveName) {
    std::string name = archiveName;
    for (char& c : name)
        if (c == '\\') c = '/';
    return name;
}

// False for a name that is absolute, empty or steps out with "..".
bool IsContainedName(const std::string& name) {
    if (name.empty() || name[0] == '/') return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part == ".." || part == ".") return false;
        start = end + 1;
    }
    return true;
}

bool CreateFolders(const std::string& path) {
    if (ActsForAnotherUser() && IsInUserHome(path)) {
        // That user's folders: made from the home down, never through a link of theirs.
        const int held = OpenUserFolder(path, true, nullptr);
        if (held >= 0) ::close(held);
        return held >= 0;
    }
    std::error_code ec;
    fs::create_directories(path, ec);
    return IsDirectory(path);
}

bool WriteWhole(int fd, const void* data, size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, at, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        at += written;
        size -= size_t(written);
    }
    return true;
}

// Closes an enumerator however the loop ends.
struct EnumeratorHold {
    Pakvane::Enumerator* enumerator = nullptr;
    ~EnumeratorHold() {
        if (enumerator != nullptr) Pakvane::SFileCloseArchiveEnumerator(enumerator);
    }
};

}  // namespace

void SetExtractionHook(ExtractionHook hook) {
    g_hook = hook;
}

void SetFreeSpaceFunction(FreeSpaceFunction function) {
    g_freeSpace = function;
}

int64_t GetInstalledBuild(const std::string& applicationPath, SetupLogWriter* log) {
    if (!Exists(applicationPath)) return -1;
    Agent::VersionScanner scanner;
    scanner.Scan(applicationPath.c_str());
    if (log != nullptr)
        for (const std::string& skipped : scanner.Skipped())
            log->Printf("Skipping %s: its build number does not fit 64 bits.", skipped.c_str());
    return scanner.HasVersion() ? scanner.GetVersion() : 0;
}

// ---- Folders through held descriptors ----

namespace {

// A descriptor closed with its holder.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

constexpr int kFolderOpen = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The direct entries of a held folder, names only.
std::vector<std::string> ListAt(int folder) {
    std::vector<std::string> names;
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return names;
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
        ::close(listing);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

bool ExistsAt(int folder, const std::string& name) {
    struct stat st {};
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Removes the entry of the held folder, a folder with everything in it; a link is removed, never
// followed.
void RemoveAt(int folder, const std::string& name) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlinkat(folder, name.c_str(), 0);
        return;
    }
    {
        const Fd inner(::openat(folder, name.c_str(), kFolderOpen));
        if (!inner) return;
        for (const std::string& entry : ListAt(inner.get())) RemoveAt(inner.get(), entry);
    }
    ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
}

void RemoveWithExtensionAt(int folder, const char* extension) {
    for (const std::string& name : ListAt(folder))
        if (HasExtension(name, extension)) RemoveAt(folder, name);
}

// The folder `relative` ('/'-separated) below the held one, each component opened without
// following a link; missing ones are made when asked. Invalid when a component is a link, no
// folder, or cannot be made.
Fd OpenBelow(int folder, const std::string& relative, bool create) {
    Fd current(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    size_t start = 0;
    while (current && start < relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        const std::string part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        int next = ::openat(current.get(), part.c_str(), kFolderOpen);
        if (next < 0 && errno == ENOENT && create) {
            if (::mkdirat(current.get(), part.c_str(), 0755) != 0 && errno != EEXIST) return Fd();
            next = ::openat(current.get(), part.c_str(), kFolderOpen);
        }
        current = Fd(next);
    }
    return current;
}

// The MD5 of an open file; sixteen zero bytes when it cannot be read.
void DigestFd(int fd, uint8_t digest[16]) {
    std::memset(digest, 0, 16);
    MD5Context context;
    MD5Init(&context);
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return;
        if (got == 0) break;
        MD5Update(&context, buffer.data(), size_t(got));
    }
    MD5Final(digest, &context);
}

std::string ParentOf(const std::string& relative) {
    const size_t slash = relative.rfind('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

std::string LeafOf(const std::string& relative) {
    const size_t slash = relative.rfind('/');
    return slash == std::string::npos ? relative : relative.substr(slash + 1);
}

// A run as root (the elevated copy) works for a user below folders that user can change: no link
// there may lead it elsewhere, the folder itself and every one between it and the service folder
// included; the service folder itself, when it lies in that user's home, is reached from the home
// down in the same way. A run as the user follows the user's own links to the folder, as any of
// the user's programs would, and none below it.
Fd OpenWorkFolder(const std::string& base, const std::string& folder, bool create,
                  std::string* why = nullptr) {
    if (::geteuid() != 0) {
        if (create) CreateFolders(folder);
        return Fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    std::string top = base;
    while (top.size() > 1 && top.back() == '/') top.pop_back();
    if (top.empty() || folder.compare(0, top.size() + 1, top + "/") != 0)
        top = fs::path(folder).parent_path().string();
    if (ActsForAnotherUser() && IsInUserHome(top)) {
        const Fd held(OpenUserFolder(top, create, why));
        if (!held) return Fd();
        return OpenBelow(held.get(), folder.substr(std::min(folder.size(), top.size() + 1)), create);
    }
    if (create) CreateFolders(top);
    const Fd held(::open(top.c_str(), kFolderOpen));
    if (!held) return Fd();
    return OpenBelow(held.get(), folder.substr(std::min(folder.size(), top.size() + 1)), create);
}

// ---- Private copies ----

// The name under which the archive library reaches a held descriptor. It leads to this process's
// own descriptor table, so no other process can put another file behind it, and the library may
// open it again (as it does after an error) and still find the same bytes.
std::string DescriptorPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// An unnamed file that only this process holds: in the temporary folder where its volume can
// make one, else in memory, sealed once it is written.
int MakePrivateFile(bool* inMemory) {
    const char* temp = std::getenv("TMPDIR");
    const std::string folder = temp != nullptr && temp[0] == '/' ? temp : "/tmp";
    int fd = ::open(folder.c_str(), O_TMPFILE | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    *inMemory = fd < 0;
    if (fd < 0) fd = ::memfd_create("setup archive", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    return fd;
}

// Seals a copy in memory against any further change; a copy on disk has no name and no one else
// holds it.
bool Finish(int fd, bool inMemory) {
    return !inMemory ||
           ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
}

int PrivateCopyOfBytes(const void* data, size_t size) {
    bool inMemory = false;
    Fd copy(MakePrivateFile(&inMemory));
    if (!copy || !WriteWhole(copy.get(), data, size) || !Finish(copy.get(), inMemory)) return -1;
    return ::fcntl(copy.get(), F_DUPFD_CLOEXEC, 0);
}

// A private copy of the file as the file layer reads it (through the streaming layer for a
// streamed file); -1 when it cannot be read or copied.
int PrivateCopyOfFile(const std::string& path) {
    namespace File = Vexmoor::File;
    File::Handle* file = nullptr;
    File::FileInfo info;
    if (!File::Open(path.c_str(), File::OpenRead | File::OpenExisting, &file) || file == nullptr) return -1;
    struct Close {
        File::Handle* file;
        ~Close() { File::Close(file); }
    } close{file};
    if (!File::GetFileInfo(file, &info)) return -1;
    bool inMemory = false;
    Fd copy(MakePrivateFile(&inMemory));
    if (!copy) return -1;
    std::vector<char> buffer(1 << 20);
    for (uint64_t offset = 0; offset < info.size;) {
        uint32_t count = uint32_t(std::min<uint64_t>(buffer.size(), info.size - offset));
        if (!File::ReadAt(file, buffer.data(), int64_t(offset), &count) || count == 0) return -1;
        if (!WriteWhole(copy.get(), buffer.data(), count)) return -1;
        offset += count;
    }
    if (!Finish(copy.get(), inMemory)) return -1;
    return ::fcntl(copy.get(), F_DUPFD_CLOEXEC, 0);
}

}  // namespace

// ---- ArchiveExtractor ----

ArchiveExtractor::ArchiveExtractor(std::string destination, uint64_t archive, UiController* ui,
                                   SetupLogWriter* log, std::string base)
    : destination_(std::move(destination)), base_(std::move(base)), archive_(archive), ui_(ui), log_(log) {
    while (destination_.size() > 1 && destination_.back() == '/') destination_.pop_back();
}

ArchiveExtractor::~ArchiveExtractor() {
    if (archive_ != 0) Pakvane::SFileCloseArchive(archive_);
    if (folder_ >= 0) ::close(folder_);
}

void ArchiveExtractor::Log(const char* text) const {
    if (log_ != nullptr) log_->Write(text);
}

bool ArchiveExtractor::HoldDestination(bool create) {
    if (folder_ >= 0) return true;
    std::string why;
    Fd held = OpenWorkFolder(base_, destination_, create, &why);
    if (!held) {
        if (log_ != nullptr && !why.empty())
            log_->Printf("The folder %s cannot be used: %s.", destination_.c_str(), why.c_str());
        else if (log_ != nullptr)
            log_->Printf("The folder %s cannot be used: it is missing, no folder or reached through a link.",
                         destination_.c_str());
        return false;
    }
    folder_ = ::fcntl(held.get(), F_DUPFD_CLOEXEC, 0);
    return folder_ >= 0;
}

void ArchiveExtractor::RemoveLeftovers(const std::string& folder) {
    const Fd held(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (held) RemoveLeftoversAt(held.get());
}

void ArchiveExtractor::RemoveLeftoversAt(int folder) {
    // A run killed between the commit's renames leaves the old entry only as "X.trash": it is
    // the whole old application and must come back before the trash goes.
    for (const std::string& name : ListAt(folder)) {
        if (!HasExtension(name, ".trash")) continue;
        const std::string original = WithoutExtension(name);
        if (!ExistsAt(folder, original)) ::renameat(folder, name.c_str(), folder, original.c_str());
    }
    RemoveWithExtensionAt(folder, ".temp");
    RemoveWithExtensionAt(folder, ".trash");
}

bool ArchiveExtractor::OpenSection(const std::string& section) {
    if (archive_ == 0) return false;
    if (section.empty()) return true;
    uint64_t view = 0;
    const bool opened = Pakvane::SFileOpenArchiveView(archive_, section.c_str(), 1, &view) && view != 0;
    Pakvane::SFileCloseArchive(archive_);
    archive_ = opened ? view : 0;
    if (!opened) return false;
    // A view of a missing folder opens; a section must hold something.
    Pakvane::Enumerator* probe = nullptr;
    if (!Pakvane::SFileOpenArchiveEnumerator(archive_, "", kEnumerateAll, &probe)) return true;
    char name[1025];
    const int code = Pakvane::SFileArchiveEnumeratorNext(probe, name, sizeof name);
    Pakvane::SFileCloseArchiveEnumerator(probe);
    return code != Pakvane::SFILE_ENUM_END;
}

std::string ArchiveExtractor::MakeTempPath(const std::string& name) const {
    if (!IsContainedName(name)) return {};
    const size_t slash = name.find('/');
    const std::string relative =
        slash == std::string::npos ? name + ".temp" : name.substr(0, slash) + ".temp" + name.substr(slash);
    if (destination_.size() + 1 + relative.size() > kMaxPath) return {};
    return relative;
}

void ArchiveExtractor::Extract(const std::string& section) {
    if (!HoldDestination(true)) throw DirectoryCreationFailedException(destination_.c_str());
    RemoveLeftoversAt(folder_);
    if (!OpenSection(section)) throw ExtractionFailedException();
    EnumeratorHold hold;
    // Nothing listed is no extraction: the run must not go on as if the application were there.
    if (!Pakvane::SFileOpenArchiveEnumerator(archive_, "", kEnumerateAll, &hold.enumerator)) {
        Log(kEnumerationError);
        throw ExtractionFailedException();
    }
    char name[1025];
    try {
        for (;;) {
            if (ui_ != nullptr && ui_->IsCancelled()) {
                // Half an application must never replace the whole old one.
                RemoveWithExtensionAt(folder_, ".temp");
                return;
            }
            const int code = Pakvane::SFileArchiveEnumeratorNext(hold.enumerator, name, sizeof name);
            if (code == Pakvane::SFILE_ENUM_END) break;
            if (code == Pakvane::SFILE_ENUM_FILE) {
                ExtractFile(DiskName(name));
            } else if (code == Pakvane::SFILE_ENUM_DIRECTORY) {
                CreateFolder(DiskName(name));
            } else {
                Log(kEnumerationError);
                throw ExtractionFailedException();
            }
        }
    } catch (...) {
        // What this run wrote goes; the old entries stay whole.
        RemoveWithExtensionAt(folder_, ".temp");
        throw;
    }
    CommitRenames();
}

void ArchiveExtractor::ExtractFile(const std::string& name) {
    const std::string temp = MakeTempPath(name);
    if (temp.empty()) {
        Log(kEnumerationError);
        throw ExtractionFailedException();
    }
    std::string archiveName = name;
    for (char& c : archiveName)
        if (c == '/') c = '\\';
    void* data = nullptr;
    uint32_t size = 0;
    const bool loaded = Pakvane::SFileLoadFile(archive_, archiveName.c_str(), &data, &size, 0, 0) && data;
    struct Unload {
        void* data;
        ~Unload() {
            if (data != nullptr) Pakvane::SFileUnloadFile(data);
        }
    } unload{data};
    const std::string parent = ParentOf(temp);
    const std::string folder = destination_ + "/" + parent;
    const Fd parentFolder = OpenBelow(folder_, parent, true);
    if (!parentFolder) throw DirectoryCreationFailedException(folder.c_str());
    if (!loaded) throw OpenFileException();
    // What is written here is started or registered after the commit: it must be the bytes the
    // archive recorded, not what a damaged or altered archive gives back.
    if (!MatchesRecordedDigest(archiveName, data, size)) {
        if (log_ != nullptr)
            log_->Printf("The extracted %s does not match the digest its archive holds.", name.c_str());
        throw ExtractionFailedException();
    }
    if (FreeSpace(folder.c_str()) < size) throw InsufficientDiskException();
    // The archive keeps no modes; the bundles' programs must run, so files are made executable.
    const std::string leaf = LeafOf(temp);
    const int fd = ::openat(parentFolder.get(), leaf.c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0755);
    if (fd < 0) throw FileCreationFailedException((destination_ + "/" + temp).c_str());
    const bool written = WriteWhole(fd, data, size);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) throw WriteFileException();
    Hook("file");
}

bool ArchiveExtractor::MatchesRecordedDigest(const std::string& archiveName, const void* data,
                                             uint32_t size) const {
    Pakvane::SFileHandle file = nullptr;
    if (!Pakvane::SFileOpenFile(archive_, archiveName.c_str(), 0, &file) || file == nullptr) return false;
    uint8_t recorded[16];
    const bool hasDigest = Pakvane::SFileGetFileMD5(file, recorded);
    const bool sameSize = Pakvane::SFileGetFileSize(file) == int64_t(size);
    Pakvane::SFileCloseFile(file);
    // An archive that records no digest for a file gives nothing to check it against.
    if (!hasDigest || !sameSize) return false;
    MD5Context context;
    MD5Init(&context);
    MD5Update(&context, data, size);
    uint8_t actual[16];
    MD5Final(actual, &context);
    return std::memcmp(actual, recorded, 16) == 0;
}

void ArchiveExtractor::CreateFolder(const std::string& name) {
    const std::string temp = MakeTempPath(name);
    if (temp.empty()) {
        Log(kEnumerationError);
        throw ExtractionFailedException();
    }
    if (!OpenBelow(folder_, temp, true))
        throw DirectoryCreationFailedException((destination_ + "/" + temp).c_str());
}

void ArchiveExtractor::CommitRenames() {
    for (const std::string& name : ListAt(folder_)) {
        if (HasExtension(name, ".temp") || HasExtension(name, ".trash")) continue;
        if (!ExistsAt(folder_, name + ".temp")) continue;
        if (::renameat(folder_, name.c_str(), folder_, (name + ".trash").c_str()) != 0)
            throw IOFailedException("Failed to rename conflicting files or folders..");
    }
    Hook("renamed");
    for (const std::string& name : ListAt(folder_)) {
        if (!HasExtension(name, ".temp")) continue;
        if (::renameat(folder_, name.c_str(), folder_, WithoutExtension(name).c_str()) != 0)
            throw IOFailedException("Failed to rename temporary files or folders..");
    }
    RemoveWithExtensionAt(folder_, ".trash");
}

bool ArchiveExtractor::Verify(const std::string& section) {
    if (!HoldDestination(false)) return false;
    if (!OpenSection(section)) return false;
    EnumeratorHold hold;
    if (!Pakvane::SFileOpenArchiveEnumerator(archive_, "", kEnumerateAll, &hold.enumerator)) return false;
    char name[1025];
    for (;;) {
        if (ui_ != nullptr && ui_->IsCancelled()) return true;
        const int code = Pakvane::SFileArchiveEnumeratorNext(hold.enumerator, name, sizeof name);
        if (code == Pakvane::SFILE_ENUM_END) return true;
        if (code == Pakvane::SFILE_ENUM_FILE) {
            if (!VerifyFile(DiskName(name))) return false;
        } else if (code == Pakvane::SFILE_ENUM_DIRECTORY) {
            if (!IsContainedName(DiskName(name)) || !OpenBelow(folder_, DiskName(name), false)) return false;
        } else {
            Log(kEnumerationError);
            return false;
        }
    }
}

bool ArchiveExtractor::VerifyFile(const std::string& name) {
    if (!IsContainedName(name)) return false;
    const Fd parent = OpenBelow(folder_, ParentOf(name), false);
    if (!parent) return false;
    const Fd file(
        ::openat(parent.get(), LeafOf(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    uint8_t onDisk[16];
    DigestFd(file.get(), onDisk);
    static const uint8_t kZero[16] = {};
    if (std::memcmp(onDisk, kZero, 16) == 0) return false;
    std::string archiveName = name;
    for (char& c : archiveName)
        if (c == '/') c = '\\';
    Pakvane::SFileHandle entry = nullptr;
    if (!Pakvane::SFileOpenFile(archive_, archiveName.c_str(), 0, &entry) || entry == nullptr) return false;
    uint8_t recorded[16];
    const bool same = Pakvane::SFileGetFileSize(entry) == int64_t(st.st_size) &&
                      Pakvane::SFileGetFileMD5(entry, recorded) && std::memcmp(recorded, onDisk, 16) == 0;
    Pakvane::SFileCloseFile(entry);
    return same;
}

// ---- SetupData ----

SetupData::SetupData(Locator* locator, UiController* ui, SetupLogWriter* log)
    : setupAppBuild(locator != nullptr ? locator->GetSetupAppBuild() : 0),
      locator_(locator),
      ui_(ui),
      log_(log) {}

SetupData::~SetupData() {
    if (downloadedArchive != 0) Pakvane::SFileCloseArchive(downloadedArchive);
    if (setupCopy_ >= 0) ::close(setupCopy_);
    if (streaming_) Vexmoor::Streaming::ShutdownStreaming();
}

namespace {
std::vector<uint8_t> g_setupModulus, g_setupExponent;
// Asked of the streaming layer at once: each ask is one round trip to the mirror, so a request of
// the layer's own size (16 KiB) kept a 64 MiB download at an eighth of the line's speed.
constexpr int64_t kDownloadChunk = 1 << 20;
constexpr const char* kSetupSignedText = "ARCHIVE";
}  // namespace

void SetupData::SetSetupKey(std::vector<uint8_t> modulus, std::vector<uint8_t> exponent) {
    g_setupModulus = std::move(modulus);
    g_setupExponent = std::move(exponent);
}

PatchArchiveKey SetupData::SetupKey() const {
    PatchArchiveKey key;
    if (!g_setupModulus.empty() && !g_setupExponent.empty()) {
        key.modulus = g_setupModulus;
        key.exponent = g_setupExponent;
        key.signedText = kSetupSignedText;
        return key;
    }
    // The Agent's own setting, read by the same rules: the key the publisher's archives are
    // signed with is one for the patches and the setup.
    std::string why;
    const std::string text =
        ArchiveKey::ReadKeySetting(locator_->GetAgentFolder() + "/" + ArchiveKey::kSettingsFileName, &why);
    if (!why.empty() && log_ != nullptr) log_->Printf("The built-in archive key is used: %s.", why.c_str());
    ParsePatchArchiveKey(text, &key);
    return key;
}

bool SetupData::IsSignedSetup(uint64_t archive) const {
    return VerifyArchiveSignature(archive, SetupKey());
}

void SetupData::DownloadSetup() {
    // The manifest names the partial file below the service folder, beside where the setup is
    // unpacked; both must be there before streaming resolves the names.
    CreateFolders(fs::path(locator_->GetSetupDownloadPath()).parent_path().string());
    if (!Vexmoor::Streaming::InitializeStreaming(manifestUrl.c_str(), locator_->GetOrvalisFolder().c_str(),
                                                 nullptr, nullptr)) {
        if (log_ != nullptr) log_->Printf("Failed to initialize streaming from %s.", manifestUrl.c_str());
        throw DownloadFailedException();
    }
    streaming_ = true;
    const std::string path = locator_->GetSetupDownloadPath();
    namespace File = Vexmoor::File;
    File::Handle* file = nullptr;
    File::FileInfo info;
    if (!File::Open(path.c_str(), File::OpenRead, &file) || file == nullptr ||
        !Vexmoor::Streaming::IsStreamedHandle(file) || !File::GetFileInfo(file, &info)) {
        if (file != nullptr) File::Close(file);
        if (log_ != nullptr) log_->Printf("Failed to open file or preallocate space for %s.", path.c_str());
        throw OpenFileException();
    }
    const int64_t size = int64_t(info.size);
    for (int64_t offset = 0; offset < size;) {
        if (ui_ != nullptr && ui_->IsCancelled()) break;
        const int64_t n = std::min(size - offset, kDownloadChunk);
        if (Vexmoor::Streaming::StreamingIsRangeLocal(file, offset, n) != 1) {
            Vexmoor::Streaming::RangeResult result;
            if (!Vexmoor::Streaming::StreamingEnsureRangeLocal(file, offset, n, &result, 0) ||
                result.code != 0) {
                File::Close(file);
                if (log_ != nullptr) log_->Write("Failed to download replacement Setup executable.");
                throw DownloadFailedException();
            }
        }
        offset += n;
        if (ui_ != nullptr) ui_->SetProgress(ui_->GetStage(), float(double(offset) / double(size)));
    }
    File::Close(file);
}

void SetupData::ExtractDownloadedSetup() {
    if (ui_ != nullptr && ui_->IsCancelled()) return;
    if (ui_ != nullptr) ui_->SetProgress(2, 0);
    const std::string path = locator_->GetSetupDownloadPath();
    // The downloaded file lies in the user's folders, which an elevated run does not own: the
    // signature is checked on a private copy and only that copy is unpacked.
    const Fd copy(PrivateCopyOfFile(path));
    if (!copy ||
        !Pakvane::SFileOpenArchive(DescriptorPath(copy.get()).c_str(), 1, kReadOnlyOpen,
                                   &downloadedArchive) ||
        downloadedArchive == 0) {
        downloadedArchive = 0;
        if (log_ != nullptr) log_->Printf("Failed to open file as archive (%s).", path.c_str());
        throw OpenFileException();
    }
    // Fetched over plain HTTP: only a setup signed with the setup key may be unpacked and started.
    if (!IsSignedSetup(downloadedArchive)) {
        Pakvane::SFileCloseArchive(downloadedArchive);
        downloadedArchive = 0;
        if (log_ != nullptr)
            log_->Printf("The downloaded setup %s is not signed with the setup key.", path.c_str());
        throw DownloadFailedException();
    }
    Hook("verified");
    {
        // The extractor closes the archive.
        const uint64_t archive = downloadedArchive;
        downloadedArchive = 0;
        ArchiveExtractor extractor(locator_->GetProductSetupFolder(), archive, ui_, log_,
                                   locator_->GetOrvalisFolder());
        extractor.Extract("");
    }
    if (ui_ != nullptr) ui_->SetProgress(2, 1.0f);
}

uint64_t SetupData::OpenSetupArchive() {
    std::string source;
    const uint64_t archive = OpenUncheckedSetupArchive(&source);
    if (archive == 0) return 0;
    // Its programs are started, as root in an elevated run: whoever could put an archive beside
    // the setup or into its installer data must not choose them.
    if (!IsSignedSetup(archive)) {
        Pakvane::SFileCloseArchive(archive);
        if (log_ != nullptr)
            log_->Printf("The setup archive %s is not signed with the publisher's key.", source.c_str());
        throw ExtractionFailedException();
    }
    Hook("verified");
    return archive;
}

uint64_t SetupData::OpenUncheckedSetupArchive(std::string* source) {
    uint32_t flags = 0;
    const int copy = SetupArchiveCopy(source, &flags);
    uint64_t archive = 0;
    if (copy < 0 || !Pakvane::SFileOpenArchive(DescriptorPath(copy).c_str(), 1, flags, &archive)) return 0;
    return archive;
}

int SetupData::SetupArchiveCopy(std::string* source, uint32_t* openFlags) {
    if (!setupCopied_) {
        setupCopied_ = true;
        const std::string beside = locator_->GetSetupArchivePath();
        const bool isBeside = IsFile(beside);
        // Looked for only without an archive beside: the locator keeps the first answer.
        const std::string tomePath = isBeside ? std::string() : locator_->GetTomePath();
        uint64_t tome = 0;
        if (isBeside) {
            setupSource_ = beside;
            setupOpenFlags_ = kReadOnlyOpen;
            setupCopy_ = PrivateCopyOfFile(beside);
        } else if (Pakvane::SFileOpenArchive(tomePath.c_str(), 1, kNestedOpen, &tome) && tome != 0) {
            setupOpenFlags_ = kNestedOpen;
            Pakvane::SFileHandle inner = nullptr;
            const bool holdsSetup = Pakvane::SFileOpenFile(tome, kSetupArchiveName, 0, &inner) && inner;
            if (inner != nullptr) Pakvane::SFileCloseFile(inner);
            if (holdsSetup) {
                // Only the setup inside is copied: the tome holds the whole game.
                setupSource_ = tomePath + "#" + kSetupArchiveName;
                void* data = nullptr;
                uint32_t size = 0;
                if (Pakvane::SFileLoadFile(tome, kSetupArchiveName, &data, &size, 0, 0) && data != nullptr)
                    setupCopy_ = PrivateCopyOfBytes(data, size);
                if (data != nullptr) Pakvane::SFileUnloadFile(data);
            }
            Pakvane::SFileCloseArchive(tome);
            // A tome without a setup inside is the setup archive itself.
            if (!holdsSetup) {
                setupSource_ = tomePath;
                setupCopy_ = PrivateCopyOfFile(tomePath);
            }
        } else {
            setupSource_ = tomePath;
        }
        if (setupCopy_ < 0 && log_ != nullptr && (isBeside || tome != 0))
            log_->Printf("The setup archive %s could not be copied for use.", setupSource_.c_str());
    }
    *source = setupSource_;
    *openFlags = setupOpenFlags_;
    return setupCopy_;
}

int64_t SetupData::GetArchivedBuild(const std::string& section, const std::string& prefix) {
    const uint64_t archive = OpenSetupArchive();
    if (archive == 0) return 0;
    int64_t build = 0;
    Pakvane::Enumerator* enumerator = nullptr;
    const std::string subPath = section;
    if (Pakvane::SFileOpenArchiveEnumerator(archive, subPath.c_str(),
                                            Pakvane::SFILE_ENUM_RECURSIVE | Pakvane::SFILE_ENUM_DIRECTORIES,
                                            &enumerator)) {
        char name[1025];
        for (;;) {
            if (ui_ != nullptr && ui_->IsCancelled()) break;
            const int code = Pakvane::SFileArchiveEnumeratorNext(enumerator, name, sizeof name);
            if (code == Pakvane::SFILE_ENUM_END) break;
            if (code != Pakvane::SFILE_ENUM_DIRECTORY) {
                build = -1;
                break;
            }
            // The enumerator may give the name with the section in front of it.
            std::string entry = DiskName(name);
            if (entry.size() > section.size() &&
                strncasecmp(entry.c_str(), section.c_str(), section.size()) == 0 &&
                entry[section.size()] == '/')
                entry = entry.substr(section.size() + 1);
            if (strncasecmp(entry.c_str(), prefix.c_str(), prefix.size()) == 0) {
                // The digits after the prefix, as far as they go ("Agent.123x" is 123).
                const std::string_view rest = std::string_view(entry).substr(prefix.size());
                const size_t digits = std::min(rest.find_first_not_of("0123456789"), rest.size());
                if (!Numeric::ParseBuildNumber(rest.substr(0, digits), &build)) {
                    build = 0;
                    if (log_ != nullptr)
                        log_->Printf("Skipping the archived %s: its build number does not fit 64 bits.",
                                     entry.c_str());
                    continue;
                }
                break;
            }
        }
        Pakvane::SFileCloseArchiveEnumerator(enumerator);
    }
    Pakvane::SFileCloseArchive(archive);
    return build;
}

bool SetupData::AgentNeedsUpdate() {
    return GetInstalledBuild(locator_->GetAgentAppPath(), log_) < GetArchivedBuild("Agent", "Agent.");
}

bool SetupData::ClientNeedsUpdate() {
    return GetInstalledBuild(locator_->GetClientAppPath(), log_) <
           GetArchivedBuild("Client", "Vexmoor Launcher.");
}

bool SetupData::IsClientInstalled() {
    return GetInstalledBuild(locator_->GetClientAppPath()) >= 0;
}

void SetupData::ExtractAgent() {
    if (ui_ != nullptr) ui_->SetProgress(3, 0);
    {
        ArchiveExtractor extractor(locator_->GetAgentFolder(), OpenSetupArchive(), ui_, log_,
                                   locator_->GetOrvalisFolder());
        extractor.Extract("Agent");
    }
    RegisterCrashReporter(*locator_, kCrashReporterRefresh);
    if (ui_ != nullptr) ui_->SetProgress(3, 1.0f);
}

void SetupData::ExtractClient() {
    if (ui_ != nullptr) ui_->SetProgress(5, 0);
    {
        ArchiveExtractor extractor(locator_->GetClientFolder(), OpenSetupArchive(), ui_, log_,
                                   locator_->GetOrvalisFolder());
        extractor.Extract("Client");
    }
    if (ui_ != nullptr) ui_->SetProgress(5, 1.0f);
}

bool SetupData::VerifyAgent() {
    ArchiveExtractor extractor(locator_->GetAgentFolder(), OpenSetupArchive(), ui_, log_,
                               locator_->GetOrvalisFolder());
    return extractor.Verify("Agent");
}

bool SetupData::VerifyClient() {
    ArchiveExtractor extractor(locator_->GetClientFolder(), OpenSetupArchive(), ui_, log_,
                               locator_->GetOrvalisFolder());
    return extractor.Verify("Client");
}

void SetupData::WriteAgentDb() {
    const std::string folderPath = locator_->GetClientFolder();
    const Fd folder = OpenWorkFolder(locator_->GetOrvalisFolder(), folderPath, false);
    const auto isFile = [&folder] {
        struct stat st {};
        return folder && ::fstatat(folder.get(), ".agent.db", &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISREG(st.st_mode);
    };
    if (!isFile()) throw ExtractionFailedException();
    std::string text;
    {
        const Fd in(::openat(folder.get(), ".agent.db", O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        char buffer[65536];
        for (ssize_t n; in && (n = ::read(in.get(), buffer, sizeof buffer)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            text.append(buffer, size_t(n));
        }
    }
    if (text.empty()) throw ExtractionFailedException();
    const std::string locale = locator_->GetLocale();
    static const std::string kMarker = "<locale>";
    for (size_t at = text.find(kMarker); at != std::string::npos; at = text.find(kMarker, at + locale.size()))
        text.replace(at, kMarker.size(), locale);
    if (!isFile()) throw ExtractionFailedException();
    // A temporary beside it, renamed over: a kill or a full disk leaves the old file readable.
    const int fd =
        ::openat(folder.get(), ".agent.db.new", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) throw WriteFileException();
    const bool written = WriteWhole(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (written && closed) Hook("agentdb");
    if (!written || !closed || ::renameat(folder.get(), ".agent.db.new", folder.get(), ".agent.db") != 0) {
        ::unlinkat(folder.get(), ".agent.db.new", 0);
        throw WriteFileException();
    }
}

void SetupData::CheckForUpdate() {
    if (latestBuild != 0) return;
    manifestUrl.clear();
    Versioner versioner(locator_->GetPatchUrl());
    versioner.Check(&manifestUrl, &latestBuild, log_);
}

}  // namespace Bootstrapper
