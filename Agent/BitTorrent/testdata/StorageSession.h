// A test session whose disk subsystem is our storage back end, with the
// duties of the session driver that the storage relies on: binding each
// torrent's user data before adding it, and finalising files the library
// reports complete.
#pragma once

#include <libtorrent/torrent_flags.hpp>
#include <set>

#include "Agent/BitTorrent/PublisherTorrent.h"
#include "Agent/BitTorrent/VexmoorStorage.h"
#include "Agent/BitTorrent/testdata/TestSession.h"

namespace Shared::BitTorrent::Testing {

inline lt::session_params StorageParams(const std::shared_ptr<StorageRegistry>& registry) {
    lt::session_params params(IsolatedSettings());
    params.disk_io_constructor = registry->Constructor();
    return params;
}

class StorageSession {
public:
    explicit StorageSession(FreeSpaceProbe freeSpace = {})
        : registry_(StorageRegistry::Create(std::move(freeSpace))), session_(StorageParams(registry_)) {}

    // Adds a publisher torrent wanting `tags`; files of unwanted tags get priority 0.
    lt::torrent_handle Add(const std::string& torrentBytes, const std::string& savePath,
                           const std::vector<std::string>& tags = {}) {
        PublisherTorrent torrent;
        std::string error;
        if (!ParsePublisherTorrent(torrentBytes, &torrent, &error)) return {};
        StorageUserData data;
        data.tags = std::make_shared<TagFilter>(tags);
        data.files = torrent.extras.files;
        infoHash_ = torrent.info->info_hashes().v1;
        lt::add_torrent_params params;
        params.ti = torrent.info;
        params.save_path = savePath;
        params.flags &= ~(lt::torrent_flags::auto_managed | lt::torrent_flags::paused);
        for (const FileExtras& file : torrent.extras.files)
            params.file_priorities.push_back(data.tags->Accepts(file.tags) ? lt::default_priority
                                                                           : lt::dont_download);
        registry_->Bind(infoHash_, std::move(data));
        return session_.Session().add_torrent(std::move(params));
    }

    // Pumps alerts (finalising completed files) until `done` holds.
    bool WaitFor(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(180)) {
        return session_.WaitFor(done, bound, [this](lt::alert* a) { OnAlert(a); });
    }
    // Waits until the torrent finished checking and has every wanted piece.
    bool WaitFinished(const lt::torrent_handle& handle,
                      std::chrono::seconds bound = std::chrono::seconds(180)) {
        return session_.WaitFinished(handle, bound, [this](lt::alert* a) { OnAlert(a); });
    }
    // Waits until the files' start check is over.
    bool WaitChecked(const lt::torrent_handle& handle,
                     std::chrono::seconds bound = std::chrono::seconds(180)) {
        return WaitFor(
            [&] {
                const lt::torrent_status status = handle.status();
                return status.errc || (status.state != lt::torrent_status::checking_files &&
                                       status.state != lt::torrent_status::checking_resume_data);
            },
            bound);
    }
    // Removes a torrent and waits until the library let go of it.
    bool Remove(const lt::torrent_handle& handle) {
        removed_ = false;
        session_.Session().remove_torrent(handle);
        return WaitFor([&] { return removed_; });
    }

    StorageRegistry& Registry() { return *registry_; }
    lt::session& Session() { return session_.Session(); }
    const lt::sha1_hash& InfoHash() const { return infoHash_; }
    std::string Log() const { return session_.Log(); }
    const std::set<int>& Completed() const { return completed_; }

private:
    void OnAlert(lt::alert* a) {
        if (auto* done = lt::alert_cast<lt::file_completed_alert>(a)) {
            registry_->FinalizeFile(done->handle.info_hashes().v1, done->index);
            completed_.insert(static_cast<int>(done->index));
        }
        if (lt::alert_cast<lt::torrent_removed_alert>(a)) removed_ = true;
    }

    std::shared_ptr<StorageRegistry> registry_;
    TestSession session_;
    lt::sha1_hash infoHash_;
    std::set<int> completed_;
    bool removed_ = false;
};

}  // namespace Shared::BitTorrent::Testing
