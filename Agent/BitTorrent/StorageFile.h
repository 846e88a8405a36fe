// One torrent file as the storage back end sees it. The storage sends every
// piece byte to the file's StorageFile, whose kind is chosen from the file's
// "type" and tags: streamed archives into partial files, padding never
// written, ordinary files through a ".part" chunk log, unwanted streamed
// files discarded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Shared::BitTorrent {

enum StorageFileKind : std::int32_t {
    StorageFileStreaming = 0,
    StorageFileAlignment = 1,
    StorageFileLoose = 2,
    StorageFileDummy = 3,
};

// A core file error (Vexmoor::File::Error code) and the file it concerns,
// thrown by the storage files and turned into the library's error form at
// the storage boundary.
struct StorageException {
    std::int32_t code;
    std::string path;
};

// What the storage asks of its owner while it works.
class ProgressCallback {
public:
    virtual ~ProgressCallback() = default;
    // False once long work (a scan, a preallocation) should stop.
    virtual bool KeepGoing() = 0;
    // True when a file with these tags is wanted.
    virtual bool AcceptsTags(const std::vector<std::string>& tags) = 0;
    virtual bool UseSparse() = 0;
};

class StorageFile {
public:
    virtual ~StorageFile() = default;
    // Reads up to *length bytes at `offset`; *length becomes the bytes read.
    virtual bool Read(std::int64_t offset, void* buffer, std::uint32_t* length) = 0;
    // Writes *length bytes at `offset`; *length becomes the bytes written.
    virtual bool Write(std::int64_t offset, const void* buffer, std::uint32_t* length) = 0;
    // The whole file is present.
    virtual bool IsComplete() = 0;
    virtual std::int64_t GetSize() = 0;
    // The full path, used in error reports.
    virtual const std::string& GetPath() = 0;
    virtual const std::string& GetName() = 0;
    // Every byte of the range is present on disk.
    virtual bool HasRange(std::int64_t offset, std::int64_t length) = 0;
    // Forgets a range whose data proved bad.
    virtual bool Invalidate(std::int64_t, std::int64_t) { return true; }
    virtual StorageFileKind GetKind() = 0;
    // The library says the file is complete.
    virtual void Finalize() {}
    // Closes open handles; the next access reopens them.
    virtual void Close() {}
};

}  // namespace Shared::BitTorrent
