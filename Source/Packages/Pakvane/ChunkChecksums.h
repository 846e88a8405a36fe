// Integrity checks over whole stored ranges: the chunk-validated view of a
// file's stored data (one MD5 per chunk, stored behind the data), the running
// whole-file CRC-32 and MD5 of the checksum layer, and ValidateMD5.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Packages/Pakvane/FileObject.h"
#include "System/Hash/MD5.h"

namespace Vexmoor::Pakvane {

struct ChunkViewState {
    std::vector<uint8_t> md5s;   // K x 16 bytes once loaded; empty when not
    std::vector<uint8_t> chunk;  // C bytes, 2 x C when a read needs a head and a tail chunk
    uint8_t* data = nullptr;     // the request in progress
    uint32_t count = 0;
    uint32_t chunkSize = 0;  // C
    int64_t dataSize = 0;    // Z
    int32_t chunkCount = 0;  // K
    int64_t origin = 0;      // the file's data offset
    bool unalignedStart = false;
    bool partialTail = false;
    bool lastPartial = false;
    FileObject* view = nullptr;
    bool maintain = false;  // writing: keep the MD5s, accept all-zero ones
    int64_t extent = 0;     // how far data has been written through the view
};

using ChecksumUpdate = void (*)(ChecksumState* state, const uint8_t* data, size_t size);
using ChecksumFinish = bool (*)(FileObject* file, ChecksumState* state);

struct ChecksumState {
    uint32_t crc32 = 0;
    MD5Context md5;
    int64_t position = 0;  // R: how far the sums have come
    int64_t total = 0;     // T
    ChecksumUpdate update = nullptr;
    ChecksumFinish finish = nullptr;
    bool verifying = false;
    bool abandoned = false;  // a read jumped too far ahead: the sums do not finish in this open
    int64_t finishFrom = 0;  // where the feed that reached T began
};

// Stores the block's signature mark (1: check the file's digest when it is
// read, 0: checked) in the archive's block record and, for compact tables,
// in the BET table's bit of that block.
void StoreBlockAttributeBits(ArchiveRecord* archive, int32_t block, uint8_t value);

// Lines naming where each base file down a file's delta chain comes from,
// "<<Broken Delta File Found>>\n" ending a broken chain; the report of a
// checked file that differs ends with them. Installed by the code that
// assembles delta chains (null: the base files already open are named).
using DeltaChainDescriber = std::string (*)(FileObject* file);
void SetDeltaChainDescriber(DeltaChainDescriber describer);

// Puts the chunk-validated view between a file of an archive with chunk
// MD5s and the archive's host file. True when the archive has none, the
// file is stored as a patch or the view is in place; false when it could
// not be built (the open then fails).
bool AttachChunkView(FileObject* file, uint32_t openFlags, bool includePatchEntries = false);

// Checks a buffer against the 32 hexadecimal digits after the last '-' of
// the path's last component. A name without them is accepted with a
// warning in the error chain; *checked (when given) tells whether a digest
// was compared at all.
bool ValidateMD5(const char* path, const void* buffer, size_t length, bool* checked = nullptr);

}  // namespace Vexmoor::Pakvane
