// The streaming layer of the file-operation stack and the start and stop of
// streaming. For a path listed (and enabled) in the manifest the layer
// answers file information, kinds and directory listings from the manifest,
// opens one shared streaming handle per file over its partial file and
// storage object, and reads through the storage object; every other request
// passes to the layers below unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Packages/Streaming/RequestQueue.h"
#include "System/File/FileStack.h"

namespace FileStack_Streaming {

extern const Vexmoor::File::OperationTable StreamingLayer;
bool StreamingOpen(Vexmoor::File::LayerCell* cursor, Vexmoor::File::FileRequest* request);
// Pushes the layer on the process-wide stack (once).
void Push();
// Closes every streaming handle (the layer's shutdown).
void CloseAllStreamingHandles();

}  // namespace FileStack_Streaming

namespace Vexmoor::Streaming {

// Loads the manifest, starts storage and the request queue (the given one,
// else the process default) and pushes the layer. The working folder is left
// alone: relative names are taken against the data directory (made absolute),
// else the manifest's folder. True at once when already initialised.
bool InitializeStreaming(const char* location, const char* dataDirectory, IQueue* queue,
                         const char* cachedPath);
void ShutdownStreaming();
bool IsInitialized();

bool IsStreamedFile(const char* path);
// Streaming storage is running and its manifest lists the path: the file is served by it.
bool IsManifestFile(const char* path);
// Clears the mark of the manifest's item of that path while streaming storage runs; true when the
// item was present and marked.
bool ClearManifestMark(const char* path);
bool GetStreamedFileSize(const char* path, std::uint64_t* size);
// Local paths of the enabled items with a non-zero size.
std::vector<std::string> ListStreamedFiles();
// Names of the listed files directly in `directory`, and the listed subfolders below it
// (each with its trailing separator; several levels may appear).
std::vector<std::string> ListManifestFiles(const char* directory);
std::vector<std::string> ListManifestSubdirectories(const char* directory);
// True when the handle is a streaming handle bound to a storage object.
bool IsStreamedHandle(const File::Handle* handle);

}  // namespace Vexmoor::Streaming

namespace Vexmoor::Storage {

class StorageObject;
// The storage object of a streamed file's handle, valid while the handle is open; null for a
// handle of a plain file.
StorageObject* GetHandleStorage(const File::Handle* handle);

}  // namespace Vexmoor::Storage
