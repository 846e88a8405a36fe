// The Agent settings the download helpers and the tracker report read
// ("url_timeout", "url_connection_timeout", "url_retry",
// "tracker_report_modifier"), taken from the Agent's settings store.
#pragma once

#include <cstdint>

namespace Agent::DownloadSettings {

// The stored value; an absent setting is stored with the default first.
int32_t GetInt(const char* name, int32_t defaultValue);

}  // namespace Agent::DownloadSettings
