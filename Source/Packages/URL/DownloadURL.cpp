/*
 * Takes a URL and a callback through one transfer: DownloadURL builds the request, sets up a
 * Transfer, then runs it on this thread or hands it to the download thread. It deletes the
 * transfer itself except after a successful hand-over. The path of extra certificate authorities
 * is kept here under its own lock.
 */
#include "Packages/URL/DownloadURL.h"

#include <mutex>

#include "Packages/URL/DownloadThread.h"
#include "Packages/URL/Request.h"
#include "Packages/URL/Transfer.h"

namespace Vexmoor::URL {

namespace {
std::mutex& AuthoritiesLock() {
    // Never deleted, so a thread still running during static destruction can lock it.
    static auto* lock = new std::mutex;
    return *lock;
}
std::string& Authorities() {
    static auto* path = new std::string;
    return *path;
}
}  // namespace

void SetExtraCertificateAuthorities(const char* pemPath) {
    std::lock_guard<std::mutex> guard(AuthoritiesLock());
    Authorities() = pemPath ? pemPath : "";
}

std::string GetExtraCertificateAuthorities() {
    std::lock_guard<std::mutex> guard(AuthoritiesLock());
    return Authorities();
}

bool DownloadURL(const char* url, DownloadCallback* callback) {
    Detail::Request request;
    if (!Detail::BuildRequest(url, callback, &request)) return false;
    // Read before the request is moved into the transfer, which may be deleted by the time it is
    // needed.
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
    if (transfer->RunsOnCallingThread()) {
        // Started and ended here: its result went to the callback, as the download thread's do.
        transfer->RunHere();
        delete transfer;
        return true;
    }
    if (!Detail::StartOnDownloadThread(transfer)) {
        delete transfer;
        return false;
    }
    return true;
}

}  // namespace Vexmoor::URL
