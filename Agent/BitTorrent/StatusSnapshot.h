// A torrent's status as the downloader last saw it: numbered texts, status
// flags, rows of the peers that moved data and the status figures. A value
// type: the downloader thread refreshes its own and hands out copies.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Shared::BitTorrent {

// The status flags of a snapshot.
enum StatusFlag : uint32_t {
    kStatusNoNetwork = 1,            // no traffic, and the network is not known to be up
    kStatusTrackerRefused = 2,       // HTTP 404, or the not-authorised message
    kStatusTrackerGone = 4,          // HTTP 410
    kStatusTrackerRejected = 8,      // HTTP 400
    kStatusTrackerUnreachable = 32,  // no HTTP status at all
    kStatusDiskFull = 512,           // a write failed with ENOSPC
    kStatusNoPortMapping = 1024,     // port mapping failed
};

// The text slots of a snapshot; slot 9 is never written.
enum StatusSlot : int32_t {
    kSlotPeerId = 0,
    kSlotInfoHash = 1,
    kSlotPublicAddress = 2,
    kSlotLocalAddress = 3,
    kSlotCompleted = 4,
    kSlotUploaded = 5,
    kSlotDownloaded = 6,
    kSlotUploadRate = 7,
    kSlotDownloadRate = 8,
    kSlotSavePath = 10,
};

// One connected peer: address, client, how it was reached, rates, amounts,
// its share of pieces, queue length and hash failures (15 columns).
struct PeerRow {
    std::array<std::string, 15> columns;
};

// An element of a torrent's file list: its pieces and its full path.
struct FileInfo {
    int32_t firstPiece = 0;
    int32_t lastPiece = 0;
    std::string path;
};

// The figures of the library's torrent status that the snapshot reads, plus
// the two the direct web seeds add.
struct TorrentStatusFields {
    int32_t state = 0;  // the library's state number, 0 to 7
    bool paused = false;
    float progress = 0;
    int64_t totalWanted = 0;
    int64_t totalWantedDone = 0;
    int64_t totalPayloadDownload = 0;
    int64_t totalPayloadUpload = 0;
    int64_t downloadPayloadRate = 0;
    int64_t uploadPayloadRate = 0;
    int64_t directDownloadRate = 0;
    int64_t directDownload = 0;
};

// What a refresh takes besides the torrent status.
struct SnapshotRefresh {
    std::string internalAddress;
    int listenPort = 0;
    std::string externalAddress;
    std::string peerId;  // the session's 20 bytes
    std::string savePath;
    std::string infoHash;        // 40 upper-case hexadecimal characters
    bool labelled = false;       // slots 1 to 3 labelled instead of bare
    bool keepRunning = true;     // the notification sink's answer; false shows no rates and fetches no peers
    std::vector<PeerRow> peers;  // rows of the peers that moved data, fetched only when keepRunning
};

// The state code of a library state: paused 4, checking 2, downloading 3,
// finished 6, seeding 5, the other known states 1, an unknown state 0.
int32_t StateCodeOf(int32_t state, bool paused);
// The progress state: checking 2, downloading (metadata too) 3, finished or
// seeding 4, the other known states 0, an unknown state -1.
int32_t ProgressStateOf(int32_t state);

class StatusSnapshot {
public:
    // The text of a slot; empty when never written.
    const std::string& Text(int32_t slot) const;
    void SetText(int32_t slot, std::string text);
    const std::map<int32_t, std::string>& Texts() const { return texts_; }

    uint32_t Flags() const { return flags_; }
    void SetFlags(uint32_t bits) { flags_ |= bits; }
    void ClearFlags(uint32_t bits) { flags_ &= ~bits; }
    // Sets the no-network flag unless the network is known to be up; returns
    // whether it did.
    bool MarkNoNetwork(bool connectionUp);

    int32_t PieceCount() const { return pieceCount_; }
    void SetPieceCount(int32_t count) { pieceCount_ = count; }

    const TorrentStatusFields& Status() const { return status_; }
    int64_t TotalWanted() const { return status_.totalWanted; }
    int64_t WantedDone() const { return status_.totalWantedDone; }
    // Wanted done over wanted total; 0 when nothing is wanted.
    double CompletedFraction() const;
    int64_t Remaining() const { return status_.totalWanted - status_.totalWantedDone; }
    int64_t Downloaded() const { return status_.totalPayloadDownload; }
    int64_t Uploaded() const { return status_.totalPayloadUpload; }
    int64_t DownloadRate() const { return status_.downloadPayloadRate; }
    int64_t UploadRate() const { return status_.uploadPayloadRate; }
    int64_t DirectDownloaded() const { return status_.directDownload; }
    int64_t DirectDownloadRate() const { return status_.directDownloadRate; }
    int64_t P2PDownloaded() const { return status_.totalPayloadDownload - status_.directDownload; }
    int64_t P2PDownloadRate() const { return status_.downloadPayloadRate - status_.directDownloadRate; }
    float Progress() const { return status_.progress; }
    int32_t StateCode() const { return StateCodeOf(status_.state, status_.paused); }
    int32_t ProgressState() const { return ProgressStateOf(status_.state); }

    const std::vector<PeerRow>& PeerRows() const { return peerRows_; }
    void SetPeerRows(std::vector<PeerRow>& rows) { peerRows_.swap(rows); }

    // Copies the status in and rewrites the texts and peer rows from it.
    // Leaves the flags to the downloader.
    void Refresh(const TorrentStatusFields& status, SnapshotRefresh refresh);

private:
    std::map<int32_t, std::string> texts_;
    uint32_t flags_ = 0;
    std::vector<PeerRow> peerRows_;
    int32_t pieceCount_ = 0;
    TorrentStatusFields status_;
};

}  // namespace Shared::BitTorrent
