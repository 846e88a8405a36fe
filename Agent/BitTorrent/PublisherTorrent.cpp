/*
 * Reads the same bytes twice, once with libtorrent and once for the extra keys, and accepts the
 * torrent only if both readings give the same number of files.
 */
#include "Agent/BitTorrent/PublisherTorrent.h"

namespace Shared::BitTorrent {

namespace lt = libtorrent;

bool ExtrasMatchFiles(const TorrentExtras& extras, const lt::file_storage& files) {
    return static_cast<int>(extras.files.size()) == files.num_files();
}

bool ParsePublisherTorrent(std::string_view bytes, PublisherTorrent* out, std::string* error) {
    *out = PublisherTorrent();
    lt::error_code ec;
    auto info = std::make_shared<lt::torrent_info>(
        lt::span<const char>(bytes.data(), static_cast<long>(bytes.size())), ec, lt::from_span);
    if (ec) {
        if (error) *error = "torrent not readable: " + ec.message();
        return false;
    }
    TorrentExtras extras;
    if (!ReadTorrentExtras(bytes, &extras, error)) return false;
    if (!ExtrasMatchFiles(extras, info->files())) {
        if (error) *error = "torrent extras disagree with the file list";
        return false;
    }
    // Filled only after the last check, so a failed call leaves `out` reset, with a null info.
    out->info = std::move(info);
    out->extras = std::move(extras);
    return true;
}

}  // namespace Shared::BitTorrent
