// The update component that moves a product to a new baseline (rebase) or to a new layout
// (migration): it downloads the one patch its product record names, by BitTorrent when the
// address names a ".torrent" file and over HTTP otherwise, checks it, and installs it with the
// installer engine. A migration installs under the product's own code with its locales and then
// writes the selected locale into "Launcher.db". Its task thread is "AgentUpdater".
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Agent/AgentInstaller/Source/Engine/RunInstaller.h"
#include "Agent/Engine/ListenerRegistry.h"
#include "Agent/Engine/UpdateComponent.h"
#include "Agent/Engine/UpdateListener.h"
#include "Agent/Products/Product.h"
#include "Agent/Products/TomeDownload.h"
#include "System/Jobs/Job.h"

namespace Agent {

class Rebase : public IUpdateComponent, public ListenerRegistry<UpdateListener> {
public:
    Rebase(Product* product, bool migration);
    ~Rebase() override;

    void AddUpdateListener(UpdateListener* listener) override { AddListener(listener); }
    void RemoveUpdateListener(UpdateListener* listener) override { RemoveListener(listener); }

    int Run() override;
    void OnCancel() override;

    // The mode's patch_path inside install_dir; empty when the record has none.
    std::string GetPatchPath() const;
    // The mode's uri.
    std::string GetPatchUri() const;
    bool IsMigration() const { return migration_; }
    int64_t GetPatchSize() const { return patchSize_.load(); }

    // The file part of an address: after the last '/', before any query or fragment.
    static std::string FileName(const std::string& uri);

private:
    // False when the run must end without a report of success (the failure, if any, reported).
    bool Install();
    bool DownloadPatch(const std::string& destination);
    // 0, or the code the download failed with.
    int32_t DownloadByTorrent(const std::string& uri, const std::string& destination,
                              const uint8_t (&md5)[16]);
    int32_t DownloadPlain(const std::string& uri, const std::string& destination, const uint8_t (&md5)[16]);
    bool PayloadIsSigned(const std::string& destination);
    // The engine's answer; `error` gets the message the engine recorded in this run.
    int RunInstallerEngine(const std::string& destination, std::string* error);
    bool WriteLauncherDb();
    void ReportProgress(double fraction, bool downloadDone);
    void Fail(int32_t code, int32_t stage, const std::string& message = std::string());
    // Waits one poll period; false at once when cancelled.
    bool WaitPollPeriod();
    bool Cancelled() const { return cancelRequested_.load(); }

    Vexmoor::Jobs::RefPtr<Product> product_;
    const bool migration_;
    std::atomic<int64_t> patchSize_{0};
    std::atomic<bool> cancelRequested_{false};
    std::mutex mutex_;                    // guards downloader_
    InstallerEngineTicket engineTicket_;  // held while our run has the installer engine
    std::condition_variable wake_;
    std::shared_ptr<ITomeDownloader> downloader_;
};

}  // namespace Agent
