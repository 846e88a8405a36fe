// A streamed archive: its bytes go into a partial file of the streaming
// storage, which keeps a chunk bitmap beside the data, so that a game can
// start before the archive is complete and the same archive can also be
// filled over HTTP.
#pragma once

#include <memory>
#include <string>

#include "Agent/BitTorrent/StorageFile.h"
#include "Packages/Streaming/PartialFile.h"

namespace Shared::BitTorrent {

class StreamingStorageFile : public StorageFile {
public:
    // Creates the folder and opens (or creates) the partial file. Throws
    // StorageException when either fails; null without an exception when the
    // callback asked to stop while the file was being made.
    static std::unique_ptr<StreamingStorageFile> Create(const std::string& path, std::int64_t size,
                                                        std::int32_t streamVersion,
                                                        ProgressCallback* callback);
    ~StreamingStorageFile() override;

    bool Read(std::int64_t offset, void* buffer, std::uint32_t* length) override;
    bool Write(std::int64_t offset, const void* buffer, std::uint32_t* length) override;
    bool IsComplete() override;
    std::int64_t GetSize() override { return size_; }
    const std::string& GetPath() override { return path_; }
    const std::string& GetName() override { return path_; }
    bool HasRange(std::int64_t offset, std::int64_t length) override;
    bool Invalidate(std::int64_t offset, std::int64_t length) override;
    StorageFileKind GetKind() override { return StorageFileStreaming; }
    // Writes the partial file's pending header changes; the file stays open.
    void Close() override;

private:
    StreamingStorageFile(std::string path, std::int64_t size, std::int32_t streamVersion)
        : path_(std::move(path)), size_(size), streamVersion_(streamVersion) {}
    bool EnsureOpen();
    bool InRange(std::int64_t offset, std::int64_t length) const {
        return offset >= 0 && length >= 0 && offset <= size_ - length;
    }

    std::string path_;
    std::int64_t size_;
    std::int32_t streamVersion_;
    std::unique_ptr<Vexmoor::Storage::PartialFile> partial_;
};

}  // namespace Shared::BitTorrent
