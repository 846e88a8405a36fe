// Error handlers of open archive files: readers hand detected damage to the
// file's handler, which may repair it. The root class repairs nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "Packages/Pakvane/FileObject.h"

namespace Vexmoor::Pakvane {

class PkvErrorHandler {
public:
    virtual ~PkvErrorHandler() = default;
    // Each Handle* answers true when the damage was repaired. The root class
    // records "'<slot>' error handler disabled for '<file>'." (104) and
    // declines, except where noted.
    virtual bool HandleInitSectorTableError(FileObject* file, void* table, int64_t position, uint32_t size);
    virtual bool HandleReadChecksumError(FileObject* file);
    // A sector that did not decode. Root: false, silently.
    virtual bool HandleSectorTransformError(uint32_t sectorIndex);
    virtual bool HandleReadPKVFileError(FileObject* file, void* buffer, int64_t position, uint32_t* count);
    virtual bool HandleWriteFileError(FileObject* file, const void* buffer, int64_t position);
    virtual bool HandleMD5BlockError(FileObject* file, void* chunk, int64_t md5Position, uint32_t chunkIndex,
                                     uint32_t chunkSize, uint32_t amount, uint8_t* expectedDigest);
    virtual bool HandleNonStreamableFileError(FileObject* file, void* buffer, int64_t position,
                                              uint32_t count);
    // The sectors that could not be decoded. Root: false, silently.
    virtual bool GetBadSectors(std::vector<uint32_t>* out);

protected:
    static bool Disabled(const char* slot, const FileObject* file);
};

// Repairs through streaming storage: damaged ranges are marked remote and
// read again.
class PkvRepairOnDemandErrorHandler : public PkvErrorHandler {
public:
    bool HandleInitSectorTableError(FileObject* file, void* table, int64_t position, uint32_t size) override;
    bool HandleMD5BlockError(FileObject* file, void* chunk, int64_t md5Position, uint32_t chunkIndex,
                             uint32_t chunkSize, uint32_t amount, uint8_t* expectedDigest) override;
    bool HandleNonStreamableFileError(FileObject* file, void* buffer, int64_t position,
                                      uint32_t count) override;
};

// Keeps reading past sectors that do not decode and remembers them.
class PkvStandaloneRepairErrorHandler : public PkvErrorHandler {
public:
    bool HandleSectorTransformError(uint32_t sectorIndex) override;
    bool GetBadSectors(std::vector<uint32_t>* out) override;

private:
    std::vector<uint32_t> badSectors_;
};

}  // namespace Vexmoor::Pakvane
