// The tags a download wants. A file is wanted when every tag it carries is
// wanted (exact, case-sensitive); a file without tags always is. Guarded by
// its own lock, since the disk thread and the downloader thread both ask.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Shared::BitTorrent {

class TagFilter {
public:
    explicit TagFilter(const std::vector<std::string>& wanted = {}) : wanted_(wanted.begin(), wanted.end()) {}
    bool Accepts(const std::vector<std::string>& tags) const;

private:
    mutable std::recursive_mutex mutex_;
    std::set<std::string> wanted_;
};

}  // namespace Shared::BitTorrent
