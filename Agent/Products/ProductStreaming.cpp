// A product's streaming set-up: its manifest configuration text, the start of streaming with its
// data sets, the torrent and priority files named by its configuration, and catalogue redirects.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Agent/Download/HttpDownload.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Products/Product.h"
#include "Agent/Products/RemoteVersioner.h"
#include "Agent/Streaming/StreamingInstructions.h"
#include "Packages/Streaming/Manifest.h"
#include "Packages/Streaming/ManifestLoad.h"
#include "Packages/Streaming/StreamingLayer.h"
#include "Packages/URL/ServerList.h"
#include "System/Hash/Hash.h"
#include "System/Hash/MD5.h"
#include "System/Time/Clock.h"

namespace Agent {
namespace {

constexpr int kManifestWriteAttempts = 5;
constexpr uint32_t kManifestWritePauseMs = 100;

bool IsZero(const uint8_t (&digest)[16]) {
    for (uint8_t byte : digest)
        if (byte) return false;
    return true;
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// The path with "." and ".." segments folded (lexically, nothing is resolved on disk).
std::string Normalise(const std::string& path) {
    return std::filesystem::path(path).lexically_normal().generic_string();
}

// True when `path` lies in `folder` or below it.
bool IsInside(const std::string& path, const std::string& folder) {
    std::string base = Normalise(folder);
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    const std::string normal = Normalise(path);
    if (normal.compare(0, base.size(), base) != 0) return false;
    return normal.size() == base.size() || normal[base.size()] == '/' || base == "/";
}

// Downloads `url` into the file by its digest: through the list when the URL starts with one of
// its servers (that prefix cut), else by the URL itself.
bool SyncUrlToFile(const std::string& filePath, const uint8_t (&digest)[16], Vexmoor::URL::ServerList* list,
                   const std::string& url) {
    std::string path = url;
    bool listed = false;
    list->Lock();
    for (const auto& entry : list->entries) {
        if (!entry.url.empty() && path.compare(0, entry.url.size(), entry.url) == 0) {
            path = path.substr(entry.url.size());
            listed = true;
            break;
        }
    }
    list->Unlock();
    if (!listed && path.find("://") != std::string::npos) {
        Vexmoor::URL::ServerURL split(path.c_str());
        return SyncToFile(filePath.c_str(), digest, split.List(), split.Path().c_str(), nullptr);
    }
    return SyncToFile(filePath.c_str(), digest, list, path.c_str(), nullptr);
}

}  // namespace

bool Product::WriteManifestConfig() {
    std::vector<InstructionServer> servers;
    std::string name, path;
    {
        std::lock_guard<std::recursive_mutex> guard(recordLock_);
        for (const auto& server : config_.servers) servers.push_back({server.id, server.url});
        name = config_.GetManifestName(productCode_);
        path = MakeAbsolutePathLocked(manifestFilePath_);
    }
    const std::string text = MakeManifestText(servers, name, "\n");

    bool write = false;
    {
        std::ifstream current(path, std::ios::binary);
        if (current) {
            std::stringstream content;
            content << current.rdbuf();
            uint8_t have[16], want[16];
            const std::string bytes = content.str();
            MD5Digest(bytes.data(), bytes.size(), have);
            MD5Digest(text.data(), text.size(), want);
            write = std::memcmp(have, want, 16) != 0;
        } else {
            struct stat info;
            write = ::stat(path.c_str(), &info) != 0;  // a file that cannot be read is left alone
        }
    }
    if (!write) return true;
    for (int attempt = 1; attempt <= kManifestWriteAttempts; ++attempt) {
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            if (out && out.write(text.data(), std::streamsize(text.size())) && out.flush()) return true;
        }
        if (attempt < kManifestWriteAttempts) Vexmoor::Time::SleepMilliseconds(kManifestWritePauseMs);
    }
    return false;
}

bool Product::InitializeStreaming() {
    LogOut(kAgentLog, "Initialize Streaming\n");
    const std::string manifest = GetManifestFilePath();
    const std::string folder = GetInstallDir();
    if (!Vexmoor::Streaming::InitializeStreaming(manifest.c_str(), folder.c_str(), nullptr, nullptr))
        return false;
    std::vector<std::string> tags;
    GetStreamingTags(tags, false);
    Vexmoor::Streaming::GetManifest()->EnableFileItemsByTags(tags);
    return true;
}

void Product::GetStreamingDataSets(std::vector<std::string>& list, bool withNext) {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    list.clear();
    list.push_back("base");
    list.push_back(GetPlatformName());
    for (const std::string& locale : installedLocales_) list.push_back(locale);
    for (int32_t level = 1; level <= expansionLevel_; ++level) list.push_back("EXP" + std::to_string(level));
    if (alternate_) list.push_back("ALT");
    if (withNext) list.push_back("NEXT");
}

void Product::GetStreamingTags(std::vector<std::string>& tags, bool withNext) {
    GetStreamingDataSets(tags, withNext);
}

bool Product::FetchTorrentFiles() {
    std::string torrentPath, torrentUrl, priorityPath, priorityUrl;
    uint8_t torrentDigest[16], priorityDigest[16] = {};
    Vexmoor::URL::ServerList* list;
    {
        std::lock_guard<std::recursive_mutex> guard(recordLock_);
        std::memcpy(torrentDigest, config_.digests[ProductConfig::kTorrent], 16);
        if (!torrentFilePath_.empty()) torrentPath = MakeAbsolutePathLocked(torrentFilePath_);
        torrentUrl = config_.GetTorrentUrl(productCode_);
        auto entry =
            config_.priorityFiles.find(ProductConfig::PriorityFileKey(priorityFileLayout_, selectedLocale_));
        if (entry != config_.priorityFiles.end() && !IsZero(entry->second.digest) &&
            !priorityFilePath_.empty()) {
            std::memcpy(priorityDigest, entry->second.digest, 16);
            priorityUrl = entry->second.url;
            priorityPath = MakeAbsolutePathLocked(priorityFilePath_);
        }
        list = config_.serverList;
        list->AddRef();
    }
    // What stands at either path is read for its digest and replaced: a folder, a pipe or a
    // device there would be read forever or not at all, so only a regular file or nothing is taken.
    const auto unusable = [](const std::string& path) {
        struct stat info {};
        return !path.empty() && ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
    };
    for (const std::string& path : {torrentPath, priorityPath}) {
        if (!unusable(path)) continue;
        LogOut(kAgentErrorsLog, "Agent::Product - \"%s\" is not a regular file.\n", path.c_str());
        list->Release();
        return false;
    }
    bool ok = true;
    if (!IsZero(torrentDigest) && !torrentPath.empty()) {
        // Every download made must succeed: a good priority file does not hide a failed torrent.
        ok = SyncUrlToFile(torrentPath, torrentDigest, list, torrentUrl);
        if (!priorityPath.empty()) ok = SyncUrlToFile(priorityPath, priorityDigest, list, priorityUrl) && ok;
    }
    list->Release();
    return ok;
}

char* Product::ResolveCatalogPath(const char* name, char* out, size_t size) {
    if (!out || size == 0) return out;
    std::string text = name ? name : "";
    if (text.size() > kMaxPathLength) text.resize(kMaxPathLength);
    std::string installDir;
    std::string redirect;
    bool redirected = false;
    {
        std::lock_guard<std::recursive_mutex> guard(recordLock_);
        installDir = installDir_;
        auto found = catalogRedirects_.find(Vexmoor::String::HashNoCase64(text));
        if (found != catalogRedirects_.end()) {
            redirect = found->second;
            redirected = true;
        }
    }
    auto place = [&](const std::string& relative) {
        if (!relative.empty() && IsSeparator(relative[0])) return relative;
        std::string path = installDir;
        if (path.empty() || !IsSeparator(path.back())) path += '/';
        return path + relative;
    };
    std::string result = place(text);
    if (redirected) {
        // A redirect is a text from the server: it may name a place inside the product only.
        const std::string target = place(redirect);
        if (!installDir.empty() && IsInside(target, installDir)) {
            result = target;
        } else {
            LogOut(kAgentErrorsLog,
                   "Catalog redirect of '%s' to '%s' leaves the install folder and is ignored.\n",
                   text.c_str(), redirect.c_str());
        }
    }
    std::strncpy(out, result.c_str(), size - 1);
    out[size - 1] = '\0';
    return out;
}

}  // namespace Agent
