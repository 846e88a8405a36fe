/*
 * Serves a torrent file's reads and writes from a partial file that knows which of its ranges are
 * local. Create makes the folder, opens the partial file and turns failures into StorageException.
 * After that each data call checks its range first and then passes through EnsureOpen, which opens
 * the file again if partial_ is null. Close flushes the header changes but keeps partial_.
 */
#include "Agent/BitTorrent/StreamingStorageFile.h"

#include "System/File/File.h"

namespace Shared::BitTorrent {

namespace File = Vexmoor::File;

namespace {

// The context is the raw ProgressCallback pointer given to Create, so the callback has to outlive
// the open call. The byte count is ignored.
bool AskKeepGoing(std::uint64_t, void* context) {
    return static_cast<ProgressCallback*>(context)->KeepGoing();
}

}  // namespace

std::unique_ptr<StreamingStorageFile> StreamingStorageFile::Create(const std::string& path, std::int64_t size,
                                                                   std::int32_t streamVersion,
                                                                   ProgressCallback* callback) {
    File::SetLastError(0);
    std::unique_ptr<StreamingStorageFile> file(new StreamingStorageFile(path, size, streamVersion));
    // For "a/b/c.vxa" the folder is "a/b". A path without a slash, or with its last slash at
    // position 0, needs no folder made.
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        const std::string folder = path.substr(0, slash);
        if (!File::CreateDirectoryTree(folder.c_str(), true))
            throw StorageException{File::GetLastError(), path};
    }
    File::PreallocateOptions options;
    options.method = File::PreallocateNothing;
    if (callback) {
        options.progress = AskKeepGoing;
        options.context = callback;
    }
    // Clears whatever the folder step left behind, so an error read after a failed open belongs to
    // the open.
    File::SetLastError(0);
    file->partial_.reset(Vexmoor::Storage::OpenPartialFile(path.c_str(), static_cast<std::uint64_t>(size),
                                                           streamVersion, &options));
    if (file->partial_) {
        File::SetLastError(0);
        return file;
    }
    // The options went in by pointer, so the open can change the method. If it still reads
    // PreallocateNothing, the failure is a real error and throws; any other value is taken as a
    // stop, which returns null with the error cleared.
    if (options.method == File::PreallocateNothing) {
        // A failure without a reason of its own still fails the set-up.
        const std::int32_t error = File::GetLastError();
        throw StorageException{error != 0 ? error : File::ErrorBadArgument, path};
    }
    File::SetLastError(0);
    return nullptr;
}

StreamingStorageFile::~StreamingStorageFile() = default;

bool StreamingStorageFile::EnsureOpen() {
    if (partial_) return true;
    // No options are passed here, so a later open does not ask the progress callback.
    partial_.reset(Vexmoor::Storage::OpenPartialFile(path_.c_str(), static_cast<std::uint64_t>(size_),
                                                     streamVersion_, nullptr));
    return partial_ != nullptr;
}

bool StreamingStorageFile::Read(std::int64_t offset, void* buffer, std::uint32_t* length) {
    // With a size of 100, offset 90 and length 20 fail because 90 is greater than 80. *length is
    // never written, so no shorter count is returned.
    if (!InRange(offset, *length) || !EnsureOpen()) return false;
    // Only local ranges are read: the partial file's data of a missing chunk is not the archive's.
    if (!partial_->IsRangeLocal(static_cast<std::uint64_t>(offset), *length)) return false;
    return partial_->Read(buffer, static_cast<std::uint64_t>(offset), *length);
}

bool StreamingStorageFile::Write(std::int64_t offset, const void* buffer, std::uint32_t* length) {
    if (!InRange(offset, *length) || !EnsureOpen()) return false;
    return partial_->WriteChunks(buffer, static_cast<std::uint64_t>(offset), *length);
}

bool StreamingStorageFile::IsComplete() {
    return EnsureOpen() && partial_->IsRangeLocal(0, static_cast<std::uint64_t>(size_));
}

bool StreamingStorageFile::HasRange(std::int64_t offset, std::int64_t length) {
    return InRange(offset, length) && EnsureOpen() &&
           partial_->IsRangeLocal(static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(length));
}

bool StreamingStorageFile::Invalidate(std::int64_t offset, std::int64_t length) {
    return InRange(offset, length) && EnsureOpen() &&
           partial_->MarkRangeMissing(static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(length));
}

void StreamingStorageFile::Close() {
    if (partial_) partial_->FlushMeta();
}

}  // namespace Shared::BitTorrent
