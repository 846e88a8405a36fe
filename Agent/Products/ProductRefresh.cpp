// A product's state refresh: folder permissions, the remote version and its apply, the manifest
// configuration and the check of local files against the manifest, the torrent and priority files.
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "Agent/AdminStart/PermissionRepair.h"
#include "Agent/Download/HttpDownload.h"
#include "Agent/Download/TrackerReporter.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Products/Product.h"
#include "Agent/Products/RemoteVersioner.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "Packages/Streaming/Manifest.h"
#include "Packages/Streaming/ManifestLoad.h"
#include "Packages/Streaming/PartialFile.h"
#include "Shared/Regex/Regex.h"

namespace Agent {
namespace {

constexpr int kMaxFetches = 5;
constexpr int32_t kFlagPermissions = 1, kFlagRemoteVersion = 2, kFlagForceFetch = 4, kFlagManifest = 8,
                  kFlagTorrents = 16;

std::mutex& FetchLock() {
    static std::mutex lock;
    return lock;
}
Product::FetchFunction& FetchOverride() {
    static Product::FetchFunction fetch;
    return fetch;
}

bool IsZero(const uint8_t (&digest)[16]) {
    for (uint8_t byte : digest)
        if (byte) return false;
    return true;
}

bool EqualsNoCase(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

// The file holds `expected` bytes completely: a plain file of that size, or a partial file whose
// trailer describes that size with every chunk present.
bool HoldsCompletely(const std::string& path, uint64_t expected) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return false;
    const uint64_t actual = static_cast<uint64_t>(info.st_size);
    if (actual == expected) return true;
    if (actual < expected + Vexmoor::Storage::kTrailerSize) return false;
    Vexmoor::Storage::Trailer trailer;
    if (!Vexmoor::Storage::ReadTrailerOfPath(path.c_str(), &trailer) || trailer.size != expected ||
        trailer.chunkSize == 0)
        return false;
    const uint64_t chunks = (expected + trailer.chunkSize - 1) / trailer.chunkSize;
    const uint64_t bitmapBytes = (chunks + 7) / 8;
    if (actual != expected + bitmapBytes + Vexmoor::Storage::kTrailerSize) return false;
    std::ifstream file(path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(expected));
    std::string bits(bitmapBytes, '\0');
    if (!file.read(bits.data(), std::streamsize(bitmapBytes))) return false;
    for (uint64_t chunk = 0; chunk < chunks; ++chunk)
        if (!(static_cast<uint8_t>(bits[chunk / 8]) & (1u << (chunk % 8)))) return false;
    return true;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

bool Product::IsBackgroundDownloadAvailable() const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    return backgroundDownloadAvailable_;
}

bool Product::IsBackgroundDownloadComplete() const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    return backgroundDownloadComplete_;
}

void Product::SetFetchForTesting(FetchFunction fetch) {
    std::lock_guard<std::mutex> guard(FetchLock());
    FetchOverride() = std::move(fetch);
}

int32_t Product::RefreshState(int32_t flags) {
    if ((flags & kFlagPermissions) || IsPlayable()) {
        if (!CheckFolderPermissions(flags & kFlagPermissions)) {
            std::lock_guard<std::recursive_mutex> guard(recordLock_);
            SetPlayableLocked(false);
        }
    }
    Vexmoor::Jobs::RefPtr<RemoteVersioner> versioner = GetRemoteVersioner();
    if ((flags & kFlagRemoteVersion) && versioner) {
        if (flags & kFlagForceFetch) versioner->ClearFetchTime();
        FetchFunction fetch;
        {
            std::lock_guard<std::mutex> guard(FetchLock());
            fetch = FetchOverride();
        }
        int fetches = 0;
        while (!versioner->IsFresh()) {
            if (fetches == kMaxFetches) {
                TrackerReporter::ReportStage(1, 2222);
                return 2222;
            }
            ++fetches;
            if (!(fetch ? fetch(*versioner) : versioner->Fetch())) {
                LogOut(kAgentErrorsLog, "LDAP communication - Failed to get remote version info for '%s'.\n",
                       GetUid().c_str());
                TrackerReporter::ReportStage(1, 2220);
                return 2220;
            }
            if (!ApplyRemoteVersion()) {
                TrackerReporter::ReportStage(1, 2211);
                return 2211;
            }
        }
    }
    if (IsPlayable() && GetInstalledBuild(false) < GetCurrentVersion()) {
        std::lock_guard<std::recursive_mutex> guard(recordLock_);
        SetPlayableLocked(false);
    }
    if (flags & kFlagManifest) {
        bool hasManifest;
        {
            std::lock_guard<std::recursive_mutex> guard(recordLock_);
            hasManifest = !manifestFilePath_.empty();
        }
        if (hasManifest) {
            if (!WriteManifestConfig()) return 2112;
            if (IsPlayable()) VerifyLocalFiles();
        }
    }
    if ((flags & kFlagTorrents) && !FetchTorrentFiles()) return 2212;
    return 0;
}

bool Product::ApplyRemoteVersion() {
    Vexmoor::Jobs::RefPtr<RemoteVersioner> versioner = GetRemoteVersioner();
    if (!versioner) return true;
    const std::string method = GetUpdateMethod();
    // A versioner of another method (left from before the method changed) is never applied.
    if (EqualsNoCase(method, "simple update") || EqualsNoCase(method, "client update")) {
        auto* simple = dynamic_cast<SimpleRemoteVersioner*>(versioner.get());
        return simple ? ApplySimpleVersionInfo(*simple) : false;
    }
    if (EqualsNoCase(method, "patch on demand")) {
        auto* onDemand = dynamic_cast<OnDemandVersioner*>(versioner.get());
        return onDemand ? ApplyOnDemandVersionInfo(*onDemand) : false;
    }
    return true;
}

bool Product::ApplySimpleVersionInfo(SimpleRemoteVersioner& versioner) {
    const int32_t installed = GetInstalledBuild(false);
    const int32_t remote = versioner.latestBuild;
    uint8_t digest[16];
    std::memcpy(digest, versioner.gameMd5, 16);
    std::string url = versioner.gameBlobUrl;
    {
        std::lock_guard<std::recursive_mutex> guard(recordLock_);
        if (remote > installed)
            SetPlayableLocked(false);
        else if (remote == installed || remote <= 0)
            SetPlayableLocked(true);
        currentVersion_ = remote > 0 ? remote : installed;
        if (IsZero(digest)) return true;
        if (std::memcmp(digest, config_.digests[ProductConfig::kGameData], 16) == 0) return true;
        SetPlayableLocked(false);
    }
    std::string text;
    Vexmoor::URL::ServerURL split(url.c_str());
    if (SyncToString(&text, digest, split.List(), split.Path().c_str(), nullptr)) {
        ApplyGameData(text);
        std::lock_guard<std::recursive_mutex> guard(recordLock_);
        std::memcpy(config_.digests[ProductConfig::kGameData], digest, 16);
        config_.gameData = text;
    }
    return true;
}

bool Product::ApplyOnDemandVersionInfo(OnDemandVersioner& versioner) {
    ProductConfig& remote = versioner.remoteConfig;
    const std::string code = GetProductCode();
    bool documentChanged, gameChanged;
    {
        std::lock_guard<std::recursive_mutex> guard(recordLock_);
        if (remote.build != config_.build) SetPlayableLocked(false);
        documentChanged = std::memcmp(remote.digests[ProductConfig::kDocument],
                                      config_.digests[ProductConfig::kDocument], 16) != 0;
        gameChanged = std::memcmp(remote.digests[ProductConfig::kGameData],
                                  config_.digests[ProductConfig::kGameData], 16) != 0;
        if (documentChanged || gameChanged) SetPlayableLocked(false);
    }
    if (documentChanged) {
        if (!remote.LoadDocument(code)) return false;
    } else if (IsZero(remote.digests[ProductConfig::kDocument]) && !remote.configUrl.empty()) {
        LogOut(kAgentErrorsLog, "Config xml file is missing MD5 in filename (%s).\n",
               remote.configUrl.c_str());
        return false;
    }
    if (gameChanged) {
        if (!remote.LoadGameData(versioner.gameBlobUrl)) return false;
        ApplyGameData(remote.gameData);
    } else if (IsZero(remote.digests[ProductConfig::kGameData]) && !versioner.gameBlobUrl.empty()) {
        LogOut(kAgentErrorsLog, "Game Blob is missing MD5 in filename (%s).\n",
               versioner.gameBlobUrl.c_str());
        return false;
    }
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    if (std::memcmp(remote.digests[ProductConfig::kManifest], config_.digests[ProductConfig::kManifest],
                    16) != 0)
        SetPlayableLocked(false);
    if (!IsZero(config_.digests[ProductConfig::kTorrent]) &&
        std::memcmp(remote.digests[ProductConfig::kTorrent], config_.digests[ProductConfig::kTorrent], 16) !=
            0) {
        backgroundDownloadAvailable_ = true;
        backgroundDownloadComplete_ = false;
    }
    config_.TakeOver(remote);
    currentVersion_ = config_.build;
    return true;
}

bool Product::CheckFolderPermissions(bool repair) {
    const std::string folder = GetInstallDir();
    if (folder.empty()) return false;
    return CheckFolderTreePermissions(folder.c_str(), repair);
}

void Product::VerifyLocalFiles() {
    // The thread's current record holds the only reference, so the record is freed on every path
    // out; the caller's current record, if any, is current again afterwards.
    struct RestoreCurrent {
        Vexmoor::Streaming::ManifestInfo* previous = Vexmoor::Streaming::GetCurrentManifest();
        RestoreCurrent() {
            if (previous) previous->AddRef();
        }
        ~RestoreCurrent() {
            Vexmoor::Streaming::SetCurrentManifest(previous);
            if (previous) previous->Release();
        }
    } restoreCurrent;
    auto* manifest = new Vexmoor::Streaming::ManifestInfo();
    Vexmoor::Streaming::SetCurrentManifest(manifest);
    const std::string path = GetManifestFilePath();
    const std::string folder = GetInstallDir();
    {
        Vexmoor::Lock::ScopedLock guard(manifest->lock);
        if (!Vexmoor::Streaming::LoadManifest(manifest, path.c_str(), folder.c_str(), false)) return;
        std::vector<std::string> tags;
        GetStreamingTags(tags, false);
        manifest->EnableFileItemsByTags(tags);
    }
    manifest->ForEachLocalFile([this](const std::string& file, int32_t flags, int64_t size) {
        return CheckFileState(file, flags, size);
    });
    bool oldUpdater;
    {
        std::lock_guard<std::recursive_mutex> guard(recordLock_);
        oldUpdater = useOldUpdater_;
    }
    if (IsPlayable() && !oldUpdater && !VerifyArchiveFiles()) {
        std::lock_guard<std::recursive_mutex> guard(recordLock_);
        SetPlayableLocked(false);
    }
}

bool Product::CheckFileState(const std::string& path, int32_t flags, int64_t size) {
    struct stat info;
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    if (::stat(path.c_str(), &info) != 0) {
        SetPlayableLocked(false);
        return false;
    }
    if (downloadComplete_ && !HoldsCompletely(path, static_cast<uint64_t>(size))) {
        if (flags & 0x10) {
            SetPlayableLocked(false);
            return false;
        }
        downloadComplete_ = false;
        return true;
    }
    if (patchApplicationComplete_ && !CheckPatchedFile(path, flags)) patchApplicationComplete_ = false;
    return true;
}

bool Product::CheckPatchedFile(const std::string& path, int32_t flags) {
    if (!(flags & 4) || (flags & 0x10)) return true;
    // The file's patched copy lives in the data folder's "patch" area under the update identifier.
    std::string area;
    {
        std::lock_guard<std::recursive_mutex> guard(recordLock_);
        area = GetDataPath() + "/" + updateIdentifier_ + "/patch/" +
               std::filesystem::path(path).filename().string();
    }
    struct stat info;
    return ::stat(area.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool Product::VerifyArchiveFiles() {
    std::string folder, dataPath, pattern;
    {
        std::lock_guard<std::recursive_mutex> guard(recordLock_);
        folder = installDir_;
        pattern = updateRegex_;
    }
    dataPath = GetDataPath();
    if (pattern.empty()) return true;
    std::vector<std::string> archives;
    try {
        Util::Regex expression(pattern.c_str());
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(dataPath, error))
            if (entry.is_regular_file(error) && expression.Search(entry.path().filename().string()))
                archives.push_back(entry.path().string());
    } catch (const std::exception&) {
        return true;  // no archive set can be built from a pattern that does not compile
    }
    std::sort(archives.begin(), archives.end());
    std::set<std::string> seen;
    bool result = true;
    for (const std::string& archivePath : archives) {
        if (!result) break;
        uint64_t archive = 0;
        if (!Vexmoor::Pakvane::SFileOpenArchive(archivePath.c_str(), 0, 0, &archive)) continue;
        Vexmoor::Pakvane::Enumerator* names = nullptr;
        const std::string archiveName = Lower(std::filesystem::path(archivePath).filename().string());
        if (Vexmoor::Pakvane::SFileOpenArchiveEnumerator(
                archive, "",
                Vexmoor::Pakvane::SFILE_ENUM_FILES | Vexmoor::Pakvane::SFILE_ENUM_RECURSIVE |
                    Vexmoor::Pakvane::SFILE_ENUM_DELETE_MARKERS | Vexmoor::Pakvane::SFILE_ENUM_BLOCK_ORDER,
                &names)) {
            char name[1024];
            while (result) {
                const int kind = Vexmoor::Pakvane::SFileArchiveEnumeratorNext(names, name, sizeof name);
                if (kind == Vexmoor::Pakvane::SFILE_ENUM_DELETE_MARKER) {
                    seen.insert(Lower(name));
                    continue;
                }
                if (kind != Vexmoor::Pakvane::SFILE_ENUM_FILE) break;
                std::string key = Lower(name);
                for (char& c : key)
                    if (c == '\\') c = '/';
                if (seen.count(key)) continue;
                seen.insert(key);
                const std::string suffix = "-md5.lst";
                if (key.size() > suffix.size() &&
                    key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0 &&
                    key.substr(0, key.size() - suffix.size()) + ".pkv" == archiveName)
                    continue;
                std::string loose = folder;
                if (loose.empty() || loose.back() != '/') loose += '/';
                loose += std::string(name);
                for (char& c : loose)
                    if (c == '\\') c = '/';
                struct stat info;
                Vexmoor::Pakvane::SFileHandle file = nullptr;
                int64_t recorded = -1;
                if (Vexmoor::Pakvane::SFileOpenFile(archive, name, 0, &file)) {
                    recorded = Vexmoor::Pakvane::SFileGetFileSize(file);
                    Vexmoor::Pakvane::SFileCloseFile(file);
                }
                result = ::stat(loose.c_str(), &info) == 0 && int64_t(info.st_size) == recorded;
            }
            Vexmoor::Pakvane::SFileCloseArchiveEnumerator(names);
        }
        Vexmoor::Pakvane::SFileCloseArchive(archive);
    }
    return result;
}

}  // namespace Agent
