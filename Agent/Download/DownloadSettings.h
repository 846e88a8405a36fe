// The Agent settings the download helpers and the tracker report read
// ("url_timeout", "url_connection_timeout", "url_retry",
// "tracker_report_modifier"), taken from the Agent's settings store.
#pragma once

#include <cstdint>

namespace Agent::DownloadSettings {

// The stored value; an absent setting is stored with the default first.
int32_t GetInt(const char* name, int32_t defaultValue);

// The settings store, which stands above the downloads, installs its reader when it is linked;
// until then every setting reads as its default.
using Reader = int32_t (*)(const char* name, int32_t defaultValue);
void SetReader(Reader reader);

}  // namespace Agent::DownloadSettings
