// The Agent settings the download helpers and the tracker report read
// ("url_timeout", "url_connection_timeout", "url_retry",
// "tracker_report_modifier"). A small seam until the downloaded Agent
// settings are available here: values set through it win over the defaults.
#pragma once

#include <cstdint>

namespace Agent::DownloadSettings {

// The setting's value, or the default when it was never set.
int32_t GetInt(const char* name, int32_t defaultValue);
// Sets a value (the settings download and tests do this).
void SetInt(const char* name, int32_t value);
// Forgets every value.
void Clear();

}  // namespace Agent::DownloadSettings
