#include "Packages/Streaming/ManifestQueries.h"

#include <cstdio>

#include "Packages/Streaming/ManifestLoad.h"
#include "Packages/Streaming/PathId.h"

namespace Vexmoor::Streaming {

namespace {

Manifests::FileItem* ListedItem(ManifestInfo* manifest, const char* path) {
    if (!manifest || !path) return nullptr;
    const std::uint32_t id = GetPathId(path);
    return id ? manifest->FindFileItem(id) : nullptr;
}

FileTransfer TransferOf(Manifests::FileItem* item) {
    item->transferPath = item->path + item->fileName;
    return {item->localPath, item->transferPath, item->flags, static_cast<std::uint64_t>(item->size)};
}

}  // namespace

bool SetFileServerPath(ManifestInfo* manifest, const char* path, const char* text) {
    Manifests::FileItem* item = ListedItem(manifest, path);
    if (!item) return false;
    item->path = text ? text : "";
    return true;
}

bool SetFileTransportName(ManifestInfo* manifest, const char* path, const char* text) {
    Manifests::FileItem* item = ListedItem(manifest, path);
    if (!item) return false;
    item->transportItem = text ? text : "";
    auto it = manifest->transports.find(item->transportItem);
    item->transport = it == manifest->transports.end() ? nullptr : it->second.get();
    return true;
}

std::vector<FileTransfer> ListFileTransfers() {
    std::vector<FileTransfer> out;
    for (auto& [id, item] : GetManifest()->files)
        if (item->enabled && item->size != 0) out.push_back(TransferOf(item.get()));
    return out;
}

bool EnumerateStreamedFiles(StreamedFileCallback callback, void* userData) {
    if (!callback) return false;
    for (auto& [id, item] : GetManifest()->files) {
        if (!item->enabled || item->size == 0) continue;
        if (!callback(TransferOf(item.get()), userData)) return false;
    }
    return true;
}

bool IsManifestFromCache() {
    return GetManifest()->fromCache;
}

std::string GetManifestDigestText() {
    ManifestInfo* manifest = GetManifest();
    if (manifest->text.empty()) {
        for (const auto& digest : manifest->digests) {
            char hex[33];
            for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02X", digest[std::size_t(i)]);
            if (!manifest->text.empty()) manifest->text += ';';
            manifest->text += hex;
        }
    }
    return manifest->text;
}

void CancelManifestDownload() {
    GetManifest()->download.Cancel();
}

void ResetManifestCallback() {
    ManifestDownload& download = GetManifest()->download;
    download.body.clear();
    download.bytesReceived = 0;
    download.result = 0;
    download.timeoutMs = 60000;
}

}  // namespace Vexmoor::Streaming
