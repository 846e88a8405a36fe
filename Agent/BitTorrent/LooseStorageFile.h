// An ordinary torrent file. Until it is complete its ranges are collected in
// a ".part" chunk log beside the final path (LooseFile); once the chunks
// cover the whole file they are written, each at its own offset, into the
// final file and the log is deleted (CompleteFile from then on). A final file
// of the right size found at creation is taken as complete without reading
// it: the library's check decides whether its pieces are good.
#pragma once

#include <memory>
#include <string>

#include "Agent/BitTorrent/ChunkLog.h"
#include "Agent/BitTorrent/StorageFile.h"
#include "System/File/FileTypes.h"

namespace Shared::BitTorrent {

class LooseStorageFile : public StorageFile {
public:
    // The inner file: the final file itself, or the ".part" log that collects it.
    class Internal {
    public:
        Internal(std::string path, std::int64_t size) : path_(std::move(path)), size_(size) {}
        virtual ~Internal();
        virtual bool Read(std::int64_t offset, void* buffer, std::uint32_t* length) = 0;
        virtual bool Write(std::int64_t offset, const void* buffer, std::uint32_t* length) = 0;
        virtual bool HasRange(std::int64_t offset, std::int64_t length) = 0;
        virtual bool IsComplete() = 0;
        virtual bool Open(ProgressCallback* callback) = 0;
        virtual bool NeedsAssembly() = 0;
        virtual bool Invalidate(std::int64_t, std::int64_t) { return true; }
        void CloseHandle();

        const std::string& Path() const { return path_; }
        std::int64_t Size() const { return size_; }

    protected:
        std::string path_;
        std::int64_t size_;
        Vexmoor::File::Handle* handle_ = nullptr;
    };

    // Creates the folder and picks the inner file (Algorithms of the kinds);
    // null when the inner file cannot be opened. Throws StorageException when
    // the folder cannot be made.
    static std::unique_ptr<LooseStorageFile> Create(const std::string& path, std::int64_t size,
                                                    ProgressCallback* callback);
    ~LooseStorageFile() override;

    bool Read(std::int64_t offset, void* buffer, std::uint32_t* length) override;
    bool Write(std::int64_t offset, const void* buffer, std::uint32_t* length) override;
    bool IsComplete() override { return inner_->IsComplete(); }
    std::int64_t GetSize() override { return inner_->Size(); }
    const std::string& GetPath() override { return inner_->Path(); }
    const std::string& GetName() override { return inner_->Path(); }
    bool HasRange(std::int64_t offset, std::int64_t length) override {
        return inner_->HasRange(offset, length);
    }
    bool Invalidate(std::int64_t offset, std::int64_t length) override {
        return inner_->Invalidate(offset, length);
    }
    StorageFileKind GetKind() override { return StorageFileLoose; }
    // Assembles the final file once the chunks cover it.
    void Finalize() override;
    void Close() override { inner_->CloseHandle(); }

    // True while the data is collected in a ".part" log.
    bool IsCollecting() const;

private:
    explicit LooseStorageFile(std::unique_ptr<Internal> inner) : inner_(std::move(inner)) {}
    std::unique_ptr<Internal> inner_;
};

// The ".part" path of a final path.
inline std::string PartPath(const std::string& path) {
    return path + ".part";
}

}  // namespace Shared::BitTorrent
