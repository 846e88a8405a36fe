#include "Packages/URL/DownloadURL.h"

#include "Packages/URL/DownloadThread.h"
#include "Packages/URL/Request.h"
#include "Packages/URL/Transfer.h"

namespace Vexmoor::URL {

bool DownloadURL(const char* url, DownloadCallback* callback) {
    Detail::Request request;
    if (!Detail::BuildRequest(url, callback, &request)) return false;
    const bool synchronous = request.synchronous;
    auto* transfer = new Detail::Transfer(callback, std::move(request));
    if (!transfer->Setup()) {
        delete transfer;
        return false;
    }
    if (synchronous) {
        const DownloadResult result = transfer->RunHere();
        delete transfer;
        callback->WaitForCompletion();
        return result == Success;
    }
    if (!Detail::StartOnDownloadThread(transfer)) {
        delete transfer;
        return false;
    }
    return true;
}

}  // namespace Vexmoor::URL
