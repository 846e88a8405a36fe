/*
 * Keeps one ordered list of seeds that tracker replies and the clock both act on. Reconcile
 * appends new seeds in shuffled order and takes out those no longer named; Tick then connects and
 * drops seeds by their place in the list, re-sorting it at intervals while its head is connected.
 * Connections are changed through the WebSeedControl, which reports back by way of the flags and
 * times in the shared WebSeed objects.
 */
#include "Agent/BitTorrent/WebSeedList.h"

#include <algorithm>

namespace Shared::BitTorrent {

namespace {

// The rotation's order: two connected seeds by rate (faster first), any other pair by retry time.
bool Before(const WebSeed& a, const WebSeed& b) {
    // Mixed pairs can form a cycle. Take A connected at rate 900 with retry 20, B unconnected with
    // retry 10, and C connected at rate 0 with retry 5: C precedes B, B precedes A, yet A precedes
    // C. std::sort would have undefined behaviour on that.
    if (a.connected && b.connected) return a.directRate > b.directRate;
    return a.retryAtUs < b.retryAtUs;
}

// A stable merge sort that needs no strict weak order from its comparison, which the rule
// above is not when connected and unconnected seeds mix.
void MergeSort(std::vector<std::shared_ptr<WebSeed>>& list) {
    if (list.size() < 2) return;
    std::vector<std::shared_ptr<WebSeed>> left(list.begin(), list.begin() + std::ptrdiff_t(list.size() / 2));
    std::vector<std::shared_ptr<WebSeed>> right(list.begin() + std::ptrdiff_t(list.size() / 2), list.end());
    MergeSort(left);
    MergeSort(right);
    size_t l = 0, r = 0, out = 0;
    // The right element is taken when it strictly precedes, so ties keep their earlier order.
    while (l < left.size() && r < right.size())
        list[out++] = Before(*right[r], *left[l]) ? right[r++] : left[l++];
    while (l < left.size()) list[out++] = left[l++];
    while (r < right.size()) list[out++] = right[r++];
}

}  // namespace

std::shared_ptr<WebSeed> WebSeedList::Find(const std::string& url) const {
    for (const auto& seed : seeds_)
        if (seed->url == url) return seed;
    return nullptr;
}

bool WebSeedList::Add(const std::string& url) {
    if (!IsSeedUrl(url) || Find(url)) return false;
    auto seed = std::make_shared<WebSeed>();
    seed->url = url;
    seeds_.push_back(std::move(seed));
    return true;
}

void WebSeedList::Remove(const std::shared_ptr<WebSeed>& seed) {
    seeds_.erase(std::remove(seeds_.begin(), seeds_.end(), seed), seeds_.end());
}

std::vector<std::string> WebSeedList::Reconcile(const DirectReply& reply,
                                                const std::vector<std::string>& torrentUrls,
                                                int32_t* storedLimit, WebSeedControl& control) {
    std::vector<std::string> working = reply.present ? reply.urls : torrentUrls;
    if (reply.threshold > 0) *storedLimit = reply.threshold;
    for (const auto& seed : seeds_) {
        // A seed no longer named is flagged and put back into the working list, so that the last
        // loop meets it and the returned list still shows it.
        if (std::find(working.begin(), working.end(), seed->url) == working.end()) {
            seed->removed = true;
            working.push_back(seed->url);
        } else if (*storedLimit != 0 && seed->connected) {
            control.SetRateLimit(*seed, *storedLimit);
        }
    }
    // Fisher-Yates over the list's own generator.
    for (size_t i = working.size(); i > 1; --i) {
        std::uniform_int_distribution<size_t> pick(0, i - 1);
        std::swap(working[i - 1], working[pick(random_)]);
    }
    for (const std::string& url : working) {
        const std::shared_ptr<WebSeed> seed = Find(url);
        if (!seed) {
            Add(url);
        } else if (seed->removed && !seed->resolving) {
            // A seed whose host is being looked up stays in the list with its flag set, because a
            // connection is still using it.
            if (seed->connected) control.Disconnect(*seed, "");
            Remove(seed);
        }
    }
    return working;
}

void WebSeedList::Tick(uint64_t nowUs, const RotationSettings& settings, WebSeedControl& control) {
    sorted_ = false;
    if (seeds_.empty()) return;
    const size_t active = size_t(std::max(0, settings.active));
    const size_t testing = size_t(std::max(0, settings.testing));
    if (seeds_.front()->connected && nowUs - lastSortUs_ > uint64_t(settings.sortIntervalS) * 1000000) {
        MergeSort(seeds_);
        lastSortUs_ = nowUs;
        sorted_ = true;
    }
    // Actions may remove seeds from the list (a connection that fails at once), so the walks
    // run over a copy.
    const std::vector<std::shared_ptr<WebSeed>> list = seeds_;
    for (size_t p = 0; p < list.size() && p < active; ++p) {
        WebSeed& seed = *list[p];
        if (seed.connected) {
            // The first comparison guards the unsigned subtraction, which would wrap to a huge
            // idle time if data arrived after nowUs was taken.
            if (nowUs > seed.lastReceiveUs && nowUs - seed.lastReceiveUs > settings.idleLimitUs)
                control.Disconnect(seed, "timed out: inactivity");
        } else if (seed.retryAtUs <= nowUs && !seed.resolving && !seed.removed) {
            control.Connect(seed);
        }
    }
    if (!sorted_ || list.size() <= active) return;
    for (size_t p = active; p < list.size(); ++p) {
        WebSeed& seed = *list[p];
        // With active 5 and testing 2, places 6 and 7 are dropped, places 8 and 9 are connected
        // whatever their retry time, and places from 10 on are dropped.
        if (p < active + testing) {
            if (seed.connected) {
                control.Disconnect(seed, "");
                // Set after Disconnect, so it overrides any delay the control put there.
                seed.retryAtUs = nowUs;
            }
        } else if (p < active + 2 * testing) {
            if (!seed.resolving && !seed.connected && !seed.removed) control.Connect(seed);
        } else if (!seed.resolving && seed.connected) {
            control.Disconnect(seed, "");
        }
    }
}

void WebSeedList::Ban(WebSeed& seed, int32_t piece, uint64_t nowUs, int banMinutes) const {
    seed.bans[piece] = nowUs + uint64_t(std::max(0, banMinutes)) * 60 * 1000000;
}

bool WebSeedList::Banned(const WebSeed& seed, int32_t piece, uint64_t nowUs) {
    const auto found = seed.bans.find(piece);
    // The expiry itself is already outside the ban.
    return found != seed.bans.end() && found->second > nowUs;
}

}  // namespace Shared::BitTorrent
