#include "Agent/Download/DownloadSettings.h"

#include "Agent/Settings/Settings.h"

namespace Agent::DownloadSettings {

int32_t GetInt(const char* name, int32_t defaultValue) {
    if (name == nullptr) return defaultValue;
    return Settings::GetInt(Settings::Instance(), name, defaultValue);
}

}  // namespace Agent::DownloadSettings
