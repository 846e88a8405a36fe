// The manifest's own operations: builders, clearing, the random numbers of
// server choice and the writer.

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "Packages/Streaming/Manifest.h"
#include "System/File/File.h"

namespace Vexmoor::Streaming {

ManifestRandomNumberGenerator::ManifestRandomNumberGenerator()
    : state_(static_cast<std::uint32_t>(std::time(nullptr)) ^
             static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(this))) {
    if (state_ == 0) state_ = 0x9E3779B9u;
}

std::int32_t ManifestRandomNumberGenerator::Next(std::int32_t n) {
    if (n <= 0) return 0;
    // xorshift32: a generator of its own instead of the process-wide rand().
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<std::int32_t>(state_ % static_cast<std::uint32_t>(n));
}

namespace {

URL::ServerList* NewHeldServerList() {
    auto* list = new URL::ServerList();
    list->AddRef();
    return list;
}

// Holds a reference until the thread ends or another record replaces it.
struct CurrentManifest {
    ManifestInfo* manifest = nullptr;
    ~CurrentManifest() {
        if (manifest) manifest->Release();
    }
};
thread_local CurrentManifest t_current;

}  // namespace

// Members are built in declaration order; when one fails, those built before
// it are destroyed again in reverse order, so a failed construction leaves
// nothing behind.
ManifestInfo::ManifestInfo()
    : urlServers(NewHeldServerList()), httpCallback(std::make_unique<System_Streaming::HttpCallback>()) {}

ManifestInfo::~ManifestInfo() = default;

void SetCurrentManifest(ManifestInfo* manifest) {
    if (manifest) manifest->AddRef();
    ManifestInfo* previous = t_current.manifest;
    t_current.manifest = manifest;
    if (previous) previous->Release();
}

ManifestInfo* GetCurrentManifest() {
    return t_current.manifest;
}

void ManifestInfo::RegisterServers(ManifestInfo* manifest) {
    for (const auto& [name, server] : manifest->servers) {
        (void)name;
        bool known = false;
        for (const std::string& location : manifest->serverList)
            known = known || location == server->location;
        if (!known && !server->location.empty()) manifest->serverList.push_back(server->location);
    }
}

void ManifestInfo::AddServer(const std::string& name, const Manifests::ServerItem& item) {
    auto copy = std::make_unique<Manifests::ServerItem>(item);
    copy->name = name;
    servers[name] = std::move(copy);
    bool known = false;
    for (const std::string& location : serverList) known = known || location == item.location;
    if (!known && !item.location.empty()) serverList.push_back(item.location);
}

void ManifestInfo::AddFileItem(std::uint32_t key, const Manifests::FileItem& item) {
    auto copy = std::make_unique<Manifests::FileItem>(item);
    copy->key = key;
    copy->sequence = nextFileSequence++;
    if (transports.count(copy->name)) copy->transportItem = copy->name;
    if (serverPaths.count(copy->name)) copy->path = copy->name;
    files[key] = std::move(copy);
}

void ManifestInfo::AddServerPath(const std::string& name, const std::string& path) {
    auto item = std::make_unique<Manifests::ServerPathItem>(name);
    item->path = path;
    serverPaths[name] = std::move(item);
}

void ManifestInfo::SetParameter(const std::string& name, const std::string& value) {
    auto item = std::make_unique<Manifests::ParameterItem>(name);
    item->value = value;
    parameters[name] = std::move(item);
}

void ManifestInfo::SetParameterInt(const std::string& name, std::int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    SetParameter(name, text);
}

std::string ManifestInfo::GetParameter(const std::string& name) const {
    auto it = parameters.find(name);
    return it == parameters.end() ? std::string() : it->second->value;
}

void ManifestInfo::RemoveFileItem(std::uint32_t key) {
    files.erase(key);
}

void ManifestInfo::EnableFileItemsByTags(const std::vector<std::string>& tags) {
    for (auto& [key, file] : files) {
        (void)key;
        bool enabled = true;
        for (const std::string& tag : file->tags) {
            bool listed = false;
            for (const std::string& wanted : tags) listed = listed || wanted == tag;
            enabled = enabled && listed;
        }
        file->enabled = enabled;
    }
}

Manifests::FileItem* ManifestInfo::FindFileItem(std::uint32_t key) {
    auto it = files.find(key);
    return it == files.end() ? nullptr : it->second.get();
}

Manifests::FileItem* ManifestInfo::FindEnabledFileItem(std::uint32_t key) {
    Manifests::FileItem* item = FindFileItem(key);
    return item && item->enabled ? item : nullptr;
}

Manifests::FileItem* ManifestInfo::FindDisabledFileItem(std::uint32_t key) {
    Manifests::FileItem* item = FindFileItem(key);
    return item && !item->enabled ? item : nullptr;
}

bool ManifestInfo::SetFileItemEnabled(std::uint32_t key, bool enabled) {
    Manifests::FileItem* item = FindFileItem(key);
    if (!item) return false;
    item->enabled = enabled;
    return true;
}

bool ManifestInfo::ClearFileItemMark(std::uint32_t key) {
    Lock::ScopedLock guard(lock);
    Manifests::FileItem* item = FindFileItem(key);
    if (!item) return false;
    std::atomic_ref<std::uint8_t> mark(item->mark);
    if (mark.load(std::memory_order_acquire) == 0) return false;
    mark.store(0, std::memory_order_release);
    return true;
}

std::string ManifestInfo::DescribeServerUse() const {
    std::string out;
    char part[1100];
    for (const auto& [name, server] : servers) {
        if (server->useCount <= 0) continue;
        std::snprintf(part, sizeof part, ",%s,%d,%d", name.c_str(), server->useCount, server->active ? 1 : 0);
        out += part;
    }
    return out;
}

void ManifestInfo::Clear() {
    servers.clear();
    timeslots.clear();
    serverPaths.clear();
    parameters.clear();
    transports.clear();
    files.clear();
    digests.clear();
    text.clear();
    version = 0;
}

namespace {

bool WriteText(File::Handle* handle, const char* text) {
    const std::size_t length = std::strlen(text);
    if (length == 0) return true;
    return File::WriteBytes(handle, text, static_cast<std::uint32_t>(length));
}

template <typename Map>
bool WriteItems(File::Handle* handle, const Map& items) {
    char buffer[1024];
    for (const auto& entry : items) {
        entry.second->Write(buffer, sizeof buffer);
        if (!WriteText(handle, buffer)) return false;
    }
    return true;
}

}  // namespace

bool WriteDirectFile(const ManifestInfo* manifest, const char* path) {
    File::Handle* handle = nullptr;
    if (!manifest || !File::Open(path, File::ModeWriteCreate, &handle)) return false;
    char line[64];
    std::snprintf(line, sizeof line, "version=%d\r\n", manifest->version);
    const bool ok = WriteText(handle, line) && WriteItems(handle, manifest->transports) &&
                    WriteItems(handle, manifest->servers) && WriteItems(handle, manifest->serverPaths) &&
                    WriteItems(handle, manifest->files);
    const bool closed = File::Close(handle);
    return ok && closed;
}

}  // namespace Vexmoor::Streaming
