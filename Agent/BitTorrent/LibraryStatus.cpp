/*
 * Turns libtorrent's status, peer and file records into plain values and display text, without
 * keeping state or changing its input. For peers, PeerRowsOf drops those that moved no data and
 * hands the others to PeerRowOf, which takes its letters column from PeerLetters. FileListOf joins
 * the library's file layout with per-file extras by index and lets the tag filter decide what is
 * listed. StatusFieldsOf stands apart and copies figures, except for rates that depend on the peer
 * count.
 */
#include "Agent/BitTorrent/LibraryStatus.h"

#include <algorithm>

#include "Agent/BitTorrent/DownloaderTexts.h"
#include "System/String/FormatByteCount.h"

namespace Shared::BitTorrent {

namespace lt = libtorrent;

TorrentStatusFields StatusFieldsOf(const lt::torrent_status& status) {
    TorrentStatusFields fields;
    fields.state = static_cast<int32_t>(status.state);
    fields.paused = bool(status.flags & lt::torrent_flags::paused);
    fields.progress = status.progress;
    fields.totalWanted = status.total_wanted;
    fields.totalWantedDone = status.total_wanted_done;
    fields.totalPayloadDownload = status.total_payload_download;
    fields.totalPayloadUpload = status.total_payload_upload;
    // Without a connection no byte moves. The library stops updating the rates of a torrent
    // whose last peer has gone, and its last figure stayed: a download without its peer showed a
    // rate of a byte a second for ever.
    const bool connected = status.num_peers > 0;
    fields.downloadPayloadRate = connected ? status.download_payload_rate : 0;
    fields.uploadPayloadRate = connected ? status.upload_payload_rate : 0;
    return fields;
}

std::string PeerLetters(const lt::peer_info& peer) {
    std::string letters;
    // Compared as a whole value, not bit by bit: a peer known from both tracker and incoming
    // equals none of the constants and gets 'x'.
    const auto source = peer.source;
    if (source == lt::peer_info::tracker)
        letters += 't';
    else if (source == lt::peer_info::dht)
        letters += 'd';
    else if (source == lt::peer_info::pex)
        letters += 'p';
    else if (source == lt::peer_info::lsd)
        letters += 'l';
    else if (source == lt::peer_info::resume_data)
        letters += 'r';
    else if (source == lt::peer_info::incoming)
        letters += 'i';
    else
        letters += 'x';

    // A connection type outside these tests adds no letter, so the result has two or three
    // characters and the direction is best read from the end.
    if (peer.connection_type & (lt::peer_info::web_seed | lt::peer_info::http_seed))
        letters += 'D';
    else if (peer.connection_type == lt::peer_info::standard_bittorrent)
        letters += (peer.flags & lt::peer_info::utp_socket) ? 'u' : 'T';

    letters += (peer.flags & lt::peer_info::local_connection) ? 'L' : 'R';
    return letters;
}

PeerRow PeerRowOf(const lt::peer_info& peer, int32_t pieceCount) {
    PeerRow row;
    auto& c = row.columns;
    c[0] = peer.ip.address().to_string();
    // A web seed is named by its client text. Other peers show their raw id, whose bytes need not
    // be printable, hence PrintableText.
    if (peer.connection_type & (lt::peer_info::web_seed | lt::peer_info::http_seed))
        c[1] = peer.client;
    else
        c[1] = PrintableText(std::string_view(peer.pid.data(), peer.pid.size()), false);
    c[2] = PeerLetters(peer);
    c[3] = FormatRate(peer.payload_down_speed);
    // A negative total would become a huge number in the unsigned cast, so it is raised to 0
    // first.
    c[4] = FormatByteCount(uint64_t(std::max<int64_t>(0, peer.total_download)), false);
    c[5] = FormatRate(peer.payload_up_speed);
    c[6] = FormatByteCount(uint64_t(std::max<int64_t>(0, peer.total_upload)), false);
    // A torrent without pieces yet has no share to show, not a division by zero.
    const double share = pieceCount > 0 ? double(peer.num_pieces) / double(pieceCount) * 100.0 : 0.0;
    // The cast drops the fraction: 2 pieces of 3 are 66.67 percent and show as 66.
    c[7] = std::to_string(int64_t(share));
    // A zero count leaves its cell empty instead of showing "0"; the same holds for hash failures
    // below.
    if (peer.download_queue_length != 0) c[9] = std::to_string(peer.download_queue_length);
    if (peer.num_hashfails != 0) c[10] = std::to_string(peer.num_hashfails);
    return row;
}

std::vector<PeerRow> PeerRowsOf(const std::vector<lt::peer_info>& peers, int32_t pieceCount) {
    std::vector<PeerRow> rows;
    for (const lt::peer_info& peer : peers)
        if (peer.total_download != 0 || peer.total_upload != 0) rows.push_back(PeerRowOf(peer, pieceCount));
    return rows;
}

std::vector<FileInfo> FileListOf(const lt::file_storage& files, const std::vector<FileExtras>& extras,
                                 const TagFilter& filter, const std::string& savePath) {
    // Used for files past the end of `extras`. Being static, it lets the reference in the loop
    // bind to a lasting object without a copy.
    static const FileExtras kNone;
    std::vector<FileInfo> list;
    const int64_t pieceLength = files.piece_length();
    // Both piece numbers are divided by this length, so a storage without one gives an empty list.
    if (pieceLength <= 0) return list;
    for (const lt::file_index_t index : files.file_range()) {
        const size_t i = size_t(static_cast<int>(index));
        const FileExtras& extra = i < extras.size() ? extras[i] : kNone;
        if (extra.type == "alignment" || !filter.Accepts(extra.tags)) continue;
        FileInfo info;
        const int64_t offset = files.file_offset(index);
        info.firstPiece = int32_t(offset / pieceLength);
        // The end offset is exclusive, so a file ending on a boundary names the piece after it: 16
        // bytes at offset 0 with pieces of 16 give 0 and 1.
        info.lastPiece = int32_t((offset + files.file_size(index)) / pieceLength);
        info.path = files.file_path(index, savePath);
        // This runs over the joined path, so backslashes in savePath change as well.
        std::replace(info.path.begin(), info.path.end(), '\\', '/');
        list.push_back(std::move(info));
    }
    return list;
}

}  // namespace Shared::BitTorrent
