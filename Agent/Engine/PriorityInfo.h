// The bucket record of a torrent's pieces as piece listeners receive it with the class sizes;
// listeners that keep it take their own reference.
#pragma once

#include <memory>
#include <utility>

#include "Agent/BitTorrent/PieceBuckets.h"
#include "System/Lock/RefCounted.h"

namespace Agent {

class PriorityInfo : public Vexmoor::Lock::RefCounted {
public:
    // Takes the record over; a null record reads as an empty one.
    explicit PriorityInfo(std::unique_ptr<Shared::BitTorrent::PieceBucketRecord> record)
        : record_(record ? std::move(record) : std::make_unique<Shared::BitTorrent::PieceBucketRecord>()) {}

    // One word per piece: bucket * 2 + (1 when present), 0 for unwanted pieces.
    const Shared::BitTorrent::PieceBucketRecord& Record() const { return *record_; }

private:
    std::unique_ptr<Shared::BitTorrent::PieceBucketRecord> record_;
};

}  // namespace Agent
