// The installer task's downloads through the download engine: a DownloaderObj over a copy of the
// engine's settings, with a StatusInfo that the task polls.
#include <algorithm>
#include <memory>

#include "Agent/Engine/DownloadEngine.h"
#include "Agent/Engine/DownloaderObj.h"
#include "Agent/Engine/StatusInfo.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Products/TomeDownload.h"
#include "System/Jobs/Job.h"

namespace Agent {

namespace {

// How long the end of a download waits for the session to let go of its folder.
constexpr uint32_t kStorageReleaseBoundMs = 60000;

class EngineTomeDownloader : public ITomeDownloader {
public:
    EngineTomeDownloader(Vexmoor::Jobs::RefPtr<DownloaderObj> downloader,
                         Vexmoor::Jobs::RefPtr<StatusInfo> status)
        : downloader_(std::move(downloader)), status_(std::move(status)) {}
    ~EngineTomeDownloader() override {
        downloader_->Stop();
        downloader_->Wait();
    }

    bool Start() override { return downloader_->Start(); }
    bool IsActive() override {
        // A finished torrent holds all its data: its download ends here.
        if (IsComplete() && downloader_->IsActive()) downloader_->Stop();
        if (downloader_->IsActive()) return true;
        // The session closes a removed torrent's files after it let the torrent go: the download
        // has ended only once nothing of the session holds the folder any more.
        if (!released_) {
            released_ = true;
            if (DownloadEngine* engine = DownloadEngine::Instance()) {
                if (!engine->WaitForStorageReleased(downloader_->Destination(), kStorageReleaseBoundMs))
                    LogOut(kAgentErrorsLog, "The download's storage of '%s' was not released in time\n",
                           downloader_->Destination().c_str());
                engine->Release();
            }
        }
        return false;
    }
    void Stop() override { downloader_->Stop(); }
    int32_t GetCode() override { return status_->GetCode(); }
    uint32_t GetDownloadRate() override { return uint32_t(std::max<int32_t>(0, status_->GetDownloadRate())); }
    int64_t GetTotalBytes() override { return status_->GetTotalBytes(); }
    int64_t GetDownloadedBytes() override { return status_->GetDownloadedBytes(); }
    // Not the byte counts: they reach the total while the last piece still waits for its check,
    // before its file is assembled where the installer looks.
    bool IsComplete() override { return status_->IsFinished(); }

private:
    Vexmoor::Jobs::RefPtr<DownloaderObj> downloader_;
    Vexmoor::Jobs::RefPtr<StatusInfo> status_;
    bool released_ = false;  // only the owner's thread polls
};

std::shared_ptr<ITomeDownloader> MakeEngineDownloader(const std::string& torrentFile,
                                                      const std::string& folder) {
    DownloadEngine* engine = DownloadEngine::Instance();
    if (engine == nullptr) return nullptr;
    Downloader::Configuration* configuration = engine->NewDownloadConfiguration();
    engine->Release();
    if (configuration == nullptr) return nullptr;
    configuration->ClearChangeLog();
    Vexmoor::Jobs::RefPtr<StatusInfo> status(new StatusInfo);
    Vexmoor::Jobs::RefPtr<DownloaderObj> downloader(new DownloaderObj(torrentFile, folder, configuration));
    configuration->Release();
    downloader->SetStatus(status.get());
    return std::make_shared<EngineTomeDownloader>(std::move(downloader), std::move(status));
}

const bool g_registered = [] {
    SetTomeDownloaderFactory(MakeEngineDownloader);
    return true;
}();

}  // namespace

}  // namespace Agent
