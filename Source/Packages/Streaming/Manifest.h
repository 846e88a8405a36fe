// The streaming manifest: the text that names the files streaming storage
// serves, the servers and server paths their bytes come from, how they are
// split and checked (transports), when servers may be used (time slots) and
// free-form parameters. This header is the in-memory model, the item parsers
// and the writer; reading and loading are in ManifestLoad.h.
//
// Text: "tag=value" lines ended by CR LF (attribute lines indented with a
// tab); an item line ("file=", "server=", ...) starts an item that the
// following attribute lines fill. Tags compare without regard to case.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Packages/Streaming/StorageTracker.h"
#include "Packages/URL/HttpCallback.h"
#include "Packages/URL/ServerList.h"
#include "System/Lock/Mutex.h"
#include "System/Lock/RefCounted.h"
#include "System/Time/Time.h"

namespace Vexmoor::Streaming {

namespace Manifests {

class ManifestItem {
public:
    explicit ManifestItem(std::string itemName) : name(std::move(itemName)) {}
    virtual ~ManifestItem() = default;
    // True when the attribute belongs to this item type (and was stored).
    virtual bool ParseAttribute(const char* attribute, const char* value);
    // Replaces `out` with the item's lines, cut at `capacity` - 1 characters.
    virtual void Write(char* out, std::size_t capacity) const;
    virtual ManifestItem* Clone() const = 0;

    std::string name;
};

class TransportItem;

class FileItem : public ManifestItem {
public:
    using ManifestItem::ManifestItem;
    bool ParseAttribute(const char* attribute, const char* value) override;
    // Nothing for a size that is not above 0.
    void Write(char* out, std::size_t capacity) const override;
    ManifestItem* Clone() const override { return new FileItem(*this); }
    std::int32_t GetFileVersion() const { return fileVersion; }
    FileItem& SetFileVersion(std::int32_t version) {
        fileVersion = version;
        return *this;
    }

    std::string fileName;      // the "name" attribute
    std::string transferPath;  // server path followed by the name, kept when transfers are listed
    std::int64_t size = 0;
    std::int32_t fileVersion = 0;
    std::int32_t flags = 0;
    std::string path;           // a serverpath item's name; its path once resolved
    std::string transportItem;  // a transport item's name
    std::vector<std::string> validServers;
    std::int32_t priority = -1;
    std::vector<std::string> tags;

    std::string localPath;  // base folder joined with the item's name, canonical
    bool enabled = true;
    // Read and cleared through ManifestInfo::ClearFileItemMark only (release ordering).
    std::uint8_t mark = 0;
    std::uint32_t key = 0;                     // path identifier of localPath
    std::uint32_t sequence = 0;                // place in the manifest (ManifestInfo::nextFileSequence)
    const TransportItem* transport = nullptr;  // set when the manifest is resolved
};

struct ScheduleEntry {
    Time::Timestamp timeOfDay;
    std::int32_t usage;
};

class TimeslotItem;

class ServerItem : public ManifestItem {
public:
    explicit ServerItem(std::string itemName);
    bool ParseAttribute(const char* attribute, const char* value) override;
    void Write(char* out, std::size_t capacity) const override;
    ManifestItem* Clone() const override { return new ServerItem(*this); }

    std::string location;
    std::vector<std::string> timeslotIds;
    std::int32_t maxRetry = 5;
    std::int32_t canDeactivate = 0;

    std::vector<ScheduleEntry> schedule;  // starts as {"0:00", 100}
    std::int32_t useCount = 0;
    bool active = true;
};

class ServerPathItem : public ManifestItem {
public:
    using ManifestItem::ManifestItem;
    bool ParseAttribute(const char* attribute, const char* value) override;
    void Write(char* out, std::size_t capacity) const override;
    ManifestItem* Clone() const override { return new ServerPathItem(*this); }

    std::string path;
};

class TransportItem : public ManifestItem {
public:
    using ManifestItem::ManifestItem;
    bool ParseAttribute(const char* attribute, const char* value) override;
    void Write(char* out, std::size_t capacity) const override;
    ManifestItem* Clone() const override { return new TransportItem(*this); }

    std::int32_t md5Size = 0;
    std::int32_t splitSize = 0;
};

class TimeslotItem : public ManifestItem {
public:
    using ManifestItem::ManifestItem;
    bool ParseAttribute(const char* attribute, const char* value) override;
    ManifestItem* Clone() const override { return new TimeslotItem(*this); }

    Time::Timestamp startTime = 0;
    Time::Timestamp endTime = 0;
    std::int32_t usage = 0;
};

class ParameterItem : public ManifestItem {
public:
    using ManifestItem::ManifestItem;
    bool ParseAttribute(const char* attribute, const char* value) override;
    ManifestItem* Clone() const override { return new ParameterItem(*this); }

    std::string value;
};

// One line split in place: tag and value point into the text.
struct SplitLine {
    const char* tag = nullptr;    // null for a blank line
    const char* value = nullptr;  // null for a blank line
    std::size_t consumed = 0;     // bytes to the next line
    bool ok = true;               // false: a non-blank line without "="
};
// Splits the line at `text` (at most `length` bytes; text[length] must be a
// readable zero byte), writing zero bytes over
// every "=" and the line end, and trimming blanks around tag and value.
SplitLine SplitItemLine(char* text, std::size_t length);

}  // namespace Manifests

// Draws server choices. Its generator is its own: seeding it does not touch
// the C library's process-wide generator other threads rely on.
class ManifestRandomNumberGenerator {
public:
    ManifestRandomNumberGenerator();
    virtual ~ManifestRandomNumberGenerator() = default;
    // A number in [0, n); 0 for n <= 0.
    virtual std::int32_t Next(std::int32_t n);

private:
    std::uint32_t state_;
};

// One download attempt of an indirect manifest through a list of servers.
struct ManifestDownload {
    std::string body;
    std::int32_t bytesReceived = 0;
    std::int32_t result = 0;  // a download result code: 0 success, 2 timed out, ...
    std::uint32_t timeoutMs = 60000;
    std::atomic<bool> cancelled{false};

    void Cancel() { cancelled.store(true); }
    // Waits on the core clock in short steps; false as soon as the download is cancelled.
    bool WaitUnlessCancelled(std::uint32_t milliseconds);
};
template <typename Item>
using ItemMap = std::map<std::string, std::unique_ptr<Item>>;

// Shared between the streaming threads, the storage files and the product
// operations: reference counted (0 at construction; the last Release deletes
// it) and guarded by `lock`, which every thread that shares the record holds
// while it reads or changes it. A record on the stack or in a unique_ptr is
// never Released.
class ManifestInfo : public Lock::RefCounted {
public:
    ManifestInfo();
    ~ManifestInfo() override;
    ManifestInfo(const ManifestInfo&) = delete;
    ManifestInfo& operator=(const ManifestInfo&) = delete;

    // Reads a manifest text (changed in place); true at its end. The line
    // and item rules are told above; nesting and downloads in ManifestLoad.h.
    static bool ReadDirectFileFromBuffer(ManifestInfo* manifest, char* text, std::size_t length);
    // Adds the location of every server item to the server list (once each).
    static void RegisterServers(ManifestInfo* manifest);

    // Builders for programs that make a manifest instead of reading one.
    void AddServer(const std::string& name, const Manifests::ServerItem& item);
    // Stores a copy; a transport or server path item of the file's own name
    // becomes its transportitem or path.
    void AddFileItem(std::uint32_t key, const Manifests::FileItem& item);
    void AddServerPath(const std::string& name, const std::string& path);
    void SetParameter(const std::string& name, const std::string& value);
    void SetParameterInt(const std::string& name, std::int32_t value);
    std::string GetParameter(const std::string& name) const;  // empty when absent
    void RemoveFileItem(std::uint32_t key);
    // Each file item is enabled when every tag of it is in the list (an item
    // without tags always is).
    void EnableFileItemsByTags(const std::vector<std::string>& tags);
    Manifests::FileItem* FindFileItem(std::uint32_t key);
    // The item of that key only when it is enabled (disabled), else null.
    Manifests::FileItem* FindEnabledFileItem(std::uint32_t key);
    Manifests::FileItem* FindDisabledFileItem(std::uint32_t key);
    // False when the key is not listed.
    bool SetFileItemEnabled(std::uint32_t key, bool enabled);
    // True when the item of that key is present and marked; the mark is cleared then.
    bool ClearFileItemMark(std::uint32_t key);
    // ",%s,%d,%d" (name, use count, active 0/1) for every server used at least once, in name order.
    std::string DescribeServerUse() const;

    // Empties the items, digests and text; version 0; the server list, base
    // folder and generator stay.
    void Clear();

    // Hands every enabled file item of a size above 0 to `visit` (its local
    // path, flags and size), under the lock, until `visit` returns false.
    // False when the walk was stopped that way.
    template <typename Visit>
    bool ForEachLocalFile(Visit&& visit) {
        Lock::ScopedLock guard(lock);
        for (const auto& [key, item] : files) {
            (void)key;
            if (!item || !item->enabled || item->size <= 0) continue;
            if (!visit(item->localPath, item->flags, item->size)) return false;
        }
        return true;
    }

    // Hands every enabled file item of a size above 0 to `callback` (its name and flag word) in
    // manifest order, under the lock; false as soon as the callback answers false, else true.
    using FileItemCallback = bool (*)(const char* name, std::uint32_t flags, void* user);
    bool EnumerateFileItems(FileItemCallback callback, void* user);

    std::int32_t version = 0;
    std::uint32_t nextFileSequence = 0;  // given to each file item as it is added
    ItemMap<Manifests::ServerItem> servers;
    ItemMap<Manifests::TimeslotItem> timeslots;
    ItemMap<Manifests::ServerPathItem> serverPaths;
    ItemMap<Manifests::ParameterItem> parameters;
    ItemMap<Manifests::TransportItem> transports;
    std::map<std::uint32_t, std::unique_ptr<Manifests::FileItem>> files;
    std::vector<std::array<std::uint8_t, 16>> digests;
    std::string text;  // the digests as text, made on first request
    bool fromCache = false;
    std::string baseDirectory;
    // Locations of the servers, in the order they were registered.
    std::vector<std::string> serverList;
    ManifestRandomNumberGenerator random;
    ManifestDownload download;  // the state of indirect-manifest downloads

    struct ReleaseServerList {
        void operator()(URL::ServerList* list) const { list->Release(); }
    };
    // The URL servers of the record's downloads; the record holds one reference.
    std::unique_ptr<URL::ServerList, ReleaseServerList> urlServers;
    Lock::RecursiveMutex lock;
    Storage::StorageTracker storageTracker;
    std::unique_ptr<System_Streaming::HttpCallback> httpCallback;
};

// The calling thread's current record: setting one takes a reference to it
// and releases the one it replaces; null resets to none. A thread that ends
// with a record set releases it.
void SetCurrentManifest(ManifestInfo* manifest);
ManifestInfo* GetCurrentManifest();

// Writes the manifest as text (transports, servers, server paths, then
// files); time slots and parameters are not written. True when every write
// succeeded.
bool WriteDirectFile(const ManifestInfo* manifest, const char* path);

}  // namespace Vexmoor::Streaming
