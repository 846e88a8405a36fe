// The installer task's downloads through the download engine: a DownloaderObj over a copy of the
// engine's settings, with a StatusInfo that the task polls.
#include <algorithm>
#include <memory>

#include "Agent/Engine/DownloadEngine.h"
#include "Agent/Engine/DownloaderObj.h"
#include "Agent/Engine/StatusInfo.h"
#include "Agent/Products/TomeDownload.h"
#include "System/Jobs/Job.h"

namespace Agent {

namespace {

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
        return downloader_->IsActive();
    }
    void Stop() override { downloader_->Stop(); }
    int32_t GetCode() override { return status_->GetCode(); }
    uint32_t GetDownloadRate() override { return uint32_t(std::max<int32_t>(0, status_->GetDownloadRate())); }
    int64_t GetTotalBytes() override { return status_->GetTotalBytes(); }
    int64_t GetDownloadedBytes() override { return status_->GetDownloadedBytes(); }
    bool IsComplete() override {
        if (!status_->IsValid()) return false;
        for (int i = 0; i < 3; ++i)
            if (!status_->GetClass(i).complete) return false;
        return true;
    }

private:
    Vexmoor::Jobs::RefPtr<DownloaderObj> downloader_;
    Vexmoor::Jobs::RefPtr<StatusInfo> status_;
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
