#include "Bootstrapper/SetupWork/SetupArchive.h"

#include <fcntl.h>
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
#include "Bootstrapper/SetupWork/UiController.h"
#include "Bootstrapper/SetupWork/Versioner.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileAuthenticate.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "Packages/Streaming/Locality.h"
#include "Packages/Streaming/RequestQueue.h"
#include "Packages/Streaming/StreamingLayer.h"
#include "Shared/AppFinder/VersionScanner.h"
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

// Direct entries of a folder, names only.
std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    return names;
}

void RemoveEntry(const std::string& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// Removes the folder's direct entries of that extension.
void RemoveWithExtension(const std::string& folder, const char* extension) {
    for (const std::string& name : ListFolder(folder))
        if (HasExtension(name, extension)) RemoveEntry(folder + "/" + name);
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

// True when some existing component of `path` below `root` is a symbolic link.
bool LeadsThroughLink(const std::string& root, const std::string& path) {
    size_t position = root.size();
    while (position < path.size()) {
        size_t next = path.find('/', position + 1);
        if (next == std::string::npos) next = path.size();
        struct stat st {};
        const std::string prefix = path.substr(0, next);
        if (::lstat(prefix.c_str(), &st) != 0) return false;
        if (S_ISLNK(st.st_mode)) return true;
        position = next;
    }
    return false;
}

bool CreateFolders(const std::string& path) {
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

// The MD5 of a disk file; sixteen zero bytes when it cannot be read.
void DigestFile(const std::string& path, uint8_t digest[16]) {
    std::memset(digest, 0, 16);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    MD5Context context;
    MD5Init(&context);
    std::vector<char> buffer(1 << 20);
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ok = false;
        if (got <= 0) break;
        MD5Update(&context, buffer.data(), size_t(got));
    }
    ::close(fd);
    uint8_t result[16];
    MD5Final(result, &context);
    if (ok) std::memcpy(digest, result, 16);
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

int32_t GetInstalledBuild(const std::string& applicationPath) {
    if (!Exists(applicationPath)) return -1;
    Agent::VersionScanner scanner;
    scanner.Scan(applicationPath.c_str());
    return scanner.HasVersion() ? scanner.GetVersion() : 0;
}

// ---- ArchiveExtractor ----

ArchiveExtractor::ArchiveExtractor(std::string destination, uint64_t archive, UiController* ui,
                                   SetupLogWriter* log)
    : destination_(std::move(destination)), archive_(archive), ui_(ui), log_(log) {
    while (destination_.size() > 1 && destination_.back() == '/') destination_.pop_back();
}

ArchiveExtractor::~ArchiveExtractor() {
    if (archive_ != 0) Pakvane::SFileCloseArchive(archive_);
}

void ArchiveExtractor::Log(const char* text) const {
    if (log_ != nullptr) log_->Write(text);
}

void ArchiveExtractor::RemoveLeftovers(const std::string& folder) {
    // A run killed between the commit's renames leaves the old entry only as "X.trash": it is
    // the whole old application and must come back before the trash goes.
    for (const std::string& name : ListFolder(folder)) {
        if (!HasExtension(name, ".trash")) continue;
        const std::string original = folder + "/" + WithoutExtension(name);
        if (!Exists(original)) ::rename((folder + "/" + name).c_str(), original.c_str());
    }
    RemoveWithExtension(folder, ".temp");
    RemoveWithExtension(folder, ".trash");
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
    std::string path = destination_ + "/";
    if (slash == std::string::npos)
        path += name + ".temp";
    else
        path += name.substr(0, slash) + ".temp" + name.substr(slash);
    if (path.size() > kMaxPath) return {};
    if (LeadsThroughLink(destination_, path)) return {};
    return path;
}

void ArchiveExtractor::Extract(const std::string& section) {
    RemoveLeftovers(destination_);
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
                RemoveWithExtension(destination_, ".temp");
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
        RemoveWithExtension(destination_, ".temp");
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
    const std::string folder = fs::path(temp).parent_path().string();
    if (!CreateFolders(folder)) throw DirectoryCreationFailedException(folder.c_str());
    if (!loaded) throw OpenFileException();
    if (FreeSpace(folder.c_str()) < size) throw InsufficientDiskException();
    // The archive keeps no modes; the bundles' programs must run, so files are made executable.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0755);
    if (fd < 0) throw FileCreationFailedException(temp.c_str());
    const bool written = WriteWhole(fd, data, size);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) throw WriteFileException();
    Hook("file");
}

void ArchiveExtractor::CreateFolder(const std::string& name) {
    const std::string temp = MakeTempPath(name);
    if (temp.empty()) {
        Log(kEnumerationError);
        throw ExtractionFailedException();
    }
    if (!CreateFolders(temp)) throw DirectoryCreationFailedException(temp.c_str());
}

void ArchiveExtractor::CommitRenames() {
    const std::vector<std::string> names = ListFolder(destination_);
    for (const std::string& name : names) {
        if (HasExtension(name, ".temp") || HasExtension(name, ".trash")) continue;
        const std::string path = destination_ + "/" + name;
        if (!Exists(path + ".temp")) continue;
        if (::rename(path.c_str(), (path + ".trash").c_str()) != 0)
            throw IOFailedException("Failed to rename conflicting files or folders..");
    }
    Hook("renamed");
    for (const std::string& name : ListFolder(destination_)) {
        if (!HasExtension(name, ".temp")) continue;
        const std::string path = destination_ + "/" + name;
        if (::rename(path.c_str(), (destination_ + "/" + WithoutExtension(name)).c_str()) != 0)
            throw IOFailedException("Failed to rename temporary files or folders..");
    }
    RemoveWithExtension(destination_, ".trash");
}

bool ArchiveExtractor::Verify(const std::string& section) {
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
            if (!IsContainedName(DiskName(name)) || !IsDirectory(destination_ + "/" + DiskName(name)))
                return false;
        } else {
            Log(kEnumerationError);
            return false;
        }
    }
}

bool ArchiveExtractor::VerifyFile(const std::string& name) {
    if (!IsContainedName(name)) return false;
    const std::string path = destination_ + "/" + name;
    if (!IsFile(path)) return false;
    uint8_t onDisk[16];
    DigestFile(path, onDisk);
    static const uint8_t kZero[16] = {};
    if (std::memcmp(onDisk, kZero, 16) == 0) return false;
    std::string archiveName = name;
    for (char& c : archiveName)
        if (c == '/') c = '\\';
    Pakvane::SFileHandle file = nullptr;
    if (!Pakvane::SFileOpenFile(archive_, archiveName.c_str(), 0, &file) || file == nullptr) return false;
    uint8_t recorded[16];
    std::error_code ec;
    const uintmax_t diskSize = fs::file_size(path, ec);
    const bool same = !ec && Pakvane::SFileGetFileSize(file) == int64_t(diskSize) &&
                      Pakvane::SFileGetFileMD5(file, recorded) && std::memcmp(recorded, onDisk, 16) == 0;
    Pakvane::SFileCloseFile(file);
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
    if (!Pakvane::SFileOpenArchive(path.c_str(), 1, kReadOnlyOpen, &downloadedArchive) ||
        downloadedArchive == 0) {
        downloadedArchive = 0;
        if (log_ != nullptr) log_->Printf("Failed to open file as archive (%s).", path.c_str());
        throw OpenFileException();
    }
    // Fetched over plain HTTP: only a setup signed with the setup key may be unpacked and started.
    uint32_t result = 0;
    const bool custom = !g_setupModulus.empty() && !g_setupExponent.empty();
    const bool signedOk = Pakvane::SFileAuthenticateArchiveEx(
        downloadedArchive, &result, custom ? g_setupModulus.data() : nullptr, uint32_t(g_setupModulus.size()),
        custom ? g_setupExponent.data() : nullptr, uint32_t(g_setupExponent.size()), kSetupSignedText);
    if (!signedOk || result != Pakvane::SFILE_AUTH_SIGNATURE_OK) {
        Pakvane::SFileCloseArchive(downloadedArchive);
        downloadedArchive = 0;
        if (log_ != nullptr)
            log_->Printf("The downloaded setup %s is not signed with the setup key.", path.c_str());
        throw DownloadFailedException();
    }
    {
        // The extractor closes the archive.
        const uint64_t archive = downloadedArchive;
        downloadedArchive = 0;
        ArchiveExtractor extractor(locator_->GetProductSetupFolder(), archive, ui_, log_);
        extractor.Extract("");
    }
    if (ui_ != nullptr) ui_->SetProgress(2, 1.0f);
}

uint64_t SetupData::OpenSetupArchive() {
    const std::string beside = locator_->GetSetupArchivePath();
    uint64_t archive = 0;
    if (IsFile(beside))
        return Pakvane::SFileOpenArchive(beside.c_str(), 1, kReadOnlyOpen, &archive) ? archive : 0;
    const std::string tomePath = locator_->GetTomePath();
    uint64_t tome = 0;
    if (!Pakvane::SFileOpenArchive(tomePath.c_str(), 1, kNestedOpen, &tome) || tome == 0) return 0;
    Pakvane::SFileHandle inner = nullptr;
    if (!Pakvane::SFileOpenFile(tome, kSetupArchiveName, 0, &inner) || inner == nullptr) return tome;
    const bool opened = Pakvane::SFileOpenArchiveFromFile(inner, kSetupArchiveName, 1, kNestedOpen, &archive);
    Pakvane::SFileCloseFile(inner);
    Pakvane::SFileCloseArchive(tome);
    return opened ? archive : 0;
}

int32_t SetupData::GetArchivedBuild(const std::string& section, const std::string& prefix) {
    const uint64_t archive = OpenSetupArchive();
    if (archive == 0) return 0;
    int32_t build = 0;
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
                build = std::atoi(entry.c_str() + prefix.size());
                break;
            }
        }
        Pakvane::SFileCloseArchiveEnumerator(enumerator);
    }
    Pakvane::SFileCloseArchive(archive);
    return build;
}

bool SetupData::AgentNeedsUpdate() {
    return GetInstalledBuild(locator_->GetAgentAppPath()) < GetArchivedBuild("Agent", "Agent.");
}

bool SetupData::ClientNeedsUpdate() {
    return GetInstalledBuild(locator_->GetClientAppPath()) < GetArchivedBuild("Client", "Vexmoor Launcher.");
}

bool SetupData::IsClientInstalled() {
    return GetInstalledBuild(locator_->GetClientAppPath()) >= 0;
}

void SetupData::ExtractAgent() {
    if (ui_ != nullptr) ui_->SetProgress(3, 0);
    {
        ArchiveExtractor extractor(locator_->GetAgentFolder(), OpenSetupArchive(), ui_, log_);
        extractor.Extract("Agent");
    }
    RegisterCrashReporter(*locator_, kCrashReporterRefresh);
    if (ui_ != nullptr) ui_->SetProgress(3, 1.0f);
}

void SetupData::ExtractClient() {
    if (ui_ != nullptr) ui_->SetProgress(5, 0);
    {
        ArchiveExtractor extractor(locator_->GetClientFolder(), OpenSetupArchive(), ui_, log_);
        extractor.Extract("Client");
    }
    if (ui_ != nullptr) ui_->SetProgress(5, 1.0f);
}

bool SetupData::VerifyAgent() {
    ArchiveExtractor extractor(locator_->GetAgentFolder(), OpenSetupArchive(), ui_, log_);
    return extractor.Verify("Agent");
}

bool SetupData::VerifyClient() {
    ArchiveExtractor extractor(locator_->GetClientFolder(), OpenSetupArchive(), ui_, log_);
    return extractor.Verify("Client");
}

void SetupData::WriteAgentDb() {
    const std::string path = locator_->GetClientFolder() + "/.agent.db";
    if (!IsFile(path)) throw ExtractionFailedException();
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    if (text.empty()) throw ExtractionFailedException();
    const std::string locale = locator_->GetLocale();
    static const std::string kMarker = "<locale>";
    for (size_t at = text.find(kMarker); at != std::string::npos; at = text.find(kMarker, at + locale.size()))
        text.replace(at, kMarker.size(), locale);
    if (!IsFile(path)) throw ExtractionFailedException();
    // A temporary beside it, renamed over: a kill or a full disk leaves the old file readable.
    const std::string temp = path + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) throw WriteFileException();
    const bool written = WriteWhole(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (written && closed) Hook("agentdb");
    if (!written || !closed || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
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
