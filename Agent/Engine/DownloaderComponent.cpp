/*
 * Runs a torrent download as an update component. It owns a reference to a status handler, which
 * the downloader base reports to and on which update listeners are registered. Run passes the
 * component's source number to that handler, then blocks until the download ends.
 */
#include "Agent/Engine/DownloaderComponent.h"

namespace Agent {

DownloaderComponent::DownloaderComponent(std::string torrentPath, std::string destination,
                                         Downloader::Configuration* configuration)
    : IDownloader(std::move(torrentPath), nullptr, std::move(destination), configuration),
      IUpdateComponent("Download") {
    auto* handler = new StatusHandler;
    handler->AddRef();
    SetStatusHandler(handler);
    // SetStatusHandler took a reference of its own, so the constructor's can go.
    handler->Release();
}

DownloaderComponent::~DownloaderComponent() {
    SetStatusHandler(nullptr);
}

void DownloaderComponent::SetStatusHandler(StatusHandler* handler) {
    // Taken before the old one is released, so setting the same handler again cannot destroy it.
    if (handler != nullptr) handler->AddRef();
    StatusHandler* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(handlerMutex_);
        old = handler_;
        handler_ = handler;
    }
    SetStatus(handler);
    // Last, after the base has been given the new handler, and outside the mutex.
    if (old != nullptr) old->Release();
}

DownloaderComponent::StatusHandler* DownloaderComponent::GetStatusHandler() {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    return handler_;
}

void DownloaderComponent::OnCancel() {
    Stop();
}

int DownloaderComponent::Run() {
    // Set before the start, so notifications carry this number instead of the default -1.
    if (StatusHandler* handler = GetStatusHandler()) handler->SetSource(GetSource());
    return StartAndWait() ? 0 : 1;
}

void DownloaderComponent::SetThresholds(const std::vector<int32_t>& thresholds) {
    IUpdateComponent::SetThresholds(thresholds);
    ApplyThresholds(thresholds);
}

void DownloaderComponent::AddUpdateListener(UpdateListener* listener) {
    if (StatusHandler* handler = GetStatusHandler()) handler->UpdateListeners().AddListener(listener);
}

void DownloaderComponent::RemoveUpdateListener(UpdateListener* listener) {
    if (StatusHandler* handler = GetStatusHandler()) handler->UpdateListeners().RemoveListener(listener);
}

void DownloaderComponent::OnFinished() {
    Stop();
}

}  // namespace Agent
