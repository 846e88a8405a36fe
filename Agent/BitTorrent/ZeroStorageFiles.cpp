/*
 * Answers reads with zeros, cut off at the declared size.
 */
#include "Agent/BitTorrent/ZeroStorageFiles.h"

#include <algorithm>
#include <cstring>

namespace Shared::BitTorrent {

bool ZeroStorageFile::Read(std::int64_t offset, void* buffer, std::uint32_t* length) {
    // With size 100 and offset 90, a request for 32 bytes yields 10; past the end it yields 0.
    const std::int64_t available = std::max<std::int64_t>(0, size_ - offset);
    *length = static_cast<std::uint32_t>(std::min<std::int64_t>(*length, available));
    std::memset(buffer, 0, *length);
    return true;
}

}  // namespace Shared::BitTorrent
