#include "Packages/Streaming/ManifestLoad.h"

#include <strings.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Packages/Pakvane/ChunkChecksums.h"
#include "Packages/Streaming/PartialFile.h"
#include "Packages/Streaming/PathId.h"
#include "Packages/Streaming/Transport.h"
#include "System/File/File.h"
#include "System/Hash/MD5.h"
#include "System/Thread/Thread.h"

namespace Vexmoor::Streaming {

namespace Detail {
bool DownloadWithServerList(const std::vector<std::string>& servers, const std::string& path,
                            ManifestDownload* download);
}  // namespace Detail

namespace {

constexpr std::int32_t kLevel = 20;
constexpr std::int32_t kHttpLevel = 21;
constexpr std::size_t kMaxNesting = 16;
// A download that keeps timing out doubles its time-out up to this, as the version post does.
constexpr std::uint32_t kTimeoutCapMs = 240000;
constexpr std::uint32_t kWaitStepMs = 10;

std::unique_ptr<ManifestInfo> g_manifest;
std::string g_remotePrefix = "http://";
ManifestNotification g_notification = nullptr;
ManifestDownloader* g_downloader = nullptr;

void Record(std::int32_t code, std::int32_t level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void Record(std::int32_t code, std::int32_t level, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    File::AddErrorInfo(code, text, level);
}

// The manifests being read on this thread, outermost first. A frame read
// from a server marks everything nested in it as outside input.
struct Frame {
    std::string location;
    bool remote;
};
thread_local std::vector<Frame> t_frames;

bool InsideDownload() {
    for (const Frame& frame : t_frames) {
        if (frame.remote) return true;
    }
    return false;
}

class FrameScope {
public:
    FrameScope(std::string location, bool remote) : ok_(false) {
        if (t_frames.size() >= kMaxNesting) {
            Record(0, kLevel, "Manifests::ReadFile - nesting too deep at %s", location.c_str());
            return;
        }
        for (const Frame& frame : t_frames) {
            if (frame.location == location) {
                Record(0, kLevel, "Manifests::ReadFile - manifest includes itself: %s", location.c_str());
                return;
            }
        }
        t_frames.push_back({std::move(location), remote});
        ok_ = true;
    }
    ~FrameScope() {
        if (ok_) t_frames.pop_back();
    }
    bool ok() const { return ok_; }

private:
    bool ok_;
};

bool StartsWithNoCase(const char* text, const char* prefix) {
    return ::strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// A name that stays inside the folder it is joined to: relative, no "..".
bool IsContainedName(const char* name) {
    if (!name || !*name || name[0] == '/' || name[0] == '\\') return false;
    const char* segment = name;
    for (const char* p = name;; ++p) {
        if (*p == '/' || *p == '\\' || *p == '\0') {
            if (p - segment == 2 && segment[0] == '.' && segment[1] == '.') return false;
            if (*p == '\0') return true;
            segment = p + 1;
        }
    }
}

bool IsInsideFolder(const std::string& path, const std::string& folder) {
    if (folder.empty()) return false;
    const std::string canonicalFolder = CanonicalPath(folder.c_str());
    const std::string canonicalPath = CanonicalPath(path.c_str());
    if (canonicalFolder.empty() || canonicalPath.empty()) return false;
    if (canonicalFolder == "/") return canonicalPath.size() > 1;
    return canonicalPath.size() > canonicalFolder.size() &&
           canonicalPath.compare(0, canonicalFolder.size(), canonicalFolder) == 0 &&
           canonicalPath[canonicalFolder.size()] == '/';
}

std::string JoinToBase(const ManifestInfo* manifest, const char* name) {
    if (manifest->baseDirectory.empty()) return name;
    std::string joined;
    File::JoinPath(&joined, manifest->baseDirectory.c_str(), name);
    return joined;
}

// A server location the transport reads; a "file://" one must name a folder inside the base folder.
bool IsAcceptedServerLocation(const ManifestInfo* manifest, const std::string& location) {
    if (!Transport::CanRead(location.c_str())) return false;
    if (StartsWithNoCase(location.c_str(), "file://")) {
        return IsInsideFolder(location.substr(7), manifest->baseDirectory);
    }
    return true;
}

void ResetDownload(ManifestDownload* download) {
    download->body.clear();
    download->bytesReceived = 0;
    download->result = 0;
    download->timeoutMs = 60000;
}

// Checks the name of a file item line.
bool MakeFileItem(const char* name) {
    if (InsideDownload() && !IsContainedName(name)) {
        Record(0, kLevel, "ManifestInfo::ReadDirectFileFromBuffer - file name leaves the base folder: %s",
               name);
        return false;
    }
    return true;
}

}  // namespace

bool ManifestDownload::WaitUnlessCancelled(std::uint32_t milliseconds) {
    for (std::uint32_t waited = 0; waited < milliseconds; waited += kWaitStepMs) {
        if (cancelled.load()) return false;
        Thread::Sleep(std::min(kWaitStepMs, milliseconds - waited));
    }
    return !cancelled.load();
}

ManifestInfo* GetManifest() {
    if (!g_manifest) g_manifest = std::make_unique<ManifestInfo>();
    return g_manifest.get();
}

void DestroyManifest() {
    g_manifest.reset();
}

void ClearManifest(ManifestInfo* manifest) {
    if (!manifest) return;
    manifest->Clear();
    ResetDownload(&manifest->download);
}

void SetRemotePrefix(const char* prefix) {
    g_remotePrefix = prefix ? prefix : "";
}

bool IsRemoteLocation(const char* location) {
    if (!location || g_remotePrefix.empty()) return false;
    if (StartsWithNoCase(location, g_remotePrefix.c_str())) return true;
    return ::strcasecmp(g_remotePrefix.c_str(), "http://") == 0 && StartsWithNoCase(location, "https://");
}

void SetManifestNotification(ManifestNotification callback) {
    g_notification = callback;
}

void SetManifestDownloader(ManifestDownloader* downloader) {
    g_downloader = downloader;
}

ManifestDownload* GetManifestDownload(ManifestInfo* manifest) {
    return manifest ? &manifest->download : nullptr;
}

bool ManifestInfo::ReadDirectFileFromBuffer(ManifestInfo* manifest, char* text, std::size_t length) {
    std::array<std::uint8_t, 16> digest;
    MD5Digest(text, length, digest.data());
    manifest->digests.push_back(digest);

    // Work on a terminated copy so that no line can run past the text.
    std::vector<char> work(text, text + length);
    work.push_back('\0');
    char* cursor = work.data();
    std::size_t left = length;
    Manifests::ManifestItem* current = nullptr;

    while (left > 0 && *cursor) {
        Manifests::SplitLine line = Manifests::SplitItemLine(cursor, left);
        cursor += line.consumed;
        left -= line.consumed;
        if (!line.ok) {
            Record(0, kLevel, "ManifestInfo::ReadDirectFileFromBuffer - GetItemTag failed");
            return false;
        }
        if (!line.tag) continue;
        const char* tag = line.tag;
        const char* value = line.value;

        if (::strcasecmp(tag, "version") == 0) {
            manifest->version = static_cast<std::int32_t>(std::strtol(value, nullptr, 10));
            if (manifest->version == 1) return false;
            continue;
        }
        if (::strcasecmp(tag, "manifest") == 0) {
            if (!Manifests::ReadFile(manifest, value)) {
                Record(0, kLevel, "ManifestInfo::ReadDirectFileFromBuffer - manifest tag failed");
                return false;
            }
            // The nested document may have replaced the item read last.
            current = nullptr;
            continue;
        }
        if (::strcasecmp(tag, "manifest_partial") == 0) {
            if (manifest->serverList.empty()) RegisterServers(manifest);
            if (manifest->serverList.empty() && ReadIndirectFromURL(manifest, value)) {
                current = nullptr;
                continue;
            }
            if (!FileManifest::ReadIndirectFile(manifest, manifest->serverList, value)) {
                Record(0, kLevel, "ManifestInfo::ReadDirectFileFromBuffer - manifest_partial tag failed");
                return false;
            }
            current = nullptr;
            continue;
        }
        if (current && current->ParseAttribute(tag, value)) continue;

        current = nullptr;
        if (::strcasecmp(tag, "file") == 0) {
            if (!MakeFileItem(value)) return false;
            auto item = std::make_unique<Manifests::FileItem>(value);
            item->localPath = CanonicalPath(JoinToBase(manifest, value).c_str());
            item->key = GetPathId(item->localPath.c_str());
            item->sequence = manifest->nextFileSequence++;
            current = item.get();
            manifest->files[item->key] = std::move(item);
        } else if (::strcasecmp(tag, "server") == 0) {
            auto item = std::make_unique<Manifests::ServerItem>(value);
            current = item.get();
            manifest->servers[value] = std::move(item);
        } else if (::strcasecmp(tag, "serverpath") == 0) {
            auto item = std::make_unique<Manifests::ServerPathItem>(value);
            current = item.get();
            manifest->serverPaths[value] = std::move(item);
        } else if (::strcasecmp(tag, "timeslot") == 0) {
            auto item = std::make_unique<Manifests::TimeslotItem>(value);
            current = item.get();
            manifest->timeslots[value] = std::move(item);
        } else if (::strcasecmp(tag, "transport") == 0) {
            auto item = std::make_unique<Manifests::TransportItem>(value);
            current = item.get();
            manifest->transports[value] = std::move(item);
        } else if (::strcasecmp(tag, "parameter") == 0) {
            auto item = std::make_unique<Manifests::ParameterItem>(value);
            current = item.get();
            manifest->parameters[value] = std::move(item);
        } else {
            Record(0, kLevel, "ManifestInfo::ReadDirectFileFromBuffer - Tag Parsing failed");
        }
    }
    return true;
}

namespace Manifests {

bool ReadFile(ManifestInfo* manifest, const char* location) {
    if (!manifest || !location) return false;
    if (IsRemoteLocation(location)) {
        FrameScope frame(location, true);
        return frame.ok() && ReadIndirectFromURL(manifest, location);
    }
    std::string path = location;
    if (StartsWithNoCase(location, "file://")) {
        path = location + 7;
        if (!IsInsideFolder(path, manifest->baseDirectory)) {
            Record(0, kLevel, "Manifests::ReadFile - refused location %s", location);
            return false;
        }
    } else if (InsideDownload()) {
        // A downloaded manifest may name only files inside the base folder.
        if (!IsContainedName(location) || manifest->baseDirectory.empty()) {
            Record(0, kLevel, "Manifests::ReadFile - refused location %s", location);
            return false;
        }
        path = JoinToBase(manifest, location);
    }
    FrameScope frame(CanonicalPath(path.c_str()), false);
    return frame.ok() && ReadDirectFile(manifest, path.c_str());
}

bool ReadDirectFile(ManifestInfo* manifest, const char* path) {
    File::Handle* handle = nullptr;
    std::unique_ptr<char[]> buffer;
    std::uint64_t size = 0;
    bool loaded = false;
    if (File::Open(path, File::ModeReadExisting, &handle)) {
        File::FileInfo info;
        if (File::GetFileInfo(handle, &info) && info.size < 0x7FFFFFFF) {
            size = info.size;
            buffer.reset(new (std::nothrow) char[size + 1]);
            loaded = buffer && File::ReadBytesAt(handle, buffer.get(), 0, static_cast<std::uint32_t>(size));
        }
        File::Close(handle);
    }
    if (!loaded) {
        Record(0, kLevel, "Manifests::ReadDirectFile - LoadFile failed");
        return false;
    }
    buffer[size] = '\0';
    if (!ManifestInfo::ReadDirectFileFromBuffer(manifest, buffer.get(), size)) {
        Record(0, kLevel, "Manifests::ReadDirectFile - ReadDirectFileFromBuffer failed");
        return false;
    }
    return true;
}

}  // namespace Manifests

bool ReadIndirectFromURL(ManifestInfo* manifest, const char* url) {
    const char* slash = url ? std::strrchr(url, '/') : nullptr;
    if (!slash) return FileManifest::ReadIndirectFile(manifest, {}, url ? url : "");
    std::vector<std::string> servers{std::string(url, slash + 1)};
    return FileManifest::ReadIndirectFile(manifest, servers, slash + 1);
}

namespace FileManifest {

bool ReadIndirectFile(ManifestInfo* manifest, const std::vector<std::string>& servers, const char* path) {
    ManifestDownload* c = &manifest->download;
    if (c->cancelled.load()) return false;
    c->body.clear();
    c->bytesReceived = 0;
    c->result = 0;
    c->timeoutMs = 60000;

    FrameScope frame(std::string("indirect:") + path, true);
    if (!frame.ok()) return false;

    if (servers.empty()) {
        // Nowhere to download from: no attempt can ever succeed.
        Record(0, kLevel, "FileManifest::ReadIndirectFile - DownloadURL failed with no error");
        return false;
    }
    for (const std::string& server : servers) {
        if (!IsAcceptedServerLocation(manifest, server)) {
            Record(0, kLevel, "FileManifest::ReadIndirectFile - refused server %s", server.c_str());
            return false;
        }
    }

    std::uint32_t waitMs = 100;
    for (int attempt = 0; attempt < 10; ++attempt) {
        const bool attempted = g_downloader ? g_downloader->Download(servers, path, c)
                                            : Detail::DownloadWithServerList(servers, path, c);
        if (attempted) {
            if (c->cancelled.load()) {
                Record(0, kLevel, "FileManifest::ReadIndirectFile - DownloadURL canceled");
                return false;
            }
            if (c->result != 0) {
                Record(c->result, kHttpLevel, "%s - HTTP Download failed for %s. Error Code: %d",
                       "ReadIndirectFile", path, c->result);
            } else if (Pakvane::ValidateMD5(path, c->body.data(), c->body.size())) {
                if (g_notification) g_notification(path);
                std::vector<char> copy(c->body.begin(), c->body.end());
                copy.push_back('\0');
                return ManifestInfo::ReadDirectFileFromBuffer(manifest, copy.data(), copy.size() - 1);
            } else {
                Record(0, kLevel, "%s - MD5 validation failed for %s", "ReadIndirectFile", path);
            }
        }
        c->body.clear();
        c->bytesReceived = 0;
        if (c->result == 2) c->timeoutMs = std::min(kTimeoutCapMs, 2 * c->timeoutMs);
        if (!c->WaitUnlessCancelled(waitMs)) {
            Record(0, kLevel, "FileManifest::ReadIndirectFile - DownloadURL canceled");
            return false;
        }
        waitMs *= 2;
    }
    if (c->result != 0) {
        Record(c->result, kLevel, "FileManifest::ReadIndirectFile - DownloadURL failed - %s", path);
    } else {
        Record(0, kLevel, "FileManifest::ReadIndirectFile - DownloadURL failed with no error");
    }
    return false;
}

}  // namespace FileManifest

bool LoadManifest(ManifestInfo* manifest, const char* location, const char* baseDirectory, bool fromCache) {
    if (!location) return true;
    if (!manifest) return false;
    if (baseDirectory) manifest->baseDirectory = baseDirectory;
    if (!Manifests::ReadFile(manifest, location) || !ResolveManifest(manifest)) return false;
    if (fromCache) manifest->fromCache = true;
    return true;
}

void InsertScheduleRange(std::vector<Manifests::ScheduleEntry>* schedule, Time::Timestamp start,
                         std::int32_t usage, const Time::Timestamp* end) {
    auto at =
        std::find_if(schedule->begin(), schedule->end(),
                     [start](const Manifests::ScheduleEntry& entry) { return entry.timeOfDay >= start; });
    if (at == schedule->end()) {
        schedule->push_back({start, usage});
        if (end) schedule->push_back({*end, 100});
        return;
    }
    if (!end) {
        // Until midnight: later entries would break the order and are overruled anyway.
        schedule->erase(at, schedule->end());
        schedule->push_back({start, usage});
        return;
    }
    at = schedule->insert(at, {start, usage});
    auto moved = at + 1;
    moved->timeOfDay = *end;
    while (moved + 1 != schedule->end() && (moved + 1)->timeOfDay <= moved->timeOfDay) {
        moved->usage = (moved + 1)->usage;
        schedule->erase(moved + 1);
    }
}

void AddTimeslotToSchedule(Manifests::ServerItem* server, const Manifests::TimeslotItem& slot) {
    const Time::Timestamp midnight = Time::ParseTimeOfDay("0:00");
    if (slot.startTime == slot.endTime) {
        server->schedule = {{midnight, slot.usage}};
    } else if (slot.startTime < slot.endTime) {
        InsertScheduleRange(&server->schedule, slot.startTime, slot.usage, &slot.endTime);
    } else {
        InsertScheduleRange(&server->schedule, midnight, slot.usage, &slot.endTime);
        InsertScheduleRange(&server->schedule, slot.startTime, slot.usage, nullptr);
    }
}

bool ResolveManifest(ManifestInfo* manifest) {
    bool ok = true;
    ManifestInfo::RegisterServers(manifest);
    for (const auto& [name, server] : manifest->servers) {
        if (!IsAcceptedServerLocation(manifest, server->location)) {
            Record(0, kLevel, "ResolveManifest - refused location %s of server %s", server->location.c_str(),
                   name.c_str());
            ok = false;
        }
    }
    for (auto& [key, file] : manifest->files) {
        (void)key;
        if (file->size == 0) continue;
        if (!file->path.empty()) {
            auto it = manifest->serverPaths.find(file->path);
            if (it == manifest->serverPaths.end()) {
                Record(0, kLevel, "ResolveManifest - missing serverpath %s", file->path.c_str());
                ok = false;
            } else {
                file->path = it->second->path;
            }
        }
        file->transport = nullptr;
        if (!file->transportItem.empty()) {
            auto it = manifest->transports.find(file->transportItem);
            if (it != manifest->transports.end()) {
                file->transport = it->second.get();
            } else if (manifest->version >= 2) {
                Record(0, kLevel, "ResolveManifest - missing transport %s", file->transportItem.c_str());
                ok = false;
            }
        }
    }
    for (auto& [name, server] : manifest->servers) {
        (void)name;
        for (const std::string& id : server->timeslotIds) {
            auto it = manifest->timeslots.find(id);
            if (it == manifest->timeslots.end()) {
                Record(0, kLevel, "ResolveManifest - missing timeslot %s", id.c_str());
                ok = false;
                continue;
            }
            AddTimeslotToSchedule(server.get(), *it->second);
        }
    }
    return ok;
}

bool LoadStreamingManifest(const char* location, const char* workingDirectory, const char* cachedPath) {
    ManifestInfo* manifest = GetManifest();
    if (!location) return true;
    if (LoadManifest(manifest, location, workingDirectory, false)) {
        if (cachedPath) WriteDirectFile(manifest, cachedPath);
        return true;
    }
    ClearManifest(manifest);
    if (cachedPath) return LoadManifest(manifest, cachedPath, workingDirectory, true);
    return false;
}

bool AddLocalPartialFile(const char* path, std::int32_t* chunkSize, std::uint64_t* size,
                         std::int32_t* fileVersion) {
    Storage::Trailer trailer;
    if (!Storage::ReadTrailerOfPath(path, &trailer)) return false;
    if (chunkSize) *chunkSize = static_cast<std::int32_t>(trailer.chunkSize);
    if (size) *size = trailer.size;
    if (fileVersion) *fileVersion = trailer.identity;

    const std::string canonical = CanonicalPath(path);
    Manifests::FileItem item(canonical);
    item.localPath = canonical;
    item.path = "old-version1-base";
    item.transportItem = path;
    item.size = static_cast<std::int64_t>(trailer.size);
    item.fileVersion = trailer.identity;
    item.flags = 0;
    GetManifest()->AddFileItem(GetPathId(canonical.c_str()), item);
    return true;
}

}  // namespace Vexmoor::Streaming
