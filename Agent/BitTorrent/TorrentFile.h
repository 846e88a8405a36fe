// Reading a torrent file from disk. The path comes from a product record, which a client or a
// hand-edited agent.db may point anywhere: a folder, a pipe that never ends, a device or a huge
// file must give a clear refusal, never an exception on a task thread or an unbounded read.
#pragma once

#include <cstddef>
#include <string>

namespace Shared::BitTorrent {

// No torrent of the publisher comes near this; a bigger file is refused before anything is read.
inline constexpr size_t kMaxTorrentFileSize = size_t(64) << 20;

// The bytes of the file at `path` (links followed) when it is a regular file of at most
// kMaxTorrentFileSize bytes; otherwise false with `why` saying what was refused. Never throws.
bool ReadTorrentFile(const std::string& path, std::string* bytes, std::string* why);

}  // namespace Shared::BitTorrent
