// Storage files that never touch the disk: padding (alignment) files, whose
// every range counts as present, and streamed files whose tags are not
// wanted, of which no range is ever present. Both read as zeros.
#pragma once

#include "Agent/BitTorrent/StorageFile.h"

namespace Shared::BitTorrent {

class ZeroStorageFile : public StorageFile {
public:
    ZeroStorageFile(std::string path, std::int64_t size) : path_(std::move(path)), size_(size) {}
    bool Read(std::int64_t offset, void* buffer, std::uint32_t* length) override;
    bool Write(std::int64_t, const void*, std::uint32_t*) override { return true; }
    bool IsComplete() override { return true; }
    std::int64_t GetSize() override { return size_; }
    const std::string& GetPath() override { return path_; }
    const std::string& GetName() override { return path_; }

private:
    std::string path_;
    std::int64_t size_;
};

class AlignmentStorageFile : public ZeroStorageFile {
public:
    using ZeroStorageFile::ZeroStorageFile;
    bool HasRange(std::int64_t, std::int64_t) override { return true; }
    StorageFileKind GetKind() override { return StorageFileAlignment; }
};

class DummyStorageFile : public ZeroStorageFile {
public:
    using ZeroStorageFile::ZeroStorageFile;
    bool HasRange(std::int64_t, std::int64_t) override { return false; }
    StorageFileKind GetKind() override { return StorageFileDummy; }
};

}  // namespace Shared::BitTorrent
