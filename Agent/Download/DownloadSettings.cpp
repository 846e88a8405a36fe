#include "Agent/Download/DownloadSettings.h"

#include <map>
#include <mutex>
#include <string>

namespace Agent::DownloadSettings {

namespace {
struct Store {
    std::mutex lock;
    std::map<std::string, int32_t> values;
};
Store& Values() {
    static Store* store = new Store;  // read from any thread until the process ends
    return *store;
}
}  // namespace

int32_t GetInt(const char* name, int32_t defaultValue) {
    if (name == nullptr) return defaultValue;
    Store& store = Values();
    std::lock_guard<std::mutex> guard(store.lock);
    auto found = store.values.find(name);
    return found != store.values.end() ? found->second : defaultValue;
}

void SetInt(const char* name, int32_t value) {
    if (name == nullptr) return;
    Store& store = Values();
    std::lock_guard<std::mutex> guard(store.lock);
    store.values[name] = value;
}

void Clear() {
    Store& store = Values();
    std::lock_guard<std::mutex> guard(store.lock);
    store.values.clear();
}

}  // namespace Agent::DownloadSettings
