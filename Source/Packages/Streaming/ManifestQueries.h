// Questions other programs ask of the process-wide streaming manifest: which
// files are streamed and from where, whether the manifest came from its cached
// copy, its digests and the servers' use; and the changes they may make: a
// file's server path or transport, and the stop of an indirect download.
// Files are looked up by path identifier; only enabled items count.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Packages/Streaming/Manifest.h"

namespace Vexmoor::Streaming {

// One streamed file as the download engine sees it.
struct FileTransfer {
    std::string localPath;
    std::string serverPath;  // relative to the server: the item's server path followed by its name
    std::int32_t flags = 0;
    std::uint64_t size = 0;
};

// Replace a listed file's server path or transport name (enabled or not); the transport
// reference follows the new name. False when the path is not listed.
bool SetFileServerPath(ManifestInfo* manifest, const char* path, const char* text);
bool SetFileTransportName(ManifestInfo* manifest, const char* path, const char* text);

// The enabled files with a non-zero size, in identifier order.
std::vector<FileTransfer> ListFileTransfers();
// Calls the callback with each of those; false as soon as a call answers false.
using StreamedFileCallback = bool (*)(const FileTransfer& file, void* userData);
bool EnumerateStreamedFiles(StreamedFileCallback callback, void* userData);

bool IsManifestFromCache();
// The MD5 of every manifest text read, each as 32 upper-case hexadecimal digits, joined by
// ";"; made once and kept in the manifest.
std::string GetManifestDigestText();

// Stops an indirect manifest download: the attempt running now ends, the wait between
// attempts ends, and no further attempt is made.
void CancelManifestDownload();
// Empties the download's body, sets its byte count and result to 0 and its time-out to
// 60000 ms.
void ResetManifestCallback();

}  // namespace Vexmoor::Streaming
