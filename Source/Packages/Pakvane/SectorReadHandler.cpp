#include "Packages/Pakvane/SectorReadHandler.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "Packages/Pakvane/ArchiveRecord.h"
#include "Packages/Pakvane/Compression/SComp.h"
#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/Detail/StreamingSeam.h"
#include "Packages/Pakvane/IOStack.h"
#include "Packages/Pakvane/PakvaneCipher.h"
#include "Packages/Pakvane/PkvErrorHandler.h"

namespace System_Pakvane {

using namespace Vexmoor::Pakvane;

namespace {
bool HostIsStreamed(FileObject* file) {
    return file->owner && Detail::IsStreamedFile(file->owner->hostFile);
}
}  // namespace

SectorReadHandler::SectorReadHandler(FileObject* file, FileObject* stream, int64_t basePosition,
                                     uint32_t sectorSize)
    : PakvaneReadHandler(file, stream, basePosition), sectorSize_(sectorSize) {
    const BlockEntry& b = file->block;
    encrypted_ = b.flags & kBlockEncryptedMask;
    typeByte_ = (b.flags & kBlockCompressedMask) == kBlockCompressZlib;
    if (encrypted_) {
        uint64_t start = file->owner ? file->owner->archiveStart : 0;
        fileKey_ = ComputeFileKey(file->name.c_str(), b.flags, b.dataPosition, start, b.fileSize);
    }
    if (b.flags & kBlockSingleUnit) {
        singleUnit_ = true;
        sectorCount_ = 1;
        TakeSingleUnitSizes();
    } else {
        file->readEntry = &IOHandler::InitializeAndRead;
    }
}

void SectorReadHandler::TakeSingleUnitSizes() {
    const BlockEntry& b = file_->block;
    table_ = {0, uint32_t(std::min<uint64_t>(b.storedSize, UINT32_MAX))};
    sectorSize_ = uint32_t(std::min<uint64_t>(b.fileSize, UINT32_MAX));
    cache_.reset();
    cachedSector_ = -1;
}

void SectorReadHandler::ReloadBasePosition() {
    PakvaneReadHandler::ReloadBasePosition();
    if (singleUnit_) TakeSingleUnitSizes();
}

SectorReadHandler::~SectorReadHandler() = default;

bool SectorReadHandler::TablesLoaded() const {
    return file_->readEntry == &IOHandler::ReadData;
}

uint32_t SectorReadHandler::ClampReadCount(uint32_t count, FileObject* file, int64_t position) {
    return IOHandler::ClampReadCount(count, file, position);
}

uint32_t SectorReadHandler::SectorLength(uint32_t sector) const {
    if (singleUnit_) return sectorSize_;
    uint64_t size = file_->block.fileSize;
    uint64_t start = uint64_t(sector) * sectorSize_;
    return uint32_t(std::min<uint64_t>(sectorSize_, size - start));
}

bool SectorReadHandler::Decompress(void* dst, uint32_t* dstLength, const void* src,
                                   uint32_t srcLength) const {
    if (typeByte_) return System_SComp::Decompress(dst, dstLength, src, srcLength);
    return System_SComp::DecompressImploded(dst, dstLength, src, srcLength);
}

bool SectorReadHandler::InitializeAndRead(void* buffer, int64_t offset, uint32_t* count) {
    if (LoadTables(false) && ReadData(buffer, offset, count)) return true;
    Detail::AddErrorInfoF(SFILE_ERROR_INVALID_PARAMETER, kArchiveErrorLevel,
                          "%s - fail to repair offset %lld amount %d", "InitializeAndRead", (long long)offset,
                          int(*count));
    return false;
}

bool SectorReadHandler::LoadTables(bool requireLocal) {
    if (singleUnit_) return true;
    const BlockEntry& b = file_->block;
    FileObject* host = file_->owner ? file_->owner->hostFile : nullptr;
    if (requireLocal && sectorSize_) {
        uint64_t n = (b.fileSize + sectorSize_ - 1) / sectorSize_;
        if (!Detail::IsRangeLocal(host, uint64_t(basePosition_), 4 * n + 8)) return false;
    }
    if (!InitializeSectorTable()) return false;
    if (requireLocal && hasExtraEntry_ && table_[sectorCount_ + 1] != table_[sectorCount_] &&
        !Detail::IsRangeLocal(host, uint64_t(basePosition_) + table_[sectorCount_],
                              table_[sectorCount_ + 1] - table_[sectorCount_]))
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (TablesLoaded()) return true;
    if (!InitializeChecksumTable()) return false;
    file_->readEntry = &IOHandler::ReadData;
    return true;
}

bool SectorReadHandler::InitializeSectorTable() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (TablesLoaded()) return true;
    const BlockEntry& b = file_->block;
    if (sectorSize_ == 0 || b.fileSize == 0) return false;
    uint64_t n = (b.fileSize - 1) / sectorSize_ + 1;
    uint64_t bytes = 4 * n + 8;
    // The table lies inside the stored data: a count that cannot fit there
    // is damage, refused before anything that size is allocated.
    if (4 * n + 4 > b.storedSize || bytes > UINT32_MAX) {
        Detail::AddErrorInfoF(SFILE_ERROR_FILE_IO_ERROR, kArchiveErrorLevel,
                              "%s - fail to read sector table of size:%u, streaming:%d",
                              "InitializeSectorTable", uint32_t(std::min<uint64_t>(bytes, UINT32_MAX)),
                              HostIsStreamed(file_) ? 1 : 0);
        return false;
    }
    sectorCount_ = uint32_t(n);
    table_.assign(size_t(n) + 2, 0);
    // A table of N + 1 entries may fill the stored data exactly.
    uint32_t want = uint32_t(std::min<uint64_t>(bytes, b.storedSize));
    if (!ReadRaw(table_.data(), 0, want)) {
        bool streamed = HostIsStreamed(file_);
        Detail::AddErrorInfoF(SFILE_ERROR_FILE_IO_ERROR, kArchiveErrorLevel,
                              "%s - fail to read sector table of size:%u, streaming:%d",
                              "InitializeSectorTable", uint32_t(bytes), streamed ? 1 : 0);
        if (!streamed || !file_->errorHandler ||
            !file_->errorHandler->HandleInitSectorTableError(file_, table_.data(), 0, uint32_t(bytes)))
            return false;
    }
    for (auto& e : table_) {
        uint8_t* p = reinterpret_cast<uint8_t*>(&e);
        e = LoadLE32(p);
    }
    if (encrypted_) {
        std::vector<uint8_t> raw(table_.size() * 4);
        for (size_t i = 0; i < table_.size(); ++i) StoreLE32(raw.data() + i * 4, table_[i]);
        DecryptTableData(raw.data(), table_.size(), fileKey_ - 1);
        for (size_t i = 0; i < table_.size(); ++i) table_[i] = LoadLE32(raw.data() + i * 4);
    }
    hasExtraEntry_ = uint32_t(table_[0] - (4 * sectorCount_ + 4)) > 3;
    return ValidateSectorTable();
}

bool SectorReadHandler::ValidateSectorTable() {
    const BlockEntry& b = file_->block;
    bool storedFits = b.storedSize <= UINT32_MAX;
    for (uint32_t i = 1; i <= sectorCount_; ++i) {
        if (table_[i] <= table_[i - 1] || (storedFits && table_[i] > b.storedSize)) {
            Detail::AddErrorInfoF(SFILE_ERROR_FILE_IO_ERROR, kArchiveErrorLevel,
                                  "%s - fail to validate %u %u %u entry: %lld %llu %llu %u %d",
                                  "ValidateSectorTable", i, table_[i], table_[i - 1],
                                  (long long)b.dataPosition, (unsigned long long)b.storedSize,
                                  (unsigned long long)b.fileSize, b.flags, int(b.patchBit));
            return false;
        }
    }
    // Sector 0 must begin behind the table itself.
    if (table_[0] < 4 * sectorCount_ + 4) {
        Detail::AddErrorInfoF(SFILE_ERROR_FILE_IO_ERROR, kArchiveErrorLevel,
                              "%s - fail to validate %u %u %u entry: %lld %llu %llu %u %d",
                              "ValidateSectorTable", 0u, table_[0], 0u, (long long)b.dataPosition,
                              (unsigned long long)b.storedSize, (unsigned long long)b.fileSize, b.flags,
                              int(b.patchBit));
        return false;
    }
    return true;
}

bool SectorReadHandler::InitializeChecksumTable() {
    const uint32_t n = sectorCount_;
    if (!hasExtraEntry_ || table_[n + 1] == table_[n]) return true;
    uint32_t length = table_[n + 1] - table_[n];
    auto declined = [&] {
        return !file_->errorHandler || !file_->errorHandler->HandleReadChecksumError(file_);
    };
    if (length > 4 * n || table_[n + 1] < table_[n] || table_[n + 1] > file_->block.storedSize) {
        Detail::AddErrorInfoF(SFILE_ERROR_FILE_IO_ERROR, kArchiveErrorLevel,
                              "%s - fail to validate checksum %u %u", "InitializeChecksumTable", length,
                              4 * n);
        declined();
        return false;  // no handler of this library accepts; nothing absent is used
    }
    std::vector<uint8_t> raw(size_t(n) * 4);
    if (!ReadRaw(raw.data(), table_[n], length)) {
        Detail::AddErrorInfoF(SFILE_ERROR_FILE_IO_ERROR, kArchiveErrorLevel,
                              "%s - fail to read checksum %u %u", "InitializeChecksumTable", table_[n],
                              length);
        declined();
        return false;
    }
    uint32_t produced = 4 * n;
    if (!System_SComp::Decompress(raw.data(), &produced, raw.data(), length) || produced != 4 * n) {
        Detail::AddErrorInfoF(SFILE_ERROR_FILE_INVALID, kArchiveErrorLevel,
                              "%s - fail to decompress checksum %u", "InitializeChecksumTable", length);
        declined();
        return false;
    }
    checksums_.resize(n);
    for (uint32_t i = 0; i < n; ++i) checksums_[i] = LoadLE32(raw.data() + size_t(i) * 4);
    return true;
}

bool SectorReadHandler::Transform(uint8_t* stored, uint8_t* out, uint32_t storedLength, uint32_t outLength,
                                  uint32_t sector) {
    if (encrypted_) DecryptTableData(stored, storedLength / 4, fileKey_ + sector);
    if (!checksums_.empty() && sector < checksums_.size() && checksums_[sector] != 0) {
        uint32_t sum = uint32_t(adler32(0, stored, storedLength));
        if (sum == 0) sum = 0xFFFFFFFF;
        if (sum != checksums_[sector]) return false;
    }
    uint32_t produced = outLength;
    return Decompress(out, &produced, stored, storedLength) && produced == outLength;
}

bool SectorReadHandler::ProcessSectors(uint8_t* stored, uint8_t* out, uint32_t first, uint32_t last) {
    const BlockEntry& b = file_->block;
    bool allDecoded = true;
    for (uint32_t i = first; i <= last; ++i) {
        uint32_t s = table_[i + 1] - table_[i];
        uint32_t o = SectorLength(i);
        if (!Transform(stored, out, s, o, i)) {
            Detail::AddErrorInfoF(SFILE_ERROR_FILE_INVALID, kArchiveErrorLevel,
                                  "%s - transform error %u, %u %u entry: %lld %llu %llu %u %d",
                                  "ProcessSectors", i, s, o, (long long)b.dataPosition,
                                  (unsigned long long)b.storedSize, (unsigned long long)b.fileSize, b.flags,
                                  int(b.patchBit));
            if (!file_->errorHandler || !file_->errorHandler->HandleSectorTransformError(i)) return false;
            // The handler took note of the sector; the rest are still
            // decoded so that it learns of every bad one, but a read that
            // holds an undecoded sector never succeeds.
            allDecoded = false;
        }
        stored += s;
        out += o;
    }
    return allDecoded;
}

bool SectorReadHandler::ReadAndDecompressData(uint8_t* buffer, uint32_t offset, uint32_t count) {
    const BlockEntry& b = file_->block;
    uint32_t first = offset / sectorSize_;
    uint32_t last = (offset + count - 1) / sectorSize_;
    if (last >= sectorCount_) return false;
    first_ = first;
    last_ = last;
    uint32_t stored = table_[last + 1] - table_[first];
    uint64_t out = uint64_t(last - first) * sectorSize_ + SectorLength(last);
    if (stored > out || !ReadRaw(buffer + (out - stored), table_[first], stored)) {
        Detail::AddErrorInfoF(SFILE_ERROR_FILE_IO_ERROR, kArchiveErrorLevel,
                              "%s - PerformRead error %u %u %u %u entry: %lld %llu %llu %u %d",
                              "ReadAndDecompressData", offset, table_[first], stored, uint32_t(out),
                              (long long)b.dataPosition, (unsigned long long)b.storedSize,
                              (unsigned long long)b.fileSize, b.flags, int(b.patchBit));
        return false;
    }
    return ProcessSectors(buffer + (out - stored), buffer, first, last);
}

bool SectorReadHandler::DecodeIntoCache(uint32_t sector) {
    if (cachedSector_ == int64_t(sector)) return true;
    if (!cache_) {
        // The cache is sized by the header and the block entry; a sector
        // that claims to expand far beyond what any codec produces is damage
        // and is refused before its output is allocated.
        if (sector + 1 >= table_.size()) return false;
        uint64_t stored = uint64_t(table_[sector + 1]) - table_[sector];
        System_Pakvane::IORequest size;
        size.operation = kIOGetSize;
        size.file = file_->owner && file_->owner->hostFile ? file_->owner->hostFile : stream_;
        if (!IOSend(&size) || size.offset < basePosition_ + int64_t(table_[sector + 1])) return false;
        if (SectorLength(sector) > stored * kMaxSectorExpansion + 65536) return false;
        cache_.reset(new (std::nothrow) uint8_t[std::min<uint64_t>(sectorSize_, file_->block.fileSize)]());
        if (!cache_) return false;
    }
    cachedSector_ = -1;
    if (!ReadAndDecompressData(cache_.get(), sector * sectorSize_, SectorLength(sector))) return false;
    cachedSector_ = sector;
    return true;
}

bool SectorReadHandler::ReadData(void* buffer, int64_t offset64, uint32_t* countInOut) {
    const uint64_t size = file_->block.fileSize;
    const uint32_t count = *countInOut;
    if (count == 0) return true;
    bool ok = false;
    if (offset64 >= 0 && uint64_t(offset64) + count <= size && sectorSize_ && count) {
        uint32_t offset = uint32_t(offset64);
        auto out = static_cast<uint8_t*>(buffer);
        uint64_t end = uint64_t(offset) + count;
        if (offset % sectorSize_ == 0 && (end == size || end % sectorSize_ == 0)) {
            ok = ReadAndDecompressData(out, offset, count);
        } else {
            ok = true;
            uint32_t left = count;
            if (offset % sectorSize_) {
                uint32_t sector = offset / sectorSize_;
                ok = DecodeIntoCache(sector);
                if (ok) {
                    uint32_t in = offset % sectorSize_;
                    uint32_t n = std::min(SectorLength(sector) - in, left);
                    std::memcpy(out, cache_.get() + in, n);
                    out += n, offset += n, left -= n;
                }
            }
            if (ok && left >= sectorSize_) {
                uint32_t n = (uint64_t(offset) + left == size) ? left : left / sectorSize_ * sectorSize_;
                ok = ReadAndDecompressData(out, offset, n);
                out += n, offset += n, left -= n;
            }
            if (ok && left) {
                uint32_t sector = offset / sectorSize_;
                ok = DecodeIntoCache(sector);
                if (ok) std::memcpy(out, cache_.get(), left);
            }
        }
    }
    if (ok) return true;
    if (HostIsStreamed(file_)) return false;
    if (file_->errorHandler &&
        file_->errorHandler->HandleNonStreamableFileError(file_, buffer, offset64, count))
        return true;
    Detail::AddErrorInfoF(SFILE_ERROR_INVALID_PARAMETER, kArchiveErrorLevel,
                          "%s - fail to repair non-streamed file offset %lld amount %d", "ReadData",
                          (long long)offset64, int(count));
    return false;
}

bool SectorReadHandler::GetPhysicalAddressSpan(int64_t* offset, uint32_t* length, bool requireLocal) {
    const BlockEntry& b = file_->block;
    if (*offset < 0 || uint64_t(*offset) >= b.fileSize) {
        *offset = int64_t(b.storedSize);
        *length = 0;
        return true;
    }
    if (*offset == 0 && *length >= b.fileSize) {
        *length = uint32_t(std::min<uint64_t>(b.storedSize, UINT32_MAX));
        return true;
    }
    if (!singleUnit_ && !TablesLoaded() && !LoadTables(requireLocal)) {
        Detail::AddErrorInfoF(SFILE_ERROR_INVALID_PARAMETER, kArchiveErrorLevel,
                              "%s - fail to initialize sector table for read offset %lld amount %d",
                              "GetPhysicalAddressSpan", (long long)*offset, int(*length));
        return false;
    }
    if (singleUnit_) {
        *offset = 0;
        *length = table_[1];
        return true;
    }
    uint32_t start = table_[uint64_t(*offset) / sectorSize_];
    uint64_t j = (uint64_t(*offset) + *length) / sectorSize_;
    if (j >= sectorCount_) j = sectorCount_ - 1;
    *offset = start;
    *length = table_[j + 1] - start;
    IORequest r;
    r.operation = kIOGetPhysicalAddressSpan;
    r.file = stream_;
    r.offset = *offset;
    r.count = *length;
    r.mode = requireLocal ? 1 : 0;
    if (!IOSend(&r)) return false;
    *offset = r.offset;
    *length = r.count;
    return true;
}

}  // namespace System_Pakvane
