// The background download of a product's data (typically the next version's, tagged "NEXT")
// while the product stays playable: the handler behind /backfill/<uid>. Clients pause it, limit
// its rate, reorder its buckets and files, stop it at a bucket and move its thresholds while it
// runs. Kept in agent.db as the saved-task type "backfill".
#pragma once

#include <atomic>
#include <cstdint>

#include "Agent/Engine/DownloadInfoProvider.h"
#include "Agent/Engine/IDownloader.h"
#include "Agent/Engine/StatusInfo.h"
#include "Agent/Products/GameResource.h"
#include "Agent/Tasks/AsyncTask.h"

namespace Agent {

class BackfillDownloader : public IDownloader, public IAsyncHandler, public IDownloadInfoProvider {
public:
    static constexpr int32_t kCreated = 1008;
    static constexpr int32_t kRunning = 1005;
    static constexpr int32_t kFinished = 1009;

    // The product's torrent into `destination` (its install folder) with the prepared settings.
    BackfillDownloader(Product* product, std::string destination, Downloader::Configuration* configuration);
    ~BackfillDownloader() override;

    // Refreshes the product, then downloads until the torrent is removed; 1 when the refresh or
    // the download failed, else 0.
    int Run() override;
    // A run that threw: failed with 2212, and the product's operation is given back.
    void OnRunFailed() override;
    void OnCancel() override;
    int32_t GetStatus(::Json::Object& reply) override;
    // Applies the request keys in their order; 400 with "error" 2311 and the offending key at the
    // first bad value (earlier keys keep their effect), else 200.
    int32_t Configure(const ::Json::Element* body, ::Json::Object& reply) override;
    bool AcceptsPostWhileRunning() override { return true; }
    void SaveConfig(const std::string& name, ::Json::Object& object) override;
    const char* GetTypeName() const override { return "backfill"; }
    void WriteDownloadInfo(::Json::Object& object) override;

    void OnTorrentResumed(Shared::BitTorrent::TorrentRecord& record) override;
    void OnFilesReleased(Shared::BitTorrent::TorrentRecord& record) override;

    // The admitted backfill operation, held until the run ends.
    void SetOperation(Operation* operation);

    int32_t GetState() const { return state_.load(); }
    Product* GetProduct() const { return product_.get(); }

private:
    std::atomic<int32_t> state_{kCreated};
    StatusInfo* status_;  // one reference held
    ProductRef product_;
    std::mutex operationMutex_;
    Vexmoor::Jobs::RefPtr<Operation> operation_;
};

}  // namespace Agent
