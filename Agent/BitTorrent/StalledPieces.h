// Pieces the library holds with every block written but neither has nor has checked: after a
// failed check under load it can leave a piece so, and then no peer or seed is asked for it and
// the download waits for ever beside idle seeds. A piece in that state for longer than any check
// takes is reported once, so that the driver can have the torrent's data checked again. Included
// only inside the BitTorrent room; driver thread only.
#pragma once

#include <cstdint>
#include <libtorrent/torrent_handle.hpp>
#include <map>
#include <vector>

namespace Shared::BitTorrent {

class StalledPieces {
public:
    // `whole`: the pieces of the download queue with every block finished that the torrent does
    // not have, as seen at `nowMs`. Answers the pieces seen so, without a break, for `boundMs` or
    // longer and not answered before.
    std::vector<int32_t> Look(const std::vector<int32_t>& whole, uint32_t nowMs, uint32_t boundMs);
    // After a new check: every piece starts over.
    void Forget() { since_.clear(); }

private:
    struct Seen {
        uint32_t firstMs = 0;
        bool reported = false;
    };
    std::map<int32_t, Seen> since_;
};

// The pieces of the torrent's download queue with every block finished that it does not have.
std::vector<int32_t> WholeUnhadPieces(const libtorrent::torrent_handle& handle);

}  // namespace Shared::BitTorrent
