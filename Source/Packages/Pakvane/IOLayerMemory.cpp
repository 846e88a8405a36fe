// Memory layer: the file's bytes live in a byte array.
#include <cstring>
#include <new>

#include "Packages/Pakvane/IOStack.h"

namespace System_Pakvane {
namespace {

using namespace Vexmoor::Pakvane;

// An owned array starts at this full length, so a size request right after open gives 32768, not
// 0.
constexpr size_t kOwnedArraySize = 32768;
constexpr int64_t kMemoryLimit = int64_t(1) << 31;  // the array's count is a signed 32-bit

// Uses the caller's array when one is given, otherwise allocates one and marks the record as its
// owner. The record is attached to the file object last, so a failed allocation leaves no
// half-built record there.
bool MemOpen(IOLayer*, IORequest* r) {
    auto rec = new (std::nothrow) MemoryFileRecord;
    if (!rec) return false;
    if (r->byteArray) {
        rec->array = r->byteArray;
    } else {
        rec->array = new (std::nothrow) ByteArray;
        if (!rec->array) {
            delete rec;
            return false;
        }
        rec->array->bytes.resize(kOwnedArraySize);
        rec->owned = true;
    }
    r->file->memory = rec;
    r->file->position = 0;
    return true;
}

// Only an owned array is deleted; one passed in by the caller outlives the file object.
bool MemClose(IOLayer*, IORequest* r) {
    MemoryFileRecord* rec = r->file->memory;
    if (rec && rec->owned) delete rec->array;
    delete rec;
    r->file->memory = nullptr;
    return true;
}

bool MemRead(IOLayer*, IORequest* r) {
    MemoryFileRecord* rec = r->file->memory;
    if (!rec) return false;
    int64_t size = int64_t(rec->array->bytes.size());
    // An offset equal to the size is valid and reads 0 bytes; one byte further fails.
    if (r->offset < 0 || r->offset > size) return false;
    // Clamped in 64 bits before narrowing: with 100 bytes, 16 wanted at offset 95 gives min(16, 5)
    // = 5.
    uint32_t n = uint32_t(std::min<int64_t>(r->count, size - r->offset));
    if (n) std::memcpy(r->buffer, rec->array->bytes.data() + r->offset, n);
    r->count = n;
    return true;
}

bool MemWrite(IOLayer*, IORequest* r) {
    MemoryFileRecord* rec = r->file->memory;
    // The sum is taken in 64 bits so it cannot wrap. The end must stay below 2^31, which makes
    // 2^31 - 1 the largest size a write can reach.
    if (!rec || r->offset < 0 || r->offset + int64_t(r->count) >= kMemoryLimit) return false;
    size_t end = size_t(r->offset) + r->count;
    auto& bytes = rec->array->bytes;
    // Grows only when needed and never shrinks. A write past the end leaves zero bytes in the gap.
    if (bytes.size() < end) bytes.resize(end);
    if (r->count) std::memcpy(bytes.data() + r->offset, r->buffer, r->count);
    return true;
}

bool MemFlush(IOLayer*, IORequest*) {
    return true;
}

bool MemGetSize(IOLayer*, IORequest* r) {
    if (!r->file->memory) return false;
    r->offset = int64_t(r->file->memory->array->bytes.size());
    return true;
}

bool MemSetSize(IOLayer*, IORequest* r) {
    MemoryFileRecord* rec = r->file->memory;
    if (!rec || r->offset < 0 || r->offset >= kMemoryLimit) return false;
    rec->array->bytes.resize(size_t(r->offset));
    return true;
}

// Set-position, reopen and discard are left null, so Push takes them from the bottom record and
// they fail.
IOLayer Make() {
    IOLayer l;
    l.kind = kIOKindMemory;
    l.entries[IOSlot(kIOOpen)] = MemOpen;
    l.entries[IOSlot(kIOClose)] = MemClose;
    l.entries[IOSlot(kIORead)] = MemRead;
    l.entries[IOSlot(kIOWrite)] = MemWrite;
    l.entries[IOSlot(kIOFlush)] = MemFlush;
    l.entries[IOSlot(kIOGetSize)] = MemGetSize;
    l.entries[IOSlot(kIOSetSize)] = MemSetSize;
    return l;
}

}  // namespace

const IOLayer& MemoryLayerTemplate() {
    static const IOLayer l = Make();
    return l;
}

}  // namespace System_Pakvane
