// The BitTorrent layer's view of download settings: a Config writes its values into the
// session's settings record, which the session applies when it is created and whenever a
// downloader adds a torrent. Included only inside the BitTorrent room.
#pragma once

#include <cstdint>
#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>
#include <optional>

#include "Agent/BitTorrent/DownloaderConfiguration.h"

namespace Shared::BitTorrent {

// The torrent library's settings and the session settings of our own that it has no name for.
// A value left unset leaves the session's value as it is.
struct SessionSettings {
    libtorrent::settings_pack pack;
    // Peers on the local network are limited through the library's local peer class.
    std::optional<int32_t> localDownloadRateLimit;
    std::optional<int32_t> localUploadRateLimit;
    std::optional<int32_t> urlSeedBanDuration;
    std::optional<int32_t> activeWebSeeds;
    std::optional<int32_t> testingWebSeeds;
    std::optional<bool> fullFileCheck;
    std::optional<bool> p2pEnabled;
};

// Applies the record to a running session: its settings pack, and the local limits to the
// local peer class.
void ApplySessionSettings(libtorrent::session& session, const SessionSettings& settings);

class Config {
public:
    virtual ~Config() = default;
    virtual void ApplyTo(SessionSettings& settings) = 0;
};

template <typename Configuration>
class ProvidedConfig;

// Holds a plain pointer: whoever owns the adapter holds the configuration's reference.
template <>
class ProvidedConfig<::Downloader::Configuration> : public Config {
public:
    explicit ProvidedConfig(::Downloader::Configuration* configuration) : configuration_(configuration) {}
    void ApplyTo(SessionSettings& settings) override;

private:
    ::Downloader::Configuration* configuration_;
};

}  // namespace Shared::BitTorrent
