// The default downloader of indirect manifests: one synchronous transfer
// through a server list of the URL package.

#include "Packages/Streaming/ManifestLoad.h"
#include "Packages/URL/HttpCallback.h"
#include "Packages/URL/ServerList.h"

namespace Vexmoor::Streaming::Detail {

// Waits this long for a silent server before the list moves to the next one.
constexpr std::uint32_t kServerWaitMs = 100;

namespace {

// Reads the download's cancel flag while the attempt runs, also while the server is silent.
class ManifestCallback : public System_Streaming::HttpCallback {
public:
    explicit ManifestCallback(ManifestDownload* download) : download_(download) {}
    bool IsCancelled() override { return download_->cancelled.load(); }
    bool IsStopRequested() override { return download_->cancelled.load(); }

private:
    ManifestDownload* download_;
};

}  // namespace

bool DownloadWithServerList(const std::vector<std::string>& servers, const std::string& path,
                            ManifestDownload* download) {
    auto* list = new URL::ServerList(URL::ServerListForm::Core);
    list->AddRef();
    for (const std::string& server : servers) list->AddServer(server.c_str());
    ManifestCallback callback(download);
    callback.timeoutMs = download->timeoutMs;
    const bool ok = URL::DownloadFromServerList(list, path.c_str(), &callback, kServerWaitMs);
    list->Release();
    download->body = std::move(callback.body);
    download->bytesReceived = callback.bytesReceived;
    download->result = callback.result;
    // A transfer that ended with a failure was still an attempt: its result is reported.
    return ok || callback.result != URL::Success;
}

}  // namespace Vexmoor::Streaming::Detail
