/*
 * Checks a file's tags against the wanted set under the lock; the first unwanted tag refuses the
 * file.
 */
#include "Agent/BitTorrent/TagFilter.h"

namespace Shared::BitTorrent {

bool TagFilter::Accepts(const std::vector<std::string>& tags) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (const std::string& tag : tags)
        if (wanted_.count(tag) == 0) return false;
    return true;
}

}  // namespace Shared::BitTorrent
