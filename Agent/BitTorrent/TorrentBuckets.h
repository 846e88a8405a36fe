// The buckets' view of a torrent of the library: its files with the publisher's extra keys.
// Included only inside the BitTorrent room.
#pragma once

#include <libtorrent/torrent_info.hpp>

#include "Agent/BitTorrent/PieceBuckets.h"
#include "Agent/BitTorrent/TorrentExtras.h"

namespace Shared::BitTorrent {

// The layout of the torrent's files in the library's order, each with its extras. False when
// the extras list a different number of files than the torrent.
bool BucketLayoutOf(const libtorrent::torrent_info& torrent, const TorrentExtras& extras,
                    BucketLayout& layout);

}  // namespace Shared::BitTorrent
