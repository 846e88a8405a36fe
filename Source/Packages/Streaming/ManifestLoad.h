// Loading the process-wide streaming manifest: from a local file (a direct
// manifest), from the servers named in another manifest (an indirect
// manifest, checked by the MD5 digest in its file name), and from nested
// "manifest" and "manifest_partial" lines; then linking the items.
//
// Every failure is a false result plus one entry on the calling thread's
// file-error chain. Text from a download is outside input: its file names
// must stay inside the manifest's base folder, its nested locations must be
// http(s) URLs or files inside that folder, and nesting is bounded and may
// not loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Packages/Streaming/Manifest.h"

namespace Vexmoor::Streaming {

// The process-wide manifest, created on first use.
ManifestInfo* GetManifest();
void DestroyManifest();
// Empties the manifest's items and resets its download state (time-out 60000 ms).
void ClearManifest(ManifestInfo* manifest);

// The prefix that marks a location as remote, initially "http://" (compared
// without regard to case; an "https://" location counts as remote too while
// the prefix is "http://"). Empty: every location is local.
void SetRemotePrefix(const char* prefix);
bool IsRemoteLocation(const char* location);

// Called with the path of every indirect manifest that passed its digest
// check, before it is parsed.
using ManifestNotification = void (*)(const char* location);
void SetManifestNotification(ManifestNotification callback);

class ManifestDownloader {
public:
    virtual ~ManifestDownloader() = default;
    // Fetches `path` from the first server that answers; fills the record's
    // body and result. False when no attempt could be made at all.
    virtual bool Download(const std::vector<std::string>& servers, const std::string& path,
                          ManifestDownload* download) = 0;
};
// Replaces the downloader (null: HTTP through the URL package's server lists).
void SetManifestDownloader(ManifestDownloader* downloader);
// The download state of the process-wide manifest (cancel through it).
ManifestDownload* GetManifestDownload(ManifestInfo* manifest);

namespace Manifests {
// A remote location is read as an indirect manifest, anything else as a file.
bool ReadFile(ManifestInfo* manifest, const char* location);
bool ReadDirectFile(ManifestInfo* manifest, const char* path);
}  // namespace Manifests

// One server (the URL up to and including its last "/") and the rest as path.
bool ReadIndirectFromURL(ManifestInfo* manifest, const char* url);

namespace FileManifest {
// Ten attempts with waits of 100 ms doubling; the body must match the digest
// in the path's file name. An attempt that timed out doubles the time-out, up to
// 240000 ms. A cancel ends the running attempt and the wait.
bool ReadIndirectFile(ManifestInfo* manifest, const std::vector<std::string>& servers, const char* path);
}  // namespace FileManifest

// A null location succeeds; a given base folder replaces the manifest's.
bool LoadManifest(ManifestInfo* manifest, const char* location, const char* baseDirectory, bool fromCache);
// A time slot's usage from its start to its end (a slot whose end is before its start wraps
// past midnight; equal start and end: all day) in a server's use schedule, kept in time order.
void AddTimeslotToSchedule(Manifests::ServerItem* server, const Manifests::TimeslotItem& slot);
void InsertScheduleRange(std::vector<Manifests::ScheduleEntry>* schedule, Time::Timestamp start,
                         std::int32_t usage, const Time::Timestamp* end);
// Links file items to server paths and transports, servers to time slots.
bool ResolveManifest(ManifestInfo* manifest);
// Loads the process-wide manifest; on success a cached copy is written to
// `cachedPath`; on failure the cached copy is loaded instead (when given).
bool LoadStreamingManifest(const char* location, const char* workingDirectory, const char* cachedPath);
// Adopts an existing partial file (its trailer) as a file item of the
// process-wide manifest; out values that are not null get the trailer's.
bool AddLocalPartialFile(const char* path, std::int32_t* chunkSize, std::uint64_t* size,
                         std::int32_t* fileVersion);

}  // namespace Vexmoor::Streaming
