// The Agent's settings store as the download configuration reads it.
#pragma once

#include <string>

#include "Agent/BitTorrent/DownloaderConfiguration.h"
#include "Agent/Settings/Settings.h"

namespace Agent {

class DownloadSettingsStore : public Downloader::SettingsStore {
public:
    explicit DownloadSettingsStore(Settings& store = Settings::Instance()) : store_(store) {}
    std::string GetString(const std::string& name, const std::string& defaultValue) override {
        return Settings::GetString(store_, name, defaultValue);
    }
    int GetInt(const std::string& name, int defaultValue) override {
        return Settings::GetInt(store_, name, defaultValue);
    }

private:
    Settings& store_;
};

}  // namespace Agent
