// Writers of sectored (compressed) files inside a writable archive. Written
// bytes are cut into sectors, compressed with the archive's compression
// list, checksummed where the codec asks for it and appended at the end of
// the archive's data; the sector offset table and the checksum block are
// written when the file is finished.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Packages/Pakvane/SectorReadHandler.h"

namespace System_Pakvane {

struct SectorWriteState;

class SectorReadWriteHandler : public SectorReadHandler {
public:
    SectorReadWriteHandler(Vexmoor::Pakvane::FileObject* file, Vexmoor::Pakvane::FileObject* stream,
                           int64_t basePosition, uint32_t sectorSize, bool inPlace);
    ~SectorReadWriteHandler() override;

    bool WriteData(const void* buffer, int64_t offset, uint32_t count) override;
    bool Finish() override;
    bool PrepareGrow() override;
    void SetExpectedSize(int64_t size) override;

    virtual bool WriteChecksumTable();
    virtual bool FinishSectors();
    virtual bool WriteRaw(const void* buffer, int64_t offset, uint32_t count);
    virtual bool CompressAndWriteSectors(const uint8_t* source, uint32_t first, uint32_t count);

protected:
    bool FinishOnce();
    void StartLayout();
    bool EnsurePlaced();
    void Commit();
    void ReleaseReservation(uint64_t storedSize);
    uint32_t LastSectorLength(uint32_t sector) const;

    std::unique_ptr<SectorWriteState> w_;
};

// Rewrites a whole sectored file in one call, inside the room it had.
class SectorInPlaceReadWriteHandler : public SectorReadWriteHandler {
public:
    SectorInPlaceReadWriteHandler(Vexmoor::Pakvane::FileObject* file, Vexmoor::Pakvane::FileObject* stream,
                                  int64_t basePosition, uint32_t sectorSize);
    bool WriteData(const void* buffer, int64_t offset, uint32_t count) override;
};

// Builds the writer of a sectored file in `room` (the file object's handler
// room): the in-place class or the appending one.
IOHandler* BuildSectorWriteHandler(Vexmoor::Pakvane::FileObject* file, void* room, bool inPlace);

}  // namespace System_Pakvane

namespace Vexmoor::Pakvane {
// Copies the file object's block entry into the archive's block table at
// the file's index (nothing for files without one), under the archive lock.
void CopyBlockEntryBack(FileObject* file);
}  // namespace Vexmoor::Pakvane
