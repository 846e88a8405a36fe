// The library's status records read into the downloader's own: the torrent
// status figures, the rows of connected peers and the torrent's file list.
#pragma once

#include <cstdint>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/peer_info.hpp>
#include <libtorrent/torrent_status.hpp>
#include <string>
#include <vector>

#include "Agent/BitTorrent/StatusSnapshot.h"
#include "Agent/BitTorrent/TagFilter.h"
#include "Agent/BitTorrent/TorrentExtras.h"

namespace Shared::BitTorrent {

TorrentStatusFields StatusFieldsOf(const libtorrent::torrent_status& status);

// Source, connection type and direction of a peer: "t", "d", "p", "l", "r",
// "i" or "x"; "T", "D", "u" or nothing; "L" when we dialled it, else "R".
std::string PeerLetters(const libtorrent::peer_info& peer);

// The row of one peer; its piece share is of pieceCount (0 when that is 0).
PeerRow PeerRowOf(const libtorrent::peer_info& peer, int32_t pieceCount);

// Rows of the peers that moved data in either direction, in the given order.
std::vector<PeerRow> PeerRowsOf(const std::vector<libtorrent::peer_info>& peers, int32_t pieceCount);

// The wanted files that are no alignment files, in torrent order, with their
// first and last piece and their path under savePath ("/" separated). `extras`
// is indexed like the torrent's files.
std::vector<FileInfo> FileListOf(const libtorrent::file_storage& files, const std::vector<FileExtras>& extras,
                                 const TagFilter& filter, const std::string& savePath);

}  // namespace Shared::BitTorrent
