// Fuzzes the reader of tracker announce replies: the input is the bencoded
// body, read as an ordinary and as a "stopped" announce's reply, and then
// reconciled with a seed list as the torrent does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Agent/BitTorrent/TrackerAnnounce.h"
#include "Agent/BitTorrent/WebSeedList.h"

namespace {

using namespace Shared::BitTorrent;

class NoControl : public WebSeedControl {
public:
    void Connect(WebSeed&) override {}
    void Disconnect(WebSeed& seed, const std::string&) override { seed.connected = false; }
    void SetRateLimit(WebSeed&, int32_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    for (const bool stopped : {false, true}) {
        TrackerReply reply;
        std::string error;
        if (!ReadTrackerReply(body, stopped, &reply, &error)) {
            if (error.empty()) __builtin_trap();  // a refusal always says why
            continue;
        }
        if (!reply.failureReason.empty() && reply.direct.present) __builtin_trap();
        WebSeedList list(1);
        list.Add("http://127.0.0.1/");
        NoControl control;
        int32_t limit = 0;
        const auto working = list.Reconcile(reply.direct, {"http://127.0.0.2/"}, &limit, control);
        for (const auto& seed : list.Seeds())
            if (!IsSeedUrl(seed->url)) __builtin_trap();  // only http and https URLs become seeds
        (void)TrackerReplyText("t", "u", reply.peers.size(), reply.direct.threshold, working);
    }
    return 0;
}
