// Fuzzes the reader of the publisher's extra torrent keys: the input is the
// .torrent file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Agent/BitTorrent/TorrentExtras.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Shared::BitTorrent;
    if (size > (1u << 20)) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TorrentExtras extras;
    std::string error;
    if (ReadTorrentExtras(bytes, &extras, &error)) {
        for (const std::string& url : extras.direct_download_urls) (void)SplitDirectDownload(url);
    } else if (error.empty()) {
        __builtin_trap();  // a refusal always says why
    }
    (void)RepairUtf8(bytes);
    return 0;
}
