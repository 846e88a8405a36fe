// Handlers of files stored inside an archive: one object per open file that
// knows how the file is stored. The archive-file layer of the handler stack
// delegates to it.
#pragma once

#include <cstdint>

#include "Packages/Pakvane/FileObject.h"

namespace System_Pakvane {

// A view on an underlying stream (a file object) at a base position.
class IOHandler {
public:
    // Takes one reference on `stream`; installs ReadData/WriteData as the
    // file's read and write entries.
    IOHandler(Vexmoor::Pakvane::FileObject* file, Vexmoor::Pakvane::FileObject* stream, int64_t basePosition);
    // Same file, stream (one more reference) and base; installs no entries.
    IOHandler(const IOHandler& other);
    IOHandler& operator=(const IOHandler&) = delete;
    virtual ~IOHandler();

    // Reads count bytes at offset of the file's data; count in/out.
    virtual bool ReadData(void* buffer, int64_t offset, uint32_t* count);
    // First read of a file: sets up what reads need, then ReadData.
    virtual bool InitializeAndRead(void* buffer, int64_t offset, uint32_t* count);
    // Maps a range of logical bytes to the stored bytes that hold it.
    virtual bool GetPhysicalAddressSpan(int64_t* offset, uint32_t* length, bool requireLocal);
    virtual bool WriteData(const void* buffer, int64_t offset, uint32_t count);
    virtual bool Finish();
    // The part of count that lies before the end of the readable data.
    virtual uint32_t ClampReadCount(uint32_t count, Vexmoor::Pakvane::FileObject* file, int64_t position);
    virtual void ReloadBasePosition();
    virtual bool PrepareGrow();
    virtual void SetExpectedSize(int64_t size);

    Vexmoor::Pakvane::FileObject* File() const { return file_; }
    Vexmoor::Pakvane::FileObject* Stream() const { return stream_; }
    int64_t BasePosition() const { return basePosition_; }
    // Reads and writes through `stream` from now on (one reference taken on
    // it, the old stream's dropped).
    void SetStream(Vexmoor::Pakvane::FileObject* stream, int64_t basePosition);

protected:
    Vexmoor::Pakvane::FileObject* file_;
    Vexmoor::Pakvane::FileObject* stream_;
    int64_t basePosition_;
};

// A file stored as plain bytes (or any file opened raw), read only.
class PakvaneReadHandler : public IOHandler {
public:
    using IOHandler::IOHandler;
    bool ReadData(void* buffer, int64_t offset, uint32_t* count) override;
    bool WriteData(const void* buffer, int64_t offset, uint32_t count) override;
    uint32_t ClampReadCount(uint32_t count, Vexmoor::Pakvane::FileObject* file, int64_t position) override;
    // Reads exactly count stored bytes at base + offset of the stream.
    virtual bool ReadRaw(void* buffer, int64_t offset, uint32_t count);
};

// Appending writer of a plain file (WriteHandlers.cpp).
class PakvaneReadWriteHandler : public PakvaneReadHandler {
public:
    using PakvaneReadHandler::PakvaneReadHandler;
    bool WriteData(const void* buffer, int64_t offset, uint32_t count) override;
    bool Finish() override;
    void SetExpectedSize(int64_t size) override { expectedSize_ = size; }

protected:
    // Gives the file its place on the first write.
    void Place(bool useFreeBlocks);
    uint32_t bytesWritten_ = 0;
    int64_t placedSize_ = 0;
    int64_t expectedSize_ = 0;
};

// Rewrites a plain file in one piece (WriteHandlers.cpp).
class PakvaneInPlaceReadWriteHandler : public PakvaneReadWriteHandler {
public:
    using PakvaneReadWriteHandler::PakvaneReadWriteHandler;
    bool WriteData(const void* buffer, int64_t offset, uint32_t count) override;
    bool Finish() override { return true; }
};

}  // namespace System_Pakvane
