// The task that installs a product for the first time once its installation form is ready, on
// its own thread "AgentInstaller": it downloads the installer data by torrent when the form names
// one, fills the installer's parameters from the form and the product, runs the installer engine
// and removes the temporary download folder. It reports progress, impediments, errors and
// completion to its listeners (the install handler).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Engine/RunInstaller.h"
#include "Agent/Engine/ListenerRegistry.h"
#include "Agent/Engine/UpdateComponent.h"
#include "Agent/Engine/UpdateListener.h"
#include "Agent/Products/GameResource.h"
#include "Agent/Products/InstallerHandshaking.h"
#include "Agent/Products/TomeDownload.h"

namespace Agent {

class Installer : public IUpdateComponent, public ListenerRegistry<UpdateListener> {
public:
    // The form is not owned: the owner keeps it alive longer than the task.
    Installer(Product* product, const InstallerHandshaking* form);
    ~Installer() override;

    int Run() override;
    void OnCancel() override;

    void AddUpdateListener(UpdateListener* listener) override { AddListener(listener); }
    void RemoveUpdateListener(UpdateListener* listener) override { RemoveListener(listener); }
    // Set by the owner before the start: the download rate (bytes per second) and the bytes of
    // installer data still to come.
    void SetSpeedCallback(std::function<void(uint32_t)> callback) { speedCallback_ = std::move(callback); }
    void SetRemainingCallback(std::function<void(uint64_t)> callback) {
        remainingCallback_ = std::move(callback);
    }

    // The downloaded folder when there is one, else the form's tome_path, else its tome_dir.
    std::string GetSourcePath() const;
    // The installer parameter that names an installer-data source: 1 for an existing file, 25
    // for anything else (a folder).
    static int SourceParameterIndex(const std::string& source);
    // The name the downloaded torrent file gets: the URL's last component when that is a plain
    // file name, else "tome.torrent".
    static std::string TorrentFileName(const std::string& url);

    int64_t GetTotal() const { return total_; }

private:
    int32_t DownloadTome();
    int32_t RunInstallerEngine();
    void SetInstallerParameters();
    void OnInstallProgress(double fraction);
    void OnInstallerStatus(int32_t code);
    bool Cancelled() const { return cancelled_.load(); }
    // Waits up to the poll period; false at once when cancelled.
    bool WaitPollPeriod();

    ProductRef product_;
    const InstallerHandshaking* form_;
    int64_t total_ = 1000000;
    int64_t base_ = 0;
    std::string downloadedFolder_;
    std::string tempFolder_;
    std::string engineError_;  // the engine's message on a failed run, copied while it was ours
    std::shared_ptr<ITomeDownloader> downloader_;
    std::mutex downloaderLock_;
    std::condition_variable wake_;
    std::atomic<bool> cancelled_{false};
    std::function<void(uint32_t)> speedCallback_;
    std::function<void(uint64_t)> remainingCallback_;
    // Held for the engine run: the cancel reaches the engine only while it is this task's run.
    InstallerEngineTicket engineTicket_;
};

}  // namespace Agent
