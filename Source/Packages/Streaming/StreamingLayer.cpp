#include "Packages/Streaming/StreamingLayer.h"

#include <algorithm>
#include <clocale>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include "Packages/Pakvane/ChunkChecksums.h"
#include "Packages/Pakvane/Detail/StreamingSeam.h"
#include "Packages/Pakvane/FileObject.h"
#include "Packages/Streaming/DeltaChain.h"
#include "Packages/Streaming/Locality.h"
#include "Packages/Streaming/ManifestLoad.h"
#include "Packages/Streaming/PathId.h"
#include "Packages/Streaming/Storage.h"
#include "System/File/File.h"
#include "System/File/FileError.h"
#include "System/Memory/Memory.h"
#include "System/Streaming/FileStackStreaming.h"

namespace Vexmoor::Streaming {
namespace {

using File::FileRequest;
using File::LayerCell;
using Manifests::FileItem;

std::atomic<bool> g_initialised{false};

std::recursive_mutex& OpenLock() {
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}
// Open streaming handles by path id.
std::map<std::uint32_t, File::Handle*>& OpenHandles() {
    static auto* handles = new std::map<std::uint32_t, File::Handle*>;
    return *handles;
}

FileItem* ListedItem(const char* path) {
    if (!path || !g_initialised.load()) return nullptr;
    const std::uint32_t id = GetPathId(path);
    if (id == 0) return nullptr;
    FileItem* item = GetManifest()->FindFileItem(id);
    return item && item->enabled ? item : nullptr;
}

StreamedFileRecord* RecordOf(const File::Handle* handle) {
    if (!handle || !handle->extension || handle->extension->identifier == 0) return nullptr;
    return static_cast<StreamedFileRecord*>(handle->extension->owner);
}

bool IsOurHandle(const File::Handle* handle) {
    StreamedFileRecord* record = RecordOf(handle);
    if (!record) return false;
    std::lock_guard<std::recursive_mutex> guard(OpenLock());
    auto it = OpenHandles().find(record->key);
    return it != OpenHandles().end() && it->second == handle;
}

void FillInfo(File::FileInfo* info, const FileItem& item) {
    info->size = info->storedSize = static_cast<std::uint64_t>(item.size > 0 ? item.size : 0);
    info->attributes = 32;
    info->otherTime = info->lastWriteTime = 0;
    info->kind = item.size > 0 ? File::KindFile : File::KindDirectory;
    info->isRegular = item.size > 0 ? 1 : 0;
}

File::Handle* NewHandle(const char* path) {
    const std::size_t length = std::strlen(path);
    void* block = Memory::Allocate(sizeof(File::Handle) + length + 1, Memory::kZeroFill);
    if (!block) return nullptr;
    auto* handle = new (block) File::Handle;
    handle->name = reinterpret_cast<char*>(handle + 1);
    std::memcpy(handle->name, path, length + 1);
    return handle;
}

void FreeHandle(File::Handle* handle) {
    StreamedFileRecord* record = RecordOf(handle);
    if (record) {
        record->binding.Release();
        delete record;
    }
    delete handle->extension;
    handle->~Handle();
    Memory::Free(handle);
}

Storage::StorageObject* StorageOf(const File::Handle* handle) {
    StreamedFileRecord* record = RecordOf(handle);
    if (!record || !record->binding.entry) return nullptr;
    return dynamic_cast<Storage::StorageObject*>(record->binding.entry->storage);
}

bool StreamingClose(LayerCell* cursor, FileRequest* request) {
    if (!IsOurHandle(request->handle)) return File::DispatchBelow(cursor, request);
    std::lock_guard<std::recursive_mutex> guard(OpenLock());
    StreamedFileRecord* record = RecordOf(request->handle);
    if (--record->openCount > 0) {
        request->handle = nullptr;
        return true;
    }
    if (Storage::StorageObject* storage = StorageOf(request->handle)) storage->FlushAll();
    OpenHandles().erase(record->key);
    FreeHandle(request->handle);
    request->handle = nullptr;
    return true;
}

bool StreamingGetFileInfo(LayerCell* cursor, FileRequest* request) {
    if (request->path) {
        FileItem* item = ListedItem(request->path);
        if (!item) return File::DispatchBelow(cursor, request);
        if (!request->info) request->info = &request->infoBuffer;
        FillInfo(request->info, *item);
        request->info->name = request->path;
        return true;
    }
    if (IsOurHandle(request->handle)) {
        File::Handle* handle = request->handle;
        if (FileItem* item = GetManifest()->FindFileItem(RecordOf(handle)->key))
            FillInfo(&handle->info, *item);
        request->info = &handle->info;
        if (!request->info->name) request->info->name = handle->name;
        return true;
    }
    return File::DispatchBelow(cursor, request);
}

bool StreamingExists(LayerCell* cursor, FileRequest* request) {
    FileItem* item = ListedItem(request->path);
    if (!item) return File::DispatchBelow(cursor, request);
    if (!request->info) request->info = &request->infoBuffer;
    request->info->kind = item->size != 0 ? File::KindFile : File::KindDirectory;
    return true;
}

bool StreamingDelete(LayerCell* cursor, FileRequest* request) {
    if (!ListedItem(request->path)) return File::DispatchBelow(cursor, request);
    // The partial file holds fetched data other handles rely on: it stays, and the caller is told.
    File::ReportError(0, 20, "FileStack_Streaming::Delete - %s is streamed and was not deleted",
                      request->path);
    return false;
}

// True when this layer marked the handle as its own; every other handle's
// reads go straight below without a lookup (the dispatcher itself goes past
// the layer for them; a stack that reaches these entries anyway gets the same).
bool HasStreamedIdentity(const File::Handle* handle) {
    return File::IsClaimedHandle(handle);
}

// Reads of a streamed file, at an offset or at its current position, fetch what is missing.
bool StreamingRead(LayerCell* cursor, FileRequest* request) {
    if (!HasStreamedIdentity(request->handle)) return File::DispatchBelow(cursor, request);
    return FileStack_Streaming::Read(cursor, request);
}

bool StreamingReadAt(LayerCell* cursor, FileRequest* request) {
    if (!HasStreamedIdentity(request->handle)) return File::DispatchBelow(cursor, request);
    return FileStack_Streaming::Read(cursor, request);
}

bool StreamingWrite(LayerCell* cursor, FileRequest* request) {
    return FileStack_Streaming::Write(cursor, request);
}

bool StreamingFlush(LayerCell* cursor, FileRequest* request) {
    if (!IsOurHandle(request->handle)) return File::DispatchBelow(cursor, request);
    Storage::StorageObject* storage = StorageOf(request->handle);
    return !storage || storage->FlushAll();
}

struct Collected {
    std::map<std::string, bool> names;
};

bool CollectEntry(const File::DirEntry* entry) {
    static_cast<Collected*>(entry->context)->names.emplace(entry->name, entry->isDirectory != 0);
    return true;
}

bool StreamingProcessDir(LayerCell* cursor, FileRequest* request) {
    if (!g_initialised.load() || !request->path || !request->callback)
        return File::DispatchBelow(cursor, request);
    Collected collected;
    FileRequest below = *request;
    below.callback = CollectEntry;
    below.context = &collected;
    const bool listed = File::DispatchBelow(cursor, &below);
    std::size_t added = 0;
    for (const std::string& name : ListManifestFiles(request->path))
        added += collected.names.emplace(name, false).second;
    for (std::string name : ListManifestSubdirectories(request->path)) {
        if (!name.empty() && name.back() == '/') name.pop_back();
        // Only the first level belongs to this listing.
        const std::size_t slash = name.find('/');
        if (slash != std::string::npos) name.resize(slash);
        added += collected.names.emplace(name, true).second;
    }
    if (!listed && collected.names.empty()) return false;
    for (const auto& [name, isDirectory] : collected.names) {
        std::string bounded = name.substr(0, 1023);
        File::DirEntry entry{request->path, bounded.c_str(), request->context,
                             static_cast<std::uint8_t>(isDirectory)};
        if (!request->callback(&entry)) return false;
    }
    return true;
}

bool StreamingShutdown(LayerCell* cursor, FileRequest* request) {
    ShutdownStreaming();
    FileStack_Streaming::CloseAllStreamingHandles();
    return File::DispatchBelow(cursor, request);
}

std::string DirectoryForm(const char* directory) {
    std::string text = CanonicalPath(directory);
    if (text.empty()) return text;
    for (char& c : text)
        if (c == '\\') c = '/';
    if (text.back() != '/') text += '/';
    return text;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

std::string AbsoluteFolder(const char* path) {
    char buffer[1024];
    if (!path || !*path || !File::MakeAbsolutePath(path, buffer, sizeof buffer, false)) return {};
    return buffer;
}

// The archive library's question whether a range of an archive's host file is on disk.
bool ArchiveRangeLocal(const Pakvane::FileObject* host, std::uint64_t position, std::uint64_t length) {
    if (!host || !host->disk) return true;
    Storage::StorageObject* storage = StorageOf(host->disk);
    if (!storage || !storage->Backing()) return true;
    if (position >= storage->Size()) return true;
    length = std::min(length, storage->Size() - position);
    return storage->IsRangeLocal(static_cast<std::int64_t>(position), static_cast<std::int64_t>(length));
}

}  // namespace

bool IsInitialized() {
    return g_initialised.load();
}

bool IsStreamedFile(const char* path) {
    return ListedItem(path) != nullptr;
}

bool IsManifestFile(const char* path) {
    return ListedItem(path) != nullptr;
}

bool ClearManifestMark(const char* path) {
    if (!path || !g_initialised.load()) return false;
    const std::uint32_t id = GetPathId(path);
    return id != 0 && GetManifest()->ClearFileItemMark(id);
}

bool GetStreamedFileSize(const char* path, std::uint64_t* size) {
    FileItem* item = ListedItem(path);
    if (!item) return false;
    if (size) *size = static_cast<std::uint64_t>(item->size);
    return true;
}

std::vector<std::string> ListStreamedFiles() {
    std::vector<std::string> out;
    if (!g_initialised.load()) return out;
    for (const auto& [id, item] : GetManifest()->files)
        if (item->enabled && item->size != 0) out.push_back(item->localPath);
    return out;
}

std::vector<std::string> ListManifestFiles(const char* directory) {
    std::vector<std::string> out;
    const std::string folder = DirectoryForm(directory);
    if (folder.empty()) return out;
    for (const auto& [id, item] : GetManifest()->files) {
        if (!item->enabled || item->size <= 0 || !StartsWithNoCase(item->localPath, folder)) continue;
        const std::string rest = item->localPath.substr(folder.size());
        if (!rest.empty() && rest.find('/') == std::string::npos) out.push_back(rest);
    }
    return out;
}

std::vector<std::string> ListManifestSubdirectories(const char* directory) {
    std::vector<std::string> out;
    const std::string folder = DirectoryForm(directory);
    if (folder.empty()) return out;
    for (const auto& [id, item] : GetManifest()->files) {
        if (!item->enabled || item->size == 0 || !StartsWithNoCase(item->localPath, folder)) continue;
        const std::string rest = item->localPath.substr(folder.size());
        const std::size_t slash = rest.rfind('/');
        if (slash == std::string::npos) continue;
        const std::string sub = rest.substr(0, slash + 1);
        bool known = false;
        for (const std::string& seen : out) known = known || seen == sub;
        if (!known) out.push_back(sub);
    }
    return out;
}

bool IsStreamedHandle(const File::Handle* handle) {
    StreamedFileRecord* record = RecordOf(handle);
    return record && record->binding.entry;
}

bool InitializeStreaming(const char* location, const char* dataDirectory, IQueue* queue,
                         const char* cachedPath) {
    if (g_initialised.load()) return true;
    {
        // Take the character classes from the environment without changing the process's locale.
        const char* current = std::setlocale(LC_CTYPE, nullptr);
        const std::string saved = current ? current : "C";
        std::setlocale(LC_CTYPE, "");
        std::setlocale(LC_CTYPE, saved.c_str());
    }
    // Other threads rely on the working folder: resolve against folders instead of changing it.
    std::string base = AbsoluteFolder(dataDirectory);
    if (!base.empty() && File::Exists(base.c_str()) != File::KindDirectory) base.clear();
    std::string manifestLocation = location ? location : "";
    const bool remote = location && IsRemoteLocation(location);
    if (location && !remote) {
        if (!base.empty() && !File::IsAbsolutePath(location))
            File::JoinPath(&manifestLocation, base.c_str(), location);
        manifestLocation = AbsoluteFolder(manifestLocation.c_str());
        if (base.empty()) {
            const std::size_t slash = manifestLocation.rfind('/');
            if (slash != std::string::npos) base = manifestLocation.substr(0, slash == 0 ? 1 : slash);
        }
    }
    if (base.empty()) base = AbsoluteFolder(".");
    if (base.empty()) {
        File::ReportError(0, 1, "InitializeStreaming - Failed to change working directory");
        return false;
    }
    std::string cached = cachedPath ? cachedPath : "";
    if (cachedPath && !File::IsAbsolutePath(cachedPath)) File::JoinPath(&cached, base.c_str(), cachedPath);
    if (!LoadStreamingManifest(location ? manifestLocation.c_str() : nullptr, base.c_str(),
                               cachedPath ? cached.c_str() : nullptr)) {
        // A failed start leaves nothing behind, as a storage that fails to start does: the servers
        // this manifest named would otherwise serve the partial manifests of the next start.
        DestroyManifest();
        File::ReportError(0, 20, "InitializeStreaming - Could not load manifest");
        return false;
    }
    if (!Storage::StartStorage()) {
        DestroyManifest();
        File::ReportError(0, 20, "InitializeStreaming - Could not initialize storage");
        return false;
    }
    // The default queue was stopped by the last shutdown: a second run in the process (the Agent
    // installs one product after another) needs its processing thread again.
    if (!queue && !GetDefaultQueue()->Start(false)) {
        Storage::StopStorage();
        DestroyManifest();
        File::ReportError(0, 20, "InitializeStreaming - Could not start the request queue");
        return false;
    }
    SetProcessQueue(queue ? queue : GetDefaultQueue());
    Pakvane::SetArchiveStreamingRead(false);
    FileStack_Streaming::Push();
    Pakvane::Detail::SetRangeLocalHook(ArchiveRangeLocal);
    InstallDeltaHandler();
    Pakvane::SetDeltaChainDescriber(DescribeDeltaChain);
    Pakvane::SFileSetRangeFetchFunction(FetchArchiveHostRange);
    g_initialised = true;
    return true;
}

void ShutdownStreaming() {
    if (!g_initialised.load()) return;
    IQueue* queue = GetProcessQueue();
    SetProcessQueue(nullptr);
    if (queue) queue->Stop();
    g_initialised = false;
    Pakvane::Detail::SetRangeLocalHook(nullptr);
    Pakvane::SetDeltaChainDescriber(nullptr);
    RemoveDeltaHandler();
    Pakvane::SFileSetRangeFetchFunction(nullptr);
    FileStack_Streaming::CloseAllStreamingHandles();
    Storage::StopStorage();
    Pakvane::SetArchiveStreamingRead(true);
    DestroyManifest();
    ClearPathIds();
}

}  // namespace Vexmoor::Streaming

namespace Vexmoor::Storage {

StorageObject* GetHandleStorage(const File::Handle* handle) {
    return Streaming::StorageOf(handle);
}

}  // namespace Vexmoor::Storage

namespace FileStack_Streaming {

using namespace Vexmoor;
using Vexmoor::Streaming::StreamedFileRecord;

namespace {

File::OperationTable MakeTable() {
    File::OperationTable table{};
    table.entries[File::SlotOpen] = StreamingOpen;
    table.entries[File::SlotClose] = Streaming::StreamingClose;
    table.entries[File::SlotGetFileInfo] = Streaming::StreamingGetFileInfo;
    table.entries[File::SlotExists] = Streaming::StreamingExists;
    table.entries[File::SlotProcessDirFast] = Streaming::StreamingProcessDir;
    table.entries[File::SlotDelete] = Streaming::StreamingDelete;
    table.entries[File::SlotRead] = Streaming::StreamingRead;
    table.entries[File::SlotReadAt] = Streaming::StreamingReadAt;
    table.entries[File::SlotWrite] = Streaming::StreamingWrite;
    table.entries[File::SlotSetPosition] = FileStack_Streaming::SetPosition;
    table.entries[File::SlotGetPosition] = FileStack_Streaming::GetPosition;
    table.entries[File::SlotFlush] = Streaming::StreamingFlush;
    table.entries[File::SlotShutdown] = Streaming::StreamingShutdown;
    // These take only a handle and send every handle the layer did not open
    // straight down: the dispatcher goes past the layer for those (the reads
    // of every file that is not streamed).
    for (File::Slot slot : {File::SlotRead, File::SlotReadAt, File::SlotWrite, File::SlotSetPosition,
                            File::SlotGetPosition, File::SlotFlush})
        table.passUnclaimed |= 1u << slot;
    return table;
}

}  // namespace

const File::OperationTable StreamingLayer = MakeTable();

void Push() {
    File::SetStreamingTable(&StreamingLayer);
    File::LayerCell found;
    File::FindLayer(File::GetStackRoot(), &StreamingLayer, &found);
    const bool present = found.layer != nullptr;
    File::ReleaseLayerRef(&found);
    if (!present) File::PushStackLayer(&StreamingLayer);
}

void CloseAllStreamingHandles() {
    std::lock_guard<std::recursive_mutex> guard(Streaming::OpenLock());
    auto& handles = Streaming::OpenHandles();
    for (auto& [id, handle] : handles) {
        if (Storage::StorageObject* storage = Streaming::StorageOf(handle)) storage->FlushAll();
        Streaming::FreeHandle(handle);
    }
    handles.clear();
}

bool StreamingOpen(File::LayerCell* cursor, File::FileRequest* request) {
    Streaming::Manifests::FileItem* item = Streaming::ListedItem(request->path);
    if (!item) return File::DispatchBelow(cursor, request);
    const std::uint32_t id = Streaming::GetPathId(request->path);
    std::lock_guard<std::recursive_mutex> guard(Streaming::OpenLock());
    auto& handles = Streaming::OpenHandles();
    auto open = handles.find(id);
    if (open != handles.end()) {
        ++Streaming::RecordOf(open->second)->openCount;
        request->handle = open->second;
        return true;
    }
    File::Handle* handle = Streaming::NewHandle(request->path);
    if (!handle) return false;
    auto* record = new StreamedFileRecord;
    record->openCount = 0;
    record->key = id;
    handle->extension = new File::HandleExtension;
    handle->extension->owner = record;
    Streaming::EntryBinding storageBinding;
    Streaming::AttachArchiveEntry(&storageBinding, static_cast<std::int32_t>(id), false);
    bool ok = storageBinding.entry != nullptr;
    const auto size = static_cast<std::uint64_t>(item->size);
    if (ok) {
        Storage::StorageObject* storage = Storage::GetStorageObject(storageBinding.entry, id, size);
        Storage::BackingStore* backing = storage->Backing();
        if (!backing || !backing->Matches(item->localPath.c_str(), size, item->fileVersion)) {
            File::LayerCell below;
            File::GetStackBelowStreaming(&below);
            const std::string& dataPath =
                item->localPath.empty() ? std::string(request->path) : item->localPath;
            Storage::BackingStore* opened =
                (request->mode & File::OpenStreaming)
                    ? static_cast<Storage::BackingStore*>(Storage::OpenSplitPartialFile(
                          &below, dataPath.c_str(), size, item->fileVersion, nullptr))
                    : Storage::OpenPartialFileOnStack(&below, dataPath.c_str(), size, item->fileVersion,
                                                      nullptr, false);
            File::ReleaseLayerRef(&below);
            if (!opened) {
                File::ReportError(0, 20,
                                  "FileStack_Streaming::StreamingOpen - Unable to open the storage file");
                ok = false;
            } else {
                storage->SetBackingStore(opened, size);
                storage->SetSources(new Storage::CacheSource, new Storage::HttpSource(id, size));
            }
        }
    }
    if (!ok) {
        Streaming::FreeHandle(handle);
        return false;
    }
    Streaming::AttachExistingEntry(&record->binding, static_cast<std::int32_t>(id));
    handle->extension->identifier = id;
    handle->info.name = handle->name;
    Streaming::FillInfo(&handle->info, *item);
    handle->infoValid = 1;
    handle->mode = request->mode;
    handles[id] = handle;
    ++record->openCount;
    request->handle = handle;
    return true;
}

}  // namespace FileStack_Streaming
