// Opens arbitrary bytes as an archive: header search, header validation,
// table loading, patch entries and signature blocks must reject damaged
// input with an error, never a crash, a hang or an allocation sized by the
// input's claims.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/FileObject.h"
#include "Packages/Pakvane/IOStack.h"
#include "Packages/Pakvane/PakvaneFormat.h"
#include "Packages/Pakvane/PakvaneSettings.h"
#include "Packages/Pakvane/SFileAuthenticate.h"
#include "System/File/FileError.h"

using namespace Vexmoor::Pakvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool once = [] {
        SFileSetRepairDisabled(true);
        Vexmoor::File::EnableErrorInfo(false);
        return true;
    }();
    (void)once;
    // The first byte picks the open flags, so the search modes are covered.
    uint32_t flags = 0;
    if (size > 0) {
        uint8_t f = data[0];
        if (f & 1) flags |= SFILE_OPEN_LAST_ARCHIVE;
        if (f & 2) flags |= SFILE_OPEN_HEADER_AT_START;
        if (f & 4) flags |= SFILE_OPEN_LOAD_TABLES;
        if (f & 8) flags |= SFILE_OPEN_COMPACT_TABLES | SFILE_OPEN_KEEP_MD5 | SFILE_OPEN_KEEP_SIGNATURE_MARKS;
        ++data;
        --size;
    }
    ByteArray bytes;
    bytes.bytes.assign(data, data + size);
    ArchiveRecord archive;
    archive.name = "fuzz.pkv";
    archive.hostFile = OpenMemoryFileObject(&bytes);
    if (!archive.hostFile) return 0;
    uint64_t handle = 0;
    if (OpenArchive(&archive, flags, &handle)) {
        InitializeTables(&archive);
        BuildMD5Index(&archive);
        if (archive.het && archive.bet) FindHetEntryByName(*archive.het, "fuzz\\file.bin", *archive.bet);
        // Read every file the tables describe, in every stored form.
        std::vector<uint8_t> buffer(65536);
        for (uint32_t i = 0; i < GetArchiveBlockCount(&archive) && i < 64; ++i) {
            BlockEntry entry;
            GetArchiveBlockEntry(&archive, i, &entry);
            System_Pakvane::IORequest open;
            open.path = "fuzz\\file.bin";
            open.blockEntry = &entry;
            open.blockIndex = int32_t(i);
            // Patch entries get the patch-file layer, as the opener gives them.
            int32_t kind = System_Pakvane::kIOKindArchiveFile;
            if (entry.flags & kBlockPatchMask) kind |= System_Pakvane::kIOKindPatchFile;
            FileObject* file = OpenFileObject(kind, &open, &archive);
            if (!file) continue;
            for (int64_t at = 0; at < int64_t(entry.fileSize) && at < (1 << 20);) {
                System_Pakvane::IORequest read;
                read.operation = System_Pakvane::kIORead;
                read.file = file;
                read.buffer = buffer.data();
                read.offset = at;
                read.count = uint32_t(buffer.size() - size_t(at % 7));
                if (!System_Pakvane::IOSend(&read) || read.count == 0) break;
                at += read.count;
            }
            SFileReleaseFileObject(file);
        }
    }
    SFileReleaseFileObject(archive.hostFile);
    // The same bytes as data followed by a signature block.
    static const std::vector<uint8_t> modulus = [] {
        std::vector<uint8_t> m(64);
        for (size_t i = 0; i < m.size(); ++i) m[i] = uint8_t(0xC3 ^ (i * 37));
        m[0] |= 1;
        m.back() |= 0x80;
        return m;
    }();
    static const uint8_t exponent[3] = {0x01, 0x00, 0x01};
    VerifySignedBuffer(data, size, modulus.data(), uint32_t(modulus.size()), exponent, 3);
    return 0;
}
