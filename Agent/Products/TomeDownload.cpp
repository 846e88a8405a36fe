#include "Agent/Products/TomeDownload.h"

#include <mutex>

namespace Agent {

namespace {

std::mutex g_lock;

TomeDownloaderFactory& Factory() {
    static TomeDownloaderFactory factory;
    return factory;
}

}  // namespace

void SetTomeDownloaderFactory(TomeDownloaderFactory factory) {
    std::lock_guard<std::mutex> lock(g_lock);
    Factory() = std::move(factory);
}

TomeDownloaderFactory GetTomeDownloaderFactory() {
    std::lock_guard<std::mutex> lock(g_lock);
    return Factory();
}

std::shared_ptr<ITomeDownloader> MakeTomeDownloader(const std::string& torrentFile,
                                                    const std::string& folder) {
    TomeDownloaderFactory factory;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        factory = Factory();
    }
    return factory ? factory(torrentFile, folder) : nullptr;
}

}  // namespace Agent
