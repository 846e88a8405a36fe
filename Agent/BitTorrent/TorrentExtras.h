// The publisher's extra torrent keys: eight at the top level of the torrent
// dictionary and five in every dictionary of the "files" list of "info". The
// torrent library passes over them, so they are read from the same .torrent
// bytes into records indexed like the library's file list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Shared::BitTorrent {

// The keys of one file dictionary. A single-file torrent's one file keeps the
// defaults.
struct FileExtras {
    std::vector<std::int64_t> priorities;  // "priorities"; an item that is no integer reads 0
    std::vector<std::string> tags;         // "tags"; an item that is no string reads ""
    std::string type;                      // "type": "streaming", "alignment", "loose" or other
    std::int32_t stream_version = 0;       // "streamVersion", low 32 bits
    std::int32_t priority_version = -1;    // "priorityVersion", low 32 bits
};

struct TorrentExtras {
    // "direct download" split at every '|' and ';' (empty pieces kept), raw as written.
    std::vector<std::string> direct_download_urls;
    std::string download_label;      // "download label"
    std::string locale;              // "locale"
    std::string launch_target;       // "launch target"
    std::string mac_launch_target;   // "mac launch target"
    std::int32_t download_type = 0;  // "download type"
    std::int32_t choose_path = 0;    // "choose path"
    std::int32_t autolaunch = -2;    // "autolaunch"
    std::vector<FileExtras> files;   // one per file of the torrent, in torrent order
};

// Reads the extra keys of a bencoded torrent. A key of another type than its
// own reads as absent. False, with `error` set, when the bytes are no bencoded
// dictionary or lack an "info" dictionary.
bool ReadTorrentExtras(std::string_view torrent, TorrentExtras* out, std::string* error);

// Splits a "direct download" value at every '|' and ';'.
std::vector<std::string> SplitDirectDownload(std::string_view value);

// Replaces every byte that is not part of a well-formed UTF-8 sequence by '_'.
std::string RepairUtf8(std::string_view text);

}  // namespace Shared::BitTorrent
