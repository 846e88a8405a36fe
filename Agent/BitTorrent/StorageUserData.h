// What one torrent's storage is given beside the library's file list: who
// to ask whether to go on, the tags wanted, and the publisher's per-file
// keys (the storage kind of each file comes from its "type" and tags).
#pragma once

#include <memory>
#include <vector>

#include "Agent/BitTorrent/NotificationSink.h"
#include "Agent/BitTorrent/StorageFile.h"
#include "Agent/BitTorrent/TagFilter.h"
#include "Agent/BitTorrent/TorrentExtras.h"

namespace Shared::BitTorrent {

struct StorageUserData {
    std::shared_ptr<NotificationSink> owner;  // may be null: work always goes on
    std::shared_ptr<TagFilter> tags;          // null: every file wanted
    bool useSparse = false;
    std::vector<FileExtras> files;  // indexed like the library's file list; missing entries read as defaults
};

// The storage's progress callback over a torrent's user data.
class VxmStorageProgressCallback : public ProgressCallback {
public:
    VxmStorageProgressCallback(std::shared_ptr<NotificationSink> owner, std::shared_ptr<TagFilter> tags,
                               bool useSparse)
        : owner_(std::move(owner)), tags_(std::move(tags)), useSparse_(useSparse) {}
    bool KeepGoing() override { return !owner_ || owner_->KeepRunning(); }
    bool AcceptsTags(const std::vector<std::string>& tags) override { return !tags_ || tags_->Accepts(tags); }
    bool UseSparse() override { return useSparse_; }
    const std::shared_ptr<TagFilter>& Filter() const { return tags_; }

private:
    std::shared_ptr<NotificationSink> owner_;
    std::shared_ptr<TagFilter> tags_;
    bool useSparse_;
};

}  // namespace Shared::BitTorrent
