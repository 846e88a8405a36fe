// The BitTorrent layer of the download engine (namespace Shared::BitTorrent):
// the publisher's extra torrent keys, the storage back end that turns pieces
// into product files, and the session pieces built on the torrent library.
// This header is what rooms above may include; it names no type of the
// torrent library, which only this room's own files include.
#pragma once

#include "Agent/BitTorrent/NotificationSink.h"  // IWYU pragma: export
#include "Agent/BitTorrent/StorageUserData.h"   // IWYU pragma: export
#include "Agent/BitTorrent/TagFilter.h"         // IWYU pragma: export
#include "Agent/BitTorrent/TorrentExtras.h"     // IWYU pragma: export
