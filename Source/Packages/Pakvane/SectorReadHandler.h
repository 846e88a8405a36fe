// The read-only handler of compressed (sectored or single-unit) files:
// loads and checks the sector offset table and the checksum block, reads
// runs of whole sectors in place and keeps one decoded sector for reads that
// start or end inside a sector.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Packages/Pakvane/IOHandler.h"

namespace System_Pakvane {

// No codec of the archive makes more than this many bytes of one stored byte (plus a little for
// short data); a claim beyond it is damage, refused before its output is allocated.
inline constexpr uint64_t kMaxSectorExpansion = 4096;

class SectorReadHandler : public PakvaneReadHandler {
public:
    SectorReadHandler(Vexmoor::Pakvane::FileObject* file, Vexmoor::Pakvane::FileObject* stream,
                      int64_t basePosition, uint32_t sectorSize);
    ~SectorReadHandler() override;

    bool ReadData(void* buffer, int64_t offset, uint32_t* count) override;
    bool InitializeAndRead(void* buffer, int64_t offset, uint32_t* count) override;
    bool GetPhysicalAddressSpan(int64_t* offset, uint32_t* length, bool requireLocal) override;
    uint32_t ClampReadCount(uint32_t count, Vexmoor::Pakvane::FileObject* file, int64_t position) override;
    // Also takes a single unit's new stored and unpacked sizes from the block entry.
    void ReloadBasePosition() override;

    uint32_t SectorCount() const { return sectorCount_; }
    uint32_t FileKey() const { return fileKey_; }
    const uint32_t* SectorTable() const { return table_.data(); }
    bool HasChecksums() const { return !checksums_.empty(); }

private:
    bool LoadTables(bool requireLocal);
    bool InitializeSectorTable();
    bool ValidateSectorTable();
    bool InitializeChecksumTable();
    bool ReadAndDecompressData(uint8_t* buffer, uint32_t offset, uint32_t count);
    bool ProcessSectors(uint8_t* stored, uint8_t* out, uint32_t first, uint32_t last);
    bool Transform(uint8_t* stored, uint8_t* out, uint32_t storedLength, uint32_t outLength, uint32_t sector);
    bool DecodeIntoCache(uint32_t sector);
    uint32_t SectorLength(uint32_t sector) const;
    bool Decompress(void* dst, uint32_t* dstLength, const void* src, uint32_t srcLength) const;
    bool TablesLoaded() const;
    void TakeSingleUnitSizes();

    uint32_t sectorSize_;
    uint32_t fileKey_ = 0;
    bool encrypted_ = false;
    bool singleUnit_ = false;
    bool typeByte_ = true;  // sectors carry a compression type byte
    bool hasExtraEntry_ = false;
    std::vector<uint32_t> table_;
    std::vector<uint32_t> checksums_;
    uint32_t first_ = 0;
    uint32_t last_ = 0;
    uint32_t sectorCount_ = 0;
    std::unique_ptr<uint8_t[]> cache_;
    int64_t cachedSector_ = -1;
    std::mutex mutex_;
};

}  // namespace System_Pakvane
