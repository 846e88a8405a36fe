// How the installer task downloads its installer data by torrent: one downloader per download,
// made for the torrent file and the folder it fills, started, polled and stopped by the task.
// The download engine's downloader with its status record stands behind it; tests put a
// scripted one in place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Agent {

class ITomeDownloader {
public:
    virtual ~ITomeDownloader() = default;
    // Starts the download task; false when it did not start.
    virtual bool Start() = 0;
    // The download task still runs.
    virtual bool IsActive() = 0;
    // Stops the download and removes its torrent (the task's cancel).
    virtual void Stop() = 0;
    // The status record's code: 0, a warning (800 to 809) or an error (2100 to 2700).
    virtual int32_t GetCode() = 0;
    virtual uint32_t GetDownloadRate() = 0;
    virtual int64_t GetTotalBytes() = 0;
    virtual int64_t GetDownloadedBytes() = 0;
    // Every wanted byte of the torrent is present.
    virtual bool IsComplete() = 0;
};

// (torrent file, destination folder) → a downloader not started yet, or none.
using TomeDownloaderFactory = std::function<std::shared_ptr<ITomeDownloader>(const std::string& torrentFile,
                                                                             const std::string& folder)>;

// Installs the maker of downloaders (an empty one removes it).
void SetTomeDownloaderFactory(TomeDownloaderFactory factory);
// The installed maker (empty when none).
TomeDownloaderFactory GetTomeDownloaderFactory();
// A downloader from the installed maker; none when there is no maker.
std::shared_ptr<ITomeDownloader> MakeTomeDownloader(const std::string& torrentFile,
                                                    const std::string& folder);

}  // namespace Agent
