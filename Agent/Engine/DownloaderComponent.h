// A download as a step of an update chain, named "Download": its status handler turns the
// torrent's events into update notifications (sections are the three classes of priority
// buckets) and piece notifications for the on-demand updater, the patcher and the repair task.
#pragma once

#include <string>
#include <vector>

#include "Agent/Engine/DownloadStatusHandler.h"
#include "Agent/Engine/IDownloader.h"
#include "Agent/Engine/PieceListener.h"
#include "Agent/Engine/UpdateComponent.h"

namespace Agent {

class DownloaderComponent : public IDownloader, public IUpdateComponent, public PieceListener {
public:
    using StatusHandler = DownloadStatusHandler;

    DownloaderComponent(std::string torrentPath, std::string destination,
                        Downloader::Configuration* configuration);
    ~DownloaderComponent() override;

    void OnCancel() override;
    // Reports under the component's source; 0 when the torrent ran until the session removed it,
    // 1 when it could not be added.
    int Run() override;
    // Keeps the thresholds and applies them to the download.
    void SetThresholds(const std::vector<int32_t>& thresholds) override;
    void AddUpdateListener(UpdateListener* listener) override;
    void RemoveUpdateListener(UpdateListener* listener) override;

    // Replaces the status handler (the repair task installs its own) and makes it the
    // download's status; one reference held.
    void SetStatusHandler(StatusHandler* handler);
    // The handler, without a reference added; piece listeners are added to it directly.
    StatusHandler* GetStatusHandler();

    // As a piece listener of another download, the component stops when that one finishes.
    void OnPieceCompleted(int32_t, bool) override {}
    void OnFileList(const std::vector<Shared::BitTorrent::FileInfo>&, int32_t) override {}
    void OnPriorities(const Scoped<PriorityInfo>&) override {}
    void OnDownloadRate(int32_t) override {}
    void OnCheckingStarted() override {}
    void OnFinished() override;

private:
    std::mutex handlerMutex_;
    StatusHandler* handler_ = nullptr;  // one reference held; guarded by handlerMutex_
};

}  // namespace Agent
