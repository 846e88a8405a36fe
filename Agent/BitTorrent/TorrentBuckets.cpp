/*
 * Joins the library's file list with the publisher's extras, index by index, into the layout that
 * piece buckets are built from.
 */
#include "Agent/BitTorrent/TorrentBuckets.h"

namespace Shared::BitTorrent {

namespace lt = libtorrent;

bool BucketLayoutOf(const lt::torrent_info& torrent, const TorrentExtras& extras, BucketLayout& layout) {
    const lt::file_storage& files = torrent.files();
    layout = BucketLayout();
    // Extras and files are paired by index alone, so differing counts are refused. The layout has
    // already been reset, so the caller is left with an empty one.
    if (extras.files.size() != size_t(files.num_files())) return false;
    layout.pieceLength = files.piece_length();
    layout.pieceCount = files.num_pieces();
    for (const lt::file_index_t index : files.file_range()) {
        const FileExtras& extra = extras.files[size_t(static_cast<int>(index))];
        BucketFile file;
        file.path = files.file_path(index);
        file.size = files.file_size(index);
        file.priorities = extra.priorities;
        file.tags = extra.tags;
        file.type = extra.type;
        file.priorityVersion = extra.priority_version;
        layout.files.push_back(std::move(file));
    }
    return true;
}

}  // namespace Shared::BitTorrent
