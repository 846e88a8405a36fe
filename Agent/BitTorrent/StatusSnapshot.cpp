/*
 * Turns torrent figures into display texts, state codes and a completed share. Refresh keeps the
 * raw figures and formats them into numbered slots through the text helpers, so the numeric
 * accessors and the texts come from the same status. Flags and the piece count live beside them
 * and survive a refresh.
 */
#include "Agent/BitTorrent/StatusSnapshot.h"

#include <cmath>

#include "Agent/BitTorrent/DownloaderTexts.h"

namespace Shared::BitTorrent {

int32_t StateCodeOf(int32_t state, bool paused) {
    // Pause is tested before the state, so even an unknown state such as 8 gives 4 when paused.
    if (paused) return 4;
    switch (state) {
        case 1:
            return 2;
        case 3:
            return 3;
        case 4:
            return 6;
        case 5:
            return 5;
        case 0:
        case 2:
        case 6:
        case 7:
            return 1;
        default:
            return 0;
    }
}

int32_t ProgressStateOf(int32_t state) {
    switch (state) {
        case 1:
            return 2;
        case 2:
        case 3:
            return 3;
        case 4:
        case 5:
            return 4;
        case 0:
        case 6:
        case 7:
            return 0;
        default:
            return -1;
    }
}

// Looks up with find, so asking for an unwritten slot adds no entry; the static empty string gives
// the returned reference something that outlives the call.
const std::string& StatusSnapshot::Text(int32_t slot) const {
    static const std::string kEmpty;
    const auto found = texts_.find(slot);
    return found == texts_.end() ? kEmpty : found->second;
}

void StatusSnapshot::SetText(int32_t slot, std::string text) {
    texts_[slot] = std::move(text);
}

// With the connection up this returns early and leaves a flag set earlier in place; ClearFlags
// removes it.
bool StatusSnapshot::MarkNoNetwork(bool connectionUp) {
    if (connectionUp) return false;
    flags_ |= kStatusNoNetwork;
    return true;
}

double StatusSnapshot::CompletedFraction() const {
    if (status_.totalWanted == 0) return 0;
    return double(status_.totalWantedDone) / double(status_.totalWanted);
}

void StatusSnapshot::Refresh(const TorrentStatusFields& status, SnapshotRefresh refresh) {
    status_ = status;

    // Nothing wanted shows 0 per cent rather than the quotient's non-number.
    int percent = 0;
    // The cast drops the fraction: 2 of 3 bytes gives 66, not 67.
    if (status.totalWanted != 0) {
        const float share = float(status.totalWantedDone) / float(status.totalWanted) * 100.0f;
        if (std::isfinite(share)) percent = int(share);
    }
    SetText(kSlotCompleted, CompletedText(status.totalWantedDone, status.totalWanted, percent));
    SetText(kSlotDownloaded, DownloadedText(status.totalPayloadDownload));
    SetText(kSlotUploaded, UploadedText(status.totalPayloadUpload));

    // The address helpers take the opposite sense of labelled, hence the negation; the hash helper
    // below takes it as it is.
    SetText(kSlotLocalAddress,
            LocalAddressText(refresh.internalAddress, refresh.listenPort, !refresh.labelled));
    SetText(kSlotPublicAddress, PublicAddressText(refresh.externalAddress, !refresh.labelled));

    SetText(kSlotDownloadRate, DownloadRateText(refresh.keepRunning ? status.downloadPayloadRate : 0));
    SetText(kSlotUploadRate, UploadRateText(refresh.keepRunning ? status.uploadPayloadRate : 0));

    SetText(kSlotPeerId, PeerIdText(refresh.peerId));
    SetText(kSlotSavePath, refresh.savePath);
    SetText(kSlotInfoHash, DownloadHashInfoText(refresh.infoHash, refresh.labelled));

    // Clearing comes before the swap in SetPeerRows, so rows from an earlier refresh go too. The
    // parameter is a copy, which leaves the caller's rows alone.
    if (!refresh.keepRunning) refresh.peers.clear();
    SetPeerRows(refresh.peers);
}

}  // namespace Shared::BitTorrent
