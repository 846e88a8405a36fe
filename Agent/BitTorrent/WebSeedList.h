// A torrent's list of direct seeds and the decisions taken over it: which
// seeds a tracker reply keeps, adds and removes, which seeds the rotation
// connects, drops and keeps waiting, and which pieces a seed is not asked for
// after it sent them corrupt. No I/O: the actions go to a WebSeedControl, so
// the rules run the same under tests and under the live connections.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Agent/BitTorrent/TrackerAnnounce.h"

namespace Shared::BitTorrent {

struct WebSeed {
    std::string url;
    uint64_t retryAtUs = 0;  // earliest time it may be connected
    bool resolving = false;  // a connection is looking up its host
    bool removed = false;
    bool connected = false;            // a live connection
    uint64_t lastReceiveUs = 0;        // of the live connection
    int64_t directRate = 0;            // the live connection's 5-second direct payload rate
    std::map<int32_t, uint64_t> bans;  // piece -> expiry
};

class WebSeedControl {
public:
    virtual ~WebSeedControl() = default;
    virtual void Connect(WebSeed& seed) = 0;
    // `reason` empty for the rotation's drops.
    virtual void Disconnect(WebSeed& seed, const std::string& reason) = 0;
    virtual void SetRateLimit(WebSeed& seed, int32_t bytesPerSecond) = 0;
};

struct RotationSettings {
    int active = 5;          // num_active_web_seeds
    int testing = 2;         // num_testing_web_seeds
    int sortIntervalS = 10;  // web_seed_sort_interval
    int banMinutes = 1;      // url_seed_ban_duration
    uint64_t idleLimitUs = 600ull * 1000000;
};

class WebSeedList {
public:
    explicit WebSeedList(uint64_t randomSeed = std::random_device{}()) : random_(randomSeed) {}

    const std::vector<std::shared_ptr<WebSeed>>& Seeds() const { return seeds_; }
    std::shared_ptr<WebSeed> Find(const std::string& url) const;
    // Adds a seed unless the list has that URL or it is no http/https URL; false then.
    bool Add(const std::string& url);
    // Takes the seed out of the list (its connection is the caller's).
    void Remove(const std::shared_ptr<WebSeed>& seed);

    // Applies a tracker reply: returns the working list after the shuffle. `storedLimit` is
    // the session's direct-seed rate limit, raised by a positive threshold.
    std::vector<std::string> Reconcile(const DirectReply& reply, const std::vector<std::string>& torrentUrls,
                                       int32_t* storedLimit, WebSeedControl& control);

    // One tick of the rotation at `nowUs`.
    void Tick(uint64_t nowUs, const RotationSettings& settings, WebSeedControl& control);
    // True when the tick that ran last re-sorted the list.
    bool SortedInLastTick() const { return sorted_; }

    // Records a corrupt piece against the seed until now + banMinutes.
    void Ban(WebSeed& seed, int32_t piece, uint64_t nowUs, int banMinutes) const;
    static bool Banned(const WebSeed& seed, int32_t piece, uint64_t nowUs);

private:
    std::vector<std::shared_ptr<WebSeed>> seeds_;
    std::mt19937_64 random_;  // the list's own, so no other user of a process generator is disturbed
    uint64_t lastSortUs_ = 0;
    bool sorted_ = false;
};

}  // namespace Shared::BitTorrent
