// A publisher torrent as this room uses it: the torrent library's reading of
// the bytes together with the extra keys read from the same bytes, whose file
// records stand at the indexes of the library's file list.
#pragma once

#include <libtorrent/torrent_info.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "Agent/BitTorrent/TorrentExtras.h"

namespace Shared::BitTorrent {

struct PublisherTorrent {
    std::shared_ptr<libtorrent::torrent_info> info;
    TorrentExtras extras;
};

// True when the extras hold one file record for each file of the list.
bool ExtrasMatchFiles(const TorrentExtras& extras, const libtorrent::file_storage& files);

// Reads a torrent with the library and its extra keys; false with `error`
// when either reading fails or the two disagree about the file list.
bool ParsePublisherTorrent(std::string_view bytes, PublisherTorrent* out, std::string* error);

}  // namespace Shared::BitTorrent
