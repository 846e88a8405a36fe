/*
 * Provides the base handler, which turns offsets within a file into requests on an underlying
 * stream, and the read-only handler for stored bytes. Each request adds the base position to the
 * caller's offset and goes through IOSend. A handler holds a reference on its stream for as long
 * as it uses it, but none on its file. When a raw read fails, the read-only handler may pass the
 * request to the file's error handler.
 */
#include "Packages/Pakvane/IOHandler.h"

#include <algorithm>

#include "Packages/Pakvane/ArchiveRecord.h"
#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/Detail/StreamingSeam.h"
#include "Packages/Pakvane/IOStack.h"
#include "Packages/Pakvane/PkvErrorHandler.h"

namespace System_Pakvane {

using namespace Vexmoor::Pakvane;

IOHandler::IOHandler(FileObject* file, FileObject* stream, int64_t basePosition)
    : file_(file), stream_(stream), basePosition_(basePosition) {
    RetainFileObject(stream_);
    if (file_) {
        // These pointers name virtual methods, so a call through them reaches the override of a
        // derived handler.
        file_->readEntry = &IOHandler::ReadData;
        file_->writeEntry = &IOHandler::WriteData;
    }
}

IOHandler::IOHandler(const IOHandler& other)
    : file_(other.file_), stream_(other.stream_), basePosition_(other.basePosition_) {
    RetainFileObject(stream_);
}

IOHandler::~IOHandler() {
    if (stream_) SFileReleaseFileObject(stream_);
}

void IOHandler::SetStream(FileObject* stream, int64_t basePosition) {
    // The new stream is retained first: if it is the current one and this is its last reference,
    // releasing first would free it.
    RetainFileObject(stream);
    if (stream_) SFileReleaseFileObject(stream_);
    stream_ = stream;
    basePosition_ = basePosition;
}

// On success count becomes the number of bytes the stream delivered, which may be smaller; on
// failure it is unchanged.
bool IOHandler::ReadData(void* buffer, int64_t offset, uint32_t* count) {
    IORequest r;
    r.operation = kIORead;
    r.file = stream_;
    r.buffer = buffer;
    r.offset = basePosition_ + offset;
    r.count = *count;
    if (!IOSend(&r)) return false;
    *count = r.count;
    return true;
}

bool IOHandler::InitializeAndRead(void* buffer, int64_t offset, uint32_t* count) {
    file_->readEntry = &IOHandler::ReadData;
    return ReadData(buffer, offset, count);
}

// Logical and stored bytes match one to one here, so the range is only cut at the file size. With
// size 100, offset 80 and length 50 give length 20, and offset 120 becomes 100 with length 0.
bool IOHandler::GetPhysicalAddressSpan(int64_t* offset, uint32_t* length, bool) {
    int64_t size = int64_t(file_->block.fileSize);
    if (*offset >= size) {
        *offset = size;
        *length = 0;
    } else {
        *length = uint32_t(std::min<int64_t>(*length, size - *offset));
    }
    return true;
}

bool IOHandler::WriteData(const void* buffer, int64_t offset, uint32_t count) {
    IORequest r;
    r.operation = kIOWrite;
    r.file = stream_;
    r.buffer = const_cast<void*>(buffer);
    r.offset = basePosition_ + offset;
    r.count = count;
    return IOSend(&r);
}

bool IOHandler::Finish() {
    return true;
}

uint32_t IOHandler::ClampReadCount(uint32_t count, FileObject* file, int64_t position) {
    int64_t left = int64_t(file->block.fileSize) - position;
    return left > 0 ? uint32_t(std::min<int64_t>(count, left)) : 0;
}

// The base is a copy, so it must be reloaded after the block entry's data position changes.
void IOHandler::ReloadBasePosition() {
    basePosition_ = int64_t(file_->block.dataPosition);
}

bool IOHandler::PrepareGrow() {
    return true;
}

void IOHandler::SetExpectedSize(int64_t) {}

bool PakvaneReadHandler::ReadRaw(void* buffer, int64_t offset, uint32_t count) {
    IORequest r;
    r.operation = kIORead;
    r.file = stream_;
    r.buffer = buffer;
    r.offset = basePosition_ + offset;
    r.count = count;
    // A short read would hand back bytes that were never read: it fails.
    return IOSend(&r) && r.count == count;
}

bool PakvaneReadHandler::ReadData(void* buffer, int64_t offset, uint32_t* count) {
    // Success means the full count was read, so count needs no update.
    if (ReadRaw(buffer, offset, *count)) return true;
    Detail::AddErrorInfoF(SFILE_ERROR_FILE_IO_ERROR, kArchiveErrorLevel, "%s - PerformRead error %lld %d",
                          "ReadData", (long long)offset, int(*count));
    ArchiveRecord* archive = file_->owner;
    // Missing data of a streamed archive is fetched by streaming, not repaired.
    if (archive && Detail::IsStreamedFile(archive->hostFile)) return false;
    // The error handler gets the same buffer and range, and its answer becomes the result of the
    // read.
    return file_->errorHandler &&
           file_->errorHandler->HandleNonStreamableFileError(file_, buffer, offset, *count);
}

bool PakvaneReadHandler::WriteData(const void*, int64_t, uint32_t) {
    return false;
}

// The limit is the stored size, not the file size as in the base class. With 60 stored bytes, a
// request for 50 at position 40 gives 20, and at 60 or beyond gives 0.
uint32_t PakvaneReadHandler::ClampReadCount(uint32_t count, FileObject* file, int64_t position) {
    int64_t left = int64_t(file->block.storedSize) - position;
    return left > 0 ? uint32_t(std::min<int64_t>(count, left)) : 0;
}

}  // namespace System_Pakvane
