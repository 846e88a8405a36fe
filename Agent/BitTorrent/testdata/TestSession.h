// A torrent session for tests: it reaches only what the test started (no DHT,
// local discovery, port mapping or trackers), listens on a free loopback
// port, and waits for alerts with a generous bound instead of sleeping.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <functional>
#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>
#include <memory>
#include <string>
#include <vector>

namespace Shared::BitTorrent::Testing {

namespace lt = libtorrent;

inline lt::settings_pack IsolatedSettings() {
    lt::settings_pack pack;
    pack.set_bool(lt::settings_pack::enable_dht, false);
    pack.set_bool(lt::settings_pack::enable_lsd, false);
    pack.set_bool(lt::settings_pack::enable_upnp, false);
    pack.set_bool(lt::settings_pack::enable_natpmp, false);
    pack.set_bool(lt::settings_pack::enable_incoming_utp, false);
    pack.set_bool(lt::settings_pack::enable_outgoing_utp, false);
    pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
    pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
    pack.set_int(lt::settings_pack::alert_mask, lt::alert_category::status | lt::alert_category::error |
                                                    lt::alert_category::storage |
                                                    lt::alert_category::file_progress);
    return pack;
}

// The torrent of `bytes` as the library reads it.
inline std::shared_ptr<lt::torrent_info> TorrentOf(const std::string& bytes) {
    return std::make_shared<lt::torrent_info>(
        lt::span<const char>(bytes.data(), static_cast<long>(bytes.size())), lt::from_span);
}

inline lt::add_torrent_params AddParams(const std::string& torrentBytes, const std::string& savePath) {
    lt::add_torrent_params params;
    params.ti = TorrentOf(torrentBytes);
    params.save_path = savePath;
    params.flags &= ~(lt::torrent_flags::auto_managed | lt::torrent_flags::paused);
    return params;
}

inline void ConnectLoopback(const lt::torrent_handle& handle, std::uint16_t port) {
    handle.connect_peer(lt::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
}

class TestSession {
public:
    explicit TestSession(lt::session_params params = lt::session_params(IsolatedSettings()))
        : session_(std::move(params)) {}

    lt::session& Session() { return session_; }

    // Pumps alerts until `done` holds (checked after each batch and on each
    // alert), or `bound` passes; every alert is also handed to `onAlert`.
    bool WaitFor(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(180),
                 const std::function<void(lt::alert*)>& onAlert = {}) {
        const auto until = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            session_.wait_for_alert(std::chrono::milliseconds(100));
            std::vector<lt::alert*> alerts;
            session_.pop_alerts(&alerts);
            for (lt::alert* a : alerts) {
                log_.push_back(a->message());
                if (onAlert) onAlert(a);
            }
            // Status is polled too: some states change without an alert of the chosen categories.
        }
        return true;
    }

    // Hands every alert already posted to `onAlert`: WaitFor's condition may hold (read from the
    // torrent's status) before the alerts that led there were popped.
    void Drain(const std::function<void(lt::alert*)>& onAlert) {
        std::vector<lt::alert*> alerts;
        session_.pop_alerts(&alerts);
        for (lt::alert* a : alerts) {
            log_.push_back(a->message());
            if (onAlert) onAlert(a);
        }
    }

    // Waits until the torrent is seeding (every wanted piece checked and present).
    bool WaitFinished(const lt::torrent_handle& handle,
                      std::chrono::seconds bound = std::chrono::seconds(180),
                      const std::function<void(lt::alert*)>& onAlert = {}) {
        return WaitFor(
            [&] {
                const lt::torrent_status status = handle.status();
                return status.is_finished && status.state != lt::torrent_status::checking_files &&
                       status.state != lt::torrent_status::checking_resume_data;
            },
            bound, onAlert);
    }

    // Waits until the library's own disk I/O wrote what it holds for the
    // torrent (a piece can pass its hash before its blocks reach the files).
    bool WaitFlushed(const lt::torrent_handle& handle,
                     std::chrono::seconds bound = std::chrono::seconds(180)) {
        bool flushed = false;
        handle.flush_cache();
        return WaitFor([&] { return flushed; }, bound,
                       [&](lt::alert* a) {
                           flushed = flushed || lt::alert_cast<lt::cache_flushed_alert>(a) != nullptr;
                       });
    }

    std::string Log() const {
        std::string text;
        for (std::size_t i = log_.size() > 60 ? log_.size() - 60 : 0; i < log_.size(); ++i)
            text += log_[i] + "\n";
        return text;
    }

private:
    lt::session session_;
    std::vector<std::string> log_;
};

}  // namespace Shared::BitTorrent::Testing
