/*
 * Joins the two bases: the task's Run blocks in StartAndWait until the torrent has left the
 * session, and cancelling the task stops the torrent, which is what lets that wait return.
 */
#include "Agent/Engine/DownloaderObj.h"

namespace Agent {

DownloaderObj::DownloaderObj(std::string torrentPath, std::string destination,
                             Downloader::Configuration* configuration)
    : IDownloader(std::move(torrentPath), nullptr, std::move(destination), configuration),
      IAsyncTask("Download") {}

DownloaderObj::DownloaderObj(const TorrentData* data, std::string destination,
                             Downloader::Configuration* configuration)
    : IDownloader(std::string(), data, std::move(destination), configuration), IAsyncTask("Download") {}

void DownloaderObj::OnCancel() {
    Stop();
}

int DownloaderObj::Run() {
    return StartAndWait() ? 0 : 1;
}

}  // namespace Agent
