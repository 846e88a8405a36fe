#include "Agent/Streaming/TextFetcher.h"

#include "Packages/URL/DownloadURL.h"

namespace Skirn {

TextFetcher::TextFetcher(std::string url, Vexmoor::Thread::Event* externalEvent, int32_t timeoutMs)
    : externalEvent_(externalEvent), timeoutMs_(timeoutMs), url_(std::move(url)) {}

bool TextFetcher::OnData(const uint8_t* bytes, int32_t length) {
    if (bytes && length > 0) text_.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    return true;
}

void TextFetcher::OnComplete(Vexmoor::URL::DownloadResult result) {
    if (result == Vexmoor::URL::Success && status_ == 204) text_.clear();
    result_ = result;
    if (externalEvent_) externalEvent_->Set();
    completion_.Set();
}

bool TextFetcher::Fetch() {
    status_ = 0;
    const bool performed = Vexmoor::URL::DownloadURL(url_.c_str(), this);
    return performed && result_ == Vexmoor::URL::Success;
}

}  // namespace Skirn
