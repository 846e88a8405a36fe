/*
 * Gathers a response body in memory and, when the transfer ends, stores the result before setting
 * the event that waiters need.
 */
#include "Packages/URL/HttpCallback.h"

namespace System_Streaming {

bool HttpCallback::OnData(const uint8_t* bytes, int32_t length) {
    if (length > 0) {
        body.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
        bytesReceived += length;
    }
    return true;
}

void HttpCallback::OnComplete(Vexmoor::URL::DownloadResult value) {
    result = value;
    completion.Set();
}

}  // namespace System_Streaming
