// The checksum layer (stack kind 8): a running CRC-32 and MD5 of a whole
// file, fed as its bytes pass in order. When the last byte has passed the
// sums are stored into the file's block entry (writers, and readers asked to
// fill them in) or the MD5 is compared with the digest the file must have
// (files marked for checking while the read check is on; a mismatch is
// reported as a broken delta chain). Also StoreBlockAttributeBits and
// ValidateMD5.
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/ChunkChecksums.h"
#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/Detail/StreamingSeam.h"
#include "Packages/Pakvane/IOStack.h"
#include "Packages/Pakvane/PatchEntries.h"
#include "Packages/Pakvane/SFile.h"
#include "System/Streaming/Streaming.h"

namespace Vexmoor::Pakvane {
namespace {

using System_Pakvane::IOLayer;
using System_Pakvane::IORequest;

constexpr uint32_t kOpenWrite = 0x4;
constexpr uint32_t kChecksumCrc = 1;
constexpr uint32_t kChecksumMd5 = 4;
constexpr uint32_t kCatchUpPiece = 1024;
constexpr size_t kReportLimit = 4095;
// Deeper chains than this are not followed in a report (a chain that leads
// back to itself would never end).
constexpr int kMaxReportedLevels = 64;

void UpdateCrc(ChecksumState* s, const uint8_t* d, size_t n) {
    s->crc32 = uint32_t(crc32(s->crc32, d, uInt(n)));
}
void UpdateMd5(ChecksumState* s, const uint8_t* d, size_t n) {
    MD5Update(&s->md5, d, n);
}
void UpdateBoth(ChecksumState* s, const uint8_t* d, size_t n) {
    UpdateCrc(s, d, n);
    UpdateMd5(s, d, n);
}

// Copies the file's entry into the archive's block table, so that the
// write-back stores the new sums.
void StoreEntry(FileObject* f) {
    ArchiveRecord* t = TableOwner(f->owner);
    if (!t || f->blockIndex < 0) return;
    std::lock_guard<std::recursive_mutex> lock(t->lock);
    if (size_t(f->blockIndex) < t->blockEntries.size()) {
        BlockEntry& e = t->blockEntries[size_t(f->blockIndex)];
        e.crc32 = f->block.crc32;
        std::memcpy(e.md5, f->block.md5, 16);
    }
}

bool FinishStoreCrc(FileObject* f, ChecksumState* s) {
    f->block.crc32 = s->crc32;
    StoreEntry(f);
    return true;
}
bool FinishStoreMd5(FileObject* f, ChecksumState* s) {
    MD5Final(f->block.md5, &s->md5);
    StoreEntry(f);
    return true;
}
bool FinishStoreBoth(FileObject* f, ChecksumState* s) {
    f->block.crc32 = s->crc32;
    MD5Final(f->block.md5, &s->md5);
    StoreEntry(f);
    return true;
}

std::atomic<DeltaChainDescriber> g_describer{nullptr};

// Where a file came from: its archive's display name ("%s#%s" with the
// sub-name of an archive that has one), "<<Direct File>>" for a file of no
// archive.
std::string Origin(const FileObject* f) {
    if (!f->owner) return "<<Direct File>>";
    const ArchiveRecord* a = f->owner;
    std::string sub = a->prefix;
    while (!sub.empty() && (sub.back() == '\\' || sub.back() == '/')) sub.pop_back();
    return sub.empty() ? a->name : a->name + "#" + sub;
}

// The report of a file whose digest does not match: the digest computed,
// the size and whether streaming runs, then the file's origin and that of
// every base file down its delta chain.
std::string BrokenDeltaReport(const FileObject* f, const uint8_t digest[16], int64_t size) {
    char head[64];
    for (int i = 0; i < 16; ++i) std::snprintf(head + 2 * i, 3, "%02X", digest[i]);
    std::snprintf(head + 32, sizeof head - 32, " %lld %d\n", (long long)size,
                  Vexmoor::Streaming::IsRegistryReady() ? 1 : 0);
    std::string report = std::string(head) + Origin(f) + "\n";
    if (DeltaChainDescriber describe = g_describer.load()) {
        report += describe(const_cast<FileObject*>(f));
        if (report.size() > kReportLimit) report.resize(kReportLimit);
        return report;
    }
    const FileObject* level = f;
    for (int depth = 0; level->delta && depth < kMaxReportedLevels; ++depth) {
        const FileObject* base = level->delta->source ? level->delta->source->object : nullptr;
        if (!base) {
            report += "<<Broken Delta File Found>>\n";
            break;
        }
        report += Origin(base) + "\n";
        level = base;
    }
    if (report.size() > kReportLimit) report.resize(kReportLimit);
    return report;
}

// The final step of a checked file: the MD5 must be the one it is known by.
bool CheckDeltaDigest(FileObject* f, ChecksumState* s, bool nothingBefore) {
    uint8_t digest[16];
    MD5Context copy = s->md5;
    MD5Final(digest, &copy);
    if (std::memcmp(digest, f->block.md5, 16) == 0) {
        StoreBlockAttributeBits(f->owner, f->blockIndex, 0);
        return true;
    }
    if (!f->delta && !f->repaired && nothingBefore) {
        // The whole file went through in one piece: start over quietly, the
        // reader's retry (after a repair) reads it again.
        s->crc32 = 0;
        MD5Init(&s->md5);
        s->position = 0;
        return false;
    }
    const std::string report = BrokenDeltaReport(f, digest, s->total);
    if (BrokenFileCallback callback = GetBrokenFileCallback()) callback(f->name.c_str(), report.c_str());
    StoreBlockAttributeBits(f->owner, f->blockIndex, 0);
    return false;
}

bool FinishVerify(FileObject* f, ChecksumState* s) {
    return CheckDeltaDigest(f, s, s->finishFrom == 0);
}

// Feeds the part of [p, p + n) that extends the prefix already hashed; when
// the prefix then reaches the end of the file the final step runs once.
bool HashRange(FileObject* f, ChecksumState* s, int64_t p, uint32_t n, const uint8_t* data) {
    if (s->abandoned || !s->update || n == 0) return true;
    const int64_t r = s->position;
    if (!(p <= r && r < p + int64_t(n))) return true;
    const int64_t part = p + n - r;
    s->update(s, data + (r - p), size_t(part));
    s->position = r + part;
    if (r < s->total && s->position >= s->total && s->finish) {
        s->finishFrom = r;
        return s->finish(f, s);
    }
    return true;
}

// Verifying open: the file's data is digested as it is read and compared at
// the end with the digest the file is known by.
void WholeFileDigestCheck(FileObject* f, ChecksumState* s) {
    ArchiveRecord* owner = f->owner;
    s->verifying = true;
    s->update = UpdateMd5;
    s->finish = FinishVerify;
    if (owner) {
        // The digest the file is known by, when one was recorded for its
        // name; otherwise the one of its block entry.
        if (ArchiveRecord* t = TableOwner(owner)) {
            std::lock_guard<std::recursive_mutex> lock(t->lock);
            FindEntry(t->signatures, f->name.c_str(), f->block.md5);
        }
        std::lock_guard<std::recursive_mutex> lock(owner->lock);
        auto& saved = owner->savedChecksums;
        auto it = std::find_if(saved.begin(), saved.end(),
                               [&](const SavedChecksumState& x) { return x.blockIndex == f->blockIndex; });
        if (it != saved.end()) {
            s->position = it->position;
            s->md5 = it->md5;
            s->crc32 = it->crc32;
            saved.erase(it);
        }
    }
}

bool ChecksumOpen(IOLayer* record, IORequest* r) {
    if (!System_Pakvane::IOPassDown(record, r)) return false;
    FileObject* f = r->file;
    auto s = new (std::nothrow) ChecksumState;
    if (!s) return false;
    MD5Init(&s->md5);
    s->total = int64_t(r->blockEntry ? r->blockEntry->fileSize : f->block.fileSize);
    ArchiveRecord* owner = f->owner;
    if (f->block.signatureMark && SFileGetVerifyHook() && !(r->mode & kOpenWrite)) {
        WholeFileDigestCheck(f, s);
    } else {
        const uint32_t flags = owner ? owner->checksumFlags : 0;
        const bool crc = flags & kChecksumCrc, md5 = flags & kChecksumMd5;
        s->update = crc && md5 ? UpdateBoth : crc ? UpdateCrc : md5 ? UpdateMd5 : nullptr;
        s->finish = crc && md5 ? FinishStoreBoth : crc ? FinishStoreCrc : md5 ? FinishStoreMd5 : nullptr;
    }
    f->checksum = s;
    return true;
}

bool ChecksumClose(IOLayer* record, IORequest* r) {
    FileObject* f = r->file;
    if (ChecksumState* s = f->checksum) {
        if (s->verifying && !(f->openFlags & kOpenWrite) && SFileGetVerifyHook() && s->position > 0 &&
            s->position < s->total && f->owner) {
            std::lock_guard<std::recursive_mutex> lock(f->owner->lock);
            SavedChecksumState saved;
            saved.blockIndex = f->blockIndex;
            saved.position = s->position;
            saved.md5 = s->md5;
            saved.crc32 = s->crc32;
            f->owner->savedChecksums.push_back(saved);
        }
        delete s;
        f->checksum = nullptr;
    }
    return System_Pakvane::IOPassDown(record, r);
}

bool ChecksumRead(IOLayer* record, IORequest* r) {
    if (!System_Pakvane::IOPassDown(record, r)) return false;
    FileObject* f = r->file;
    ChecksumState* s = f->checksum;
    if (!s || s->abandoned || !s->update) return true;
    const int64_t p = r->offset;
    if (p > s->position) {
        const int64_t gap = p - s->position;
        if (gap > int64_t(kCatchUpPiece) && gap > s->total / 10) {
            s->abandoned = true;
            return true;
        }
        // Catch up over the bytes that were skipped; the file's position is
        // the reader's and stays where this read left it.
        const int64_t keep = f->position;
        uint8_t piece[kCatchUpPiece];
        while (s->position < p) {
            const uint32_t want = uint32_t(std::min<int64_t>(kCatchUpPiece, p - s->position));
            uint32_t done = 0;
            const int64_t at = s->position;
            if (!System_Pakvane::IOReadBelow(record, f, piece, at, want, &done) || done != want ||
                !HashRange(f, s, at, want, piece)) {
                f->position = keep;
                return false;
            }
        }
        f->position = keep;
    }
    return HashRange(f, s, p, r->count, static_cast<const uint8_t*>(r->buffer));
}

bool ChecksumWrite(IOLayer* record, IORequest* r) {
    FileObject* f = r->file;
    const int64_t p = f->position;  // the archive-file layer writes at the file's position
    if (!System_Pakvane::IOPassDown(record, r)) return false;
    ChecksumState* s = f->checksum;
    return !s || HashRange(f, s, p, r->count, static_cast<const uint8_t*>(r->buffer));
}

bool ChecksumSetSize(IOLayer* record, IORequest* r) {
    if (!System_Pakvane::IOPassDown(record, r)) return false;
    if (ChecksumState* s = r->file->checksum) s->total = r->offset;
    return true;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

}  // namespace

void SetDeltaChainDescriber(DeltaChainDescriber describer) {
    g_describer.store(describer);
}

void StoreBlockAttributeBits(ArchiveRecord* archive, int32_t block, uint8_t value) {
    ArchiveRecord* t = archive ? TableOwner(archive) : nullptr;
    if (!t || block < 0) return;
    std::lock_guard<std::recursive_mutex> lock(t->lock);
    if (size_t(block) < t->blockEntries.size()) t->blockEntries[size_t(block)].signatureMark = value;
    // Compact tables keep the mark as one bit per block; a write that would
    // not fit the bit array is refused by it.
    if (t->bet && t->bet->signatureMarks) {
        const uint8_t bit = value ? 1 : 0;
        Util::BitArray::SetBits(t->bet->signatureMarks.get(), int64_t(block), 1, &bit);
    }
}

bool ValidateMD5(const char* path, const void* buffer, size_t length, bool* checked) {
    if (checked) *checked = false;
    const char* component = path;
    if (path)
        for (const char* p = path; *p; ++p)
            if (*p == '/' || *p == '\\') component = p + 1;
    if (!component || !*component) {
        Detail::AddErrorInfoF(0, 20, "%s - Warning, failed to find file name from %s", "ValidateMD5",
                              path ? path : "");
        return true;
    }
    const char* dash = std::strrchr(component, '-');
    if (!dash || std::strlen(dash + 1) < 32) {
        Detail::AddErrorInfoF(0, 20, "%s - Warning, failed to find MD5 from %s", "ValidateMD5", path);
        return true;
    }
    uint8_t expected[16];
    for (int i = 0; i < 16; ++i)
        expected[i] = uint8_t(HexValue(dash[1 + 2 * i]) << 4 | HexValue(dash[2 + 2 * i]));
    uint8_t digest[16];
    Detail::ComputeMD5(buffer, length, digest);
    if (checked) *checked = true;
    return std::memcmp(digest, expected, 16) == 0;
}

}  // namespace Vexmoor::Pakvane

namespace System_Pakvane {

const IOLayer& ChecksumLayerTemplate() {
    static const IOLayer l = [] {
        IOLayer x;
        x.kind = kIOKindChecksum;
        x.entries[IOSlot(kIOOpen)] = Vexmoor::Pakvane::ChecksumOpen;
        x.entries[IOSlot(kIOClose)] = Vexmoor::Pakvane::ChecksumClose;
        x.entries[IOSlot(kIORead)] = Vexmoor::Pakvane::ChecksumRead;
        x.entries[IOSlot(kIOWrite)] = Vexmoor::Pakvane::ChecksumWrite;
        x.entries[IOSlot(kIOSetSize)] = Vexmoor::Pakvane::ChecksumSetSize;
        return x;
    }();
    return l;
}

}  // namespace System_Pakvane
