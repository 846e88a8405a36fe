// The layers of stack kind bit 0x100 above a disk file: the write-
// verification layer, which reads every unit it writes back and compares
// checksums, and above it the aligned-unit cache, which turns small reads
// and writes into whole 1 MiB units at unit-aligned offsets kept in four
// aligned buffers and written back lazily.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "Packages/Pakvane/AlignedCache.h"
#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/IOStack.h"
#include "System/File/FileError.h"
#include "System/File/FileTypes.h"
#include "System/Storage/WriteVerify.h"

namespace Vexmoor::Pakvane {
namespace {

using System_Pakvane::IOLayer;
using System_Pakvane::IORequest;

bool ReadBelow(IOLayer* record, FileObject* f, void* buffer, int64_t offset, uint32_t count) {
    uint32_t done = 0;
    return count == 0 ||
           (System_Pakvane::IOReadBelow(record, f, buffer, offset, count, &done) && done == count);
}

bool WriteBelow(IOLayer* record, FileObject* f, const void* buffer, int64_t offset, uint32_t count) {
    return count == 0 || System_Pakvane::IOWriteBelow(record, f, buffer, offset, count, nullptr);
}

bool MakeBuffers(AlignUnitState& s) {
    if (s.area) return true;
    const size_t bytes = size_t(s.alignment) + size_t(s.blockCount) * s.unitSize - 1;
    s.area.reset(new (std::nothrow) uint8_t[bytes]);
    if (!s.area) return false;
    uintptr_t base = reinterpret_cast<uintptr_t>(s.area.get());
    base = (base + s.alignment - 1) / s.alignment * s.alignment;
    s.blocks.assign(size_t(s.blockCount), AlignUnitBlock{});
    for (int i = 0; i < s.blockCount; ++i)
        s.blocks[size_t(i)].buffer = reinterpret_cast<uint8_t*>(base) + size_t(i) * s.unitSize;
    return true;
}

// Makes bytes [from, to) of the block usable: bytes not filled yet that the caller will not
// overwrite (all of them for a read) become zeros first.
void Reach(AlignUnitBlock& b, uint32_t from, uint32_t to, bool overwriting) {
    if (to <= b.filled) return;
    const uint32_t clearTo = overwriting ? from : to;
    if (clearTo > b.filled) std::memset(b.buffer + b.filled, 0, clearTo - b.filled);
    b.filled = to;
}

bool WriteBack(IOLayer* record, FileObject* f, AlignUnitState& s, AlignUnitBlock& b) {
    if (!b.dirty || b.offset < 0) return true;
    int64_t length = std::min<int64_t>(s.unitSize, s.end - b.offset);
    if (length < 0) length = 0;
    Reach(b, 0, uint32_t(length), false);
    if (!s.directTail) {
        std::memset(b.buffer + length, 0, size_t(s.unitSize - length));
        length = s.unitSize;
        b.filled = s.unitSize;
    }
    if (!WriteBelow(record, f, b.buffer, b.offset, uint32_t(length))) return false;
    s.physicalSize = std::max(s.physicalSize, b.offset + length);
    b.dirty = false;
    return true;
}

bool WriteBackAll(IOLayer* record, FileObject* f, AlignUnitState& s) {
    if (!s.area) return true;
    std::vector<AlignUnitBlock*> order;
    for (auto& b : s.blocks) order.push_back(&b);
    std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->offset < b->offset; });
    bool ok = true;
    for (AlignUnitBlock* b : order) ok = WriteBack(record, f, s, *b) && ok;
    return ok;
}

void MoveToFront(AlignUnitState& s, size_t i) {
    std::rotate(s.blocks.begin(), s.blocks.begin() + i, s.blocks.begin() + i + 1);
}

void MoveToBack(AlignUnitState& s, size_t i) {
    std::rotate(s.blocks.begin() + i, s.blocks.begin() + i + 1, s.blocks.end());
}

// The buffer holding unit u, filled from below when it is not cached, with bytes [from, to) of it
// ready to be read or, when writing, to be overwritten whole by the caller.
uint8_t* Block(IOLayer* record, FileObject* f, AlignUnitState& s, int64_t u, uint32_t from, uint32_t to,
               bool forWriting) {
    if (!MakeBuffers(s)) return nullptr;
    size_t i = 0;
    while (i < s.blocks.size() && s.blocks[i].offset != u) ++i;
    if (i == s.blocks.size()) {
        AlignUnitBlock& last = s.blocks.back();
        if (!WriteBack(record, f, s, last)) return nullptr;
        last.offset = -1;
        // The part beyond what exists below reads as zeros; it is cleared when it is first needed.
        const int64_t have = std::clamp<int64_t>(s.physicalSize - u, 0, s.unitSize);
        if (!ReadBelow(record, f, last.buffer, u, uint32_t(have))) return nullptr;
        last.filled = uint32_t(have);
        last.offset = u;
        i = s.blocks.size() - 1;
    }
    MoveToFront(s, i);
    AlignUnitBlock& b = s.blocks[0];
    Reach(b, from, to, forWriting);
    if (forWriting) b.dirty = true;
    return b.buffer;
}

// Drops (without writing) or writes back the cached units inside [from, to).
bool ForUnitsIn(IOLayer* record, FileObject* f, AlignUnitState& s, int64_t from, int64_t to, bool drop) {
    if (!s.area) return true;
    for (size_t i = 0; i < s.blocks.size(); ++i) {
        AlignUnitBlock& b = s.blocks[i];
        if (b.offset < from || b.offset >= to) continue;
        if (drop) {
            b.offset = -1;
            b.dirty = false;
            MoveToBack(s, i);
        } else if (!WriteBack(record, f, s, b)) {
            return false;
        }
    }
    return true;
}

bool RangeError() {
    Vexmoor::File::SetLastError(10);
    Vexmoor::File::AddErrorInfo(10, "IOAlignUnit::Read - Range Error", 1);
    return false;
}

bool CacheRead(IOLayer* record, IORequest* r) {
    FileObject* f = r->file;
    AlignUnitState* sp = f->alignUnit;
    if (!sp) return System_Pakvane::IOPassDown(record, r);
    AlignUnitState& s = *sp;
    int64_t p = r->offset;
    if (p < s.start || p > s.end) return RangeError();
    if (r->count == 0 || p == s.end) {
        r->count = 0;
        return true;
    }
    const uint32_t n = uint32_t(std::min<int64_t>(r->count, s.end - p));
    uint8_t* out = static_cast<uint8_t*>(r->buffer);
    uint32_t left = n;
    const int64_t unit = s.unitSize;
    int64_t u = p - (p - s.start) % unit;
    if (s.wholeUnits && s.directTail && p + left == s.end) {
        // A read that ends at the end goes below in one piece; cached changes
        // of the units it covers are written back first.
        if (!ForUnitsIn(record, f, s, u, s.end, false) || !ReadBelow(record, f, out, p, left)) return false;
        r->count = n;
        return true;
    }
    if (p != u) {
        uint32_t k = uint32_t(std::min<int64_t>(unit - (p - u), left));
        uint8_t* b = Block(record, f, s, u, uint32_t(p - u), uint32_t(p - u) + k, false);
        if (!b) return false;
        std::memcpy(out, b + (p - u), k);
        out += k, p += k, left -= k;
    }
    if (left && s.wholeUnits && s.directTail && p + left == s.end) {
        if (!ForUnitsIn(record, f, s, p, p + left, false) || !ReadBelow(record, f, out, p, left))
            return false;
        left = 0;
    }
    if (left >= unit) {
        const int64_t w = int64_t(left) / unit * unit;
        if (!ForUnitsIn(record, f, s, p, p + w, false)) return false;
        if (s.wholeUnits) {
            if (!ReadBelow(record, f, out, p, uint32_t(w))) return false;
        } else {
            for (int64_t done = 0; done < w; done += unit)
                if (!ReadBelow(record, f, out + done, p + done, uint32_t(unit))) return false;
        }
        out += w, p += w, left -= uint32_t(w);
    }
    if (left) {
        if (s.directTail && p + left == s.end) {
            if (!ForUnitsIn(record, f, s, p, p + left, false) || !ReadBelow(record, f, out, p, left))
                return false;
        } else {
            uint8_t* b = Block(record, f, s, p, 0, left, false);
            if (!b) return false;
            std::memcpy(out, b, left);
        }
    }
    r->count = n;
    return true;
}

bool CacheWrite(IOLayer* record, IORequest* r) {
    FileObject* f = r->file;
    AlignUnitState* sp = f->alignUnit;
    if (!sp) return System_Pakvane::IOPassDown(record, r);
    AlignUnitState& s = *sp;
    int64_t p = r->offset;
    if (p < s.start) return false;
    const uint8_t* in = static_cast<const uint8_t*>(r->buffer);
    uint32_t left = r->count;
    const int64_t unit = s.unitSize;
    const int64_t u = p - (p - s.start) % unit;
    if (left && p != u) {
        uint32_t k = uint32_t(std::min<int64_t>(unit - (p - u), left));
        uint8_t* b = Block(record, f, s, u, uint32_t(p - u), uint32_t(p - u) + k, true);
        if (!b) return false;
        std::memcpy(b + (p - u), in, k);
        in += k, p += k, left -= k;
        s.end = std::max(s.end, p);
    }
    if (left >= unit) {
        const int64_t w = int64_t(left) / unit * unit;
        ForUnitsIn(record, f, s, p, p + w, true);
        if (!s.noFlushBeforeDirectWrite && !WriteBackAll(record, f, s)) return false;
        if (s.wholeUnits) {
            if (!WriteBelow(record, f, in, p, uint32_t(w))) return false;
        } else {
            for (int64_t done = 0; done < w; done += unit)
                if (!WriteBelow(record, f, in + done, p + done, uint32_t(unit))) return false;
        }
        in += w, p += w, left -= uint32_t(w);
        s.end = std::max(s.end, p);
        s.physicalSize = std::max(s.physicalSize, p);
    }
    if (left) {
        uint8_t* b = Block(record, f, s, p, 0, left, true);
        if (!b) return false;
        std::memcpy(b, in, left);
        s.end = std::max(s.end, p + left);
    }
    return true;
}

bool CacheOpen(IOLayer* record, IORequest* r) {
    if (!System_Pakvane::IOPassDown(record, r)) return false;
    IORequest size;
    size.operation = System_Pakvane::kIOGetSize;
    size.file = r->file;
    if (!System_Pakvane::IOPassDown(record, &size) || size.offset < 0) return false;
    auto s = new (std::nothrow) AlignUnitState;
    if (!s) return false;
    s->end = s->physicalSize = size.offset;
    r->file->alignUnit = s;
    return true;
}

bool CacheClose(IOLayer* record, IORequest* r) {
    FileObject* f = r->file;
    bool ok = true;
    if (AlignUnitState* s = f->alignUnit) {
        ok = WriteBackAll(record, f, *s);
        delete s;
        f->alignUnit = nullptr;
    }
    return System_Pakvane::IOPassDown(record, r) && ok;
}

bool CacheFlush(IOLayer* record, IORequest* r) {
    bool ok = !r->file->alignUnit || WriteBackAll(record, r->file, *r->file->alignUnit);
    return System_Pakvane::IOPassDown(record, r) && ok;
}

bool CacheGetSize(IOLayer* record, IORequest* r) {
    if (!r->file->alignUnit) return System_Pakvane::IOPassDown(record, r);
    r->offset = r->file->alignUnit->end;
    return true;
}

bool CacheSetSize(IOLayer* record, IORequest* r) {
    AlignUnitState* sp = r->file->alignUnit;
    if (sp) {
        AlignUnitState& s = *sp;
        const int64_t size = r->offset;
        if (s.area && size < s.end) {
            const int64_t lastUnit = size > 0 ? (size - 1) - (size - 1 - s.start) % s.unitSize : -1;
            for (size_t i = 0; i < s.blocks.size(); ++i) {
                AlignUnitBlock& b = s.blocks[i];
                if (b.offset < 0) continue;
                if (b.offset > lastUnit) {
                    b.offset = -1;
                    b.dirty = false;
                } else if (b.offset == lastUnit) {
                    // Bytes past the new end read as zeros again: they count as not filled.
                    b.filled = std::min(b.filled, uint32_t(size - b.offset));
                }
            }
        }
        s.end = size;
        s.physicalSize = std::min(s.physicalSize, size);
    }
    return System_Pakvane::IOPassDown(record, r);
}

bool CacheDiscard(IOLayer* record, IORequest* r) {
    if (AlignUnitState* s = r->file->alignUnit) {
        s->area.reset();
        s->blocks.clear();
    }
    return System_Pakvane::IOPassDown(record, r);
}

// ---- Write verification ----

// Writes and reads back through the layers below: the read-back compares what
// the file holds with what was written, so a write that failed, went short or
// landed elsewhere fails here. A disk file's written range is handed to the
// device at once (without waiting for it): the device works while the archive
// goes on, and an error it reports fails the archive's flush, which waits for
// every range once, instead of one wait on the device for every unit.
class BelowTarget : public Vexmoor::Storage::WriteVerifyTarget {
public:
    BelowTarget(IOLayer* record, FileObject* f) : record_(record), file_(f) {}
    bool Write(const void* data, int64_t offset, uint32_t length) override {
        if (!WriteBelow(record_, file_, data, offset, length)) return false;
        if (length == 0 || !file_->disk || file_->disk->descriptor < 0) return true;
        if (::sync_file_range(file_->disk->descriptor, off_t(offset + file_->baseOffset), off_t(length),
                              SYNC_FILE_RANGE_WRITE) == 0)
            return true;
        // Only a file that cannot sync a range is passed over; an error of the data's own is not.
        const int error = errno;
        if (error != EIO && error != ENOSPC && error != EDQUOT) return true;
        Vexmoor::File::SetLastSystemError(error);
        Vexmoor::File::SetLastError(Vexmoor::File::ErrorSystemBase + error);
        return false;
    }
    bool Read(void* buffer, int64_t offset, uint32_t length, uint32_t* read) override {
        *read = 0;
        return System_Pakvane::IOReadBelow(record_, file_, buffer, offset, length, read);
    }

private:
    IOLayer* record_;
    FileObject* file_;
};

bool VerifyOpen(IOLayer* record, IORequest* r) {
    if (!System_Pakvane::IOPassDown(record, r)) return false;
    IORequest size;
    size.operation = System_Pakvane::kIOGetSize;
    size.file = r->file;
    if (!System_Pakvane::IOPassDown(record, &size) || size.offset < 0) return false;
    auto s = new (std::nothrow) Vexmoor::Storage::WriteVerifyState;
    if (!s) return false;
    s->unitSize = kAlignUnitSize;
    s->size = size.offset;
    r->file->writeVerify = s;
    return true;
}

bool VerifyClose(IOLayer* record, IORequest* r) {
    delete r->file->writeVerify;
    r->file->writeVerify = nullptr;
    return System_Pakvane::IOPassDown(record, r);
}

bool VerifyWrite(IOLayer* record, IORequest* r) {
    Vexmoor::Storage::WriteVerifyState* s = r->file->writeVerify;
    if (!s) return System_Pakvane::IOPassDown(record, r);
    BelowTarget target(record, r->file);
    return Vexmoor::Storage::WriteVerified(s, &target, r->buffer, r->offset, r->count);
}

bool VerifyGetSize(IOLayer* record, IORequest* r) {
    if (!r->file->writeVerify) return System_Pakvane::IOPassDown(record, r);
    r->offset = r->file->writeVerify->size;
    return true;
}

bool VerifySetSize(IOLayer* record, IORequest* r) {
    Vexmoor::Storage::WriteVerifyState* s = r->file->writeVerify;
    if (s) {
        if (r->offset == s->size) return true;
        // Only whole units below the new end keep their marks.
        const int64_t units = std::max<int64_t>(0, (r->offset - s->dataStart) / s->unitSize);
        Vexmoor::Storage::TruncateUnits(s, uint32_t(std::min<int64_t>(units, UINT32_MAX)));
        s->size = r->offset;
    }
    return System_Pakvane::IOPassDown(record, r);
}

}  // namespace
}  // namespace Vexmoor::Pakvane

namespace System_Pakvane {

const IOLayer& AlignedCacheLayerTemplate() {
    static const IOLayer l = [] {
        IOLayer x;
        x.kind = kIOKindSeparate;
        x.entries[IOSlot(kIOOpen)] = Vexmoor::Pakvane::CacheOpen;
        x.entries[IOSlot(kIOClose)] = Vexmoor::Pakvane::CacheClose;
        x.entries[IOSlot(kIORead)] = Vexmoor::Pakvane::CacheRead;
        x.entries[IOSlot(kIOWrite)] = Vexmoor::Pakvane::CacheWrite;
        x.entries[IOSlot(kIOFlush)] = Vexmoor::Pakvane::CacheFlush;
        x.entries[IOSlot(kIOGetSize)] = Vexmoor::Pakvane::CacheGetSize;
        x.entries[IOSlot(kIOSetSize)] = Vexmoor::Pakvane::CacheSetSize;
        x.entries[IOSlot(kIODiscard)] = Vexmoor::Pakvane::CacheDiscard;
        return x;
    }();
    return l;
}

const IOLayer& WriteVerifyLayerTemplate() {
    static const IOLayer l = [] {
        IOLayer x;
        x.kind = kIOKindWriteVerify;
        x.entries[IOSlot(kIOOpen)] = Vexmoor::Pakvane::VerifyOpen;
        x.entries[IOSlot(kIOClose)] = Vexmoor::Pakvane::VerifyClose;
        x.entries[IOSlot(kIOWrite)] = Vexmoor::Pakvane::VerifyWrite;
        x.entries[IOSlot(kIOGetSize)] = Vexmoor::Pakvane::VerifyGetSize;
        x.entries[IOSlot(kIOSetSize)] = Vexmoor::Pakvane::VerifySetSize;
        return x;
    }();
    return l;
}

}  // namespace System_Pakvane
