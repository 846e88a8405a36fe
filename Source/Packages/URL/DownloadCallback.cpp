/*
 * Sorts transfer results into those that count against a server and the rest, and picks the
 * default HTTP method from the callback's own answers.
 */
#include "Packages/URL/DownloadCallback.h"

namespace Vexmoor::URL {

bool IsServerFailure(DownloadResult result) {
    switch (result) {
        case Failed:
        case TimedOut:
        case NotFound:
        case Forbidden:
        case HostNotFound:
        case NotConnected:
            return true;
        default:
            return false;
    }
}

const char* DownloadCallback::GetMethod() {
    if (GetPostData() != nullptr) return "POST";
    return WantsBody() ? "GET" : "HEAD";
}

}  // namespace Vexmoor::URL
