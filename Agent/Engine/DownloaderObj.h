// A download as a plain task named "Download": its owner (the installer task, the self-updater,
// the rebase) attaches a StatusInfo, starts the task and polls the status.
#pragma once

#include <string>

#include "Agent/Engine/IDownloader.h"
#include "Agent/Tasks/AsyncTask.h"

namespace Agent {

class DownloaderObj : public IDownloader, public IAsyncTask {
public:
    DownloaderObj(std::string torrentPath, std::string destination, Downloader::Configuration* configuration);
    // The caller keeps `data` and its bytes alive for the life of the downloader.
    DownloaderObj(const TorrentData* data, std::string destination, Downloader::Configuration* configuration);

    void OnCancel() override;
    // 0 when the torrent ran until the session removed it, 1 when it could not be added.
    int Run() override;
};

}  // namespace Agent
