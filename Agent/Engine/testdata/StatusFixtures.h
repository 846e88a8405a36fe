// Fed status for the status objects' tests: snapshots of a torrent that downloads, and the
// bucket byte counts it reports.
#pragma once

#include <cstdint>

#include "Agent/Engine/StatusInfo.h"

namespace Agent::Testing {

inline Shared::BitTorrent::StatusSnapshot Snapshot(int64_t wanted, int64_t done, uint32_t flags = 0,
                                                   int64_t rate = 0) {
    Shared::BitTorrent::TorrentStatusFields fields;
    fields.state = 3;
    fields.totalWanted = wanted;
    fields.totalWantedDone = done;
    fields.downloadPayloadRate = rate;
    Shared::BitTorrent::StatusSnapshot snapshot;
    snapshot.Refresh(fields, {});
    snapshot.SetFlags(flags);
    return snapshot;
}

inline BucketByteCounts Sizes(int64_t t0, int64_t t1, int64_t t2, int64_t p0, int64_t p1, int64_t p2) {
    BucketByteCounts sizes;
    sizes.total[0] = t0, sizes.total[1] = t1, sizes.total[2] = t2;
    sizes.present[0] = p0, sizes.present[1] = p1, sizes.present[2] = p2;
    return sizes;
}

}  // namespace Agent::Testing
