/*
 * Passes each lookup to one installed function pointer, held in an atomic so that SetReader may
 * run while other threads call GetInt.
 */
#include "Agent/Download/DownloadSettings.h"

#include <atomic>

namespace Agent::DownloadSettings {

namespace {

std::atomic<Reader> g_reader{nullptr};

}  // namespace

void SetReader(Reader reader) {
    g_reader.store(reader);
}

int32_t GetInt(const char* name, int32_t defaultValue) {
    if (name == nullptr) return defaultValue;
    const Reader reader = g_reader.load();
    return reader != nullptr ? reader(name, defaultValue) : defaultValue;
}

}  // namespace Agent::DownloadSettings
