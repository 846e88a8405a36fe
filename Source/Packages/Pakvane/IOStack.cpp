#include "Packages/Pakvane/IOStack.h"

#include <atomic>
#include <mutex>
#include <new>

#include "System/Module/Module.h"

namespace System_Pakvane {
namespace {

bool BottomFails(IOLayer*, IORequest*) {
    return false;
}
bool BottomSpan(IOLayer*, IORequest*) {
    return true;
}

IOLayer MakeBottom() {
    IOLayer l;
    for (auto& e : l.entries) e = BottomFails;
    l.entries[IOSlot(kIOGetPhysicalAddressSpan)] = BottomSpan;
    return l;
}

// Base-offset layer: the archive start (or another base) is added to every
// positioned request, so the layers above see offsets relative to it.
bool BaseOffsetShift(IOLayer* record, IORequest* request) {
    request->offset += request->file->baseOffset;
    return IOPassDown(record, request);
}

bool BaseOffsetGetSize(IOLayer* record, IORequest* request) {
    if (!IOPassDown(record, request)) return false;
    request->offset -= request->file->baseOffset;
    return true;
}

IOLayer MakeBaseOffset() {
    IOLayer l;
    l.kind = kIOKindNoBaseOffset;
    l.entries[IOSlot(kIORead)] = BaseOffsetShift;
    l.entries[IOSlot(kIOWrite)] = BaseOffsetShift;
    l.entries[IOSlot(kIOSetSize)] = BaseOffsetShift;
    l.entries[IOSlot(kIOGetSize)] = BaseOffsetGetSize;
    return l;
}

// Serialising layer: one mutex per file object around every operation.
bool SerialOpen(IOLayer* record, IORequest* request) {
    if (!IOPassDown(record, request)) return false;
    request->file->mutex = new (std::nothrow) std::recursive_mutex;
    return request->file->mutex != nullptr;
}

bool SerialClose(IOLayer* record, IORequest* request) {
    bool ok = IOPassDown(record, request);
    delete request->file->mutex;
    request->file->mutex = nullptr;
    return ok;
}

bool SerialOther(IOLayer* record, IORequest* request) {
    std::recursive_mutex* m = request->file->mutex;
    if (!m) return IOPassDown(record, request);
    std::lock_guard<std::recursive_mutex> lock(*m);
    return IOPassDown(record, request);
}

IOLayer MakeSerialising() {
    IOLayer l;
    l.kind = kIOKindSerialised;
    for (auto& e : l.entries) e = SerialOther;
    l.entries[IOSlot(kIOOpen)] = SerialOpen;
    l.entries[IOSlot(kIOClose)] = SerialClose;
    return l;
}

IOLayer MakeTransparent(int32_t kind) {
    IOLayer l;
    l.kind = kind;
    return l;
}

// A push works on the head in place: the old head moves into a new record
// below, the template becomes the head.
bool Push(IOLayer* head, const IOLayer& layer) {
    auto moved = new (std::nothrow) IOLayer(*head);
    if (!moved) return false;
    int32_t below = moved->kind;
    *head = layer;
    head->lower = moved;
    head->kind |= below;
    // Compose: for each operation, the implementations of all layers sit in
    // the records from the head down in top-to-bottom order, so a layer that
    // does not define an operation costs nothing for it and passing down
    // from a record reaches the next implementation.
    for (int op = 0; op < kIOOperationCount; ++op) {
        if (head->entries[op]) continue;
        for (IOLayer* r = head; r; r = r->lower) r->entries[op] = r->lower ? r->lower->entries[op] : nullptr;
    }
    return true;
}

void FreeStack(IOLayer* head) {
    while (head) {
        IOLayer* lower = head->lower;
        delete head;
        head = lower;
    }
}

IOLayer* BuildStack(int32_t kind) {
    auto head = new (std::nothrow) IOLayer(MakeBottom());
    if (!head) return nullptr;
    bool ok = true;
    if (kind & kIOKindArchiveFile)
        ok = Push(head, ArchiveFileLayerTemplate());
    else if (kind & kIOKindMemory)
        ok = Push(head, MemoryLayerTemplate());
    else if (kind & kIOKindDisk)
        ok = Push(head, DiskFileLayerTemplate());
    if (ok && !(kind & kIOKindNoBaseOffset)) ok = Push(head, MakeBaseOffset());
    if (ok && (kind & kIOKindDelta)) ok = Push(head, DeltaLayerTemplate());
    if (ok && (kind & kIOKindChecksum)) ok = Push(head, ChecksumLayerTemplate());
    if (ok && (kind & kIOKindEmpty)) ok = Push(head, MakeTransparent(0));
    if (ok && (kind & kIOKindWriteVerify))
        ok = Push(head, WriteVerifyLayerTemplate()) && Push(head, AlignedCacheLayerTemplate());
    if (ok && (kind & kIOKindPatchFile)) ok = Push(head, PatchFileLayerTemplate());
    if (ok && (kind & kIOKindChunkMD5)) ok = Push(head, ChunkMD5LayerTemplate());
    if (ok && (kind & kIOKindSerialised)) ok = Push(head, MakeSerialising());
    if (!ok) {
        FreeStack(head);
        return nullptr;
    }
    return head;
}

struct StackNode {
    int32_t kind;
    IOLayer* head;
    std::atomic<StackNode*> next{nullptr};
};

// The pool of stacks. It holds a use of the memory module until the pool is
// freed, so memory outlives it without the manager naming memory as a module
// it uses.
struct Registry {
    Registry() { Vexmoor::Using::AddModuleUse("Vexmoor::Memory"); }
    std::mutex mutex;
    std::atomic<StackNode*> first{nullptr};
    bool holdsMemory = true;
};

Registry& GetRegistry() {
    static Registry registry;
    // Declared on first use; the use is released at exit, and the module's
    // shutdown frees every stack.
    static Vexmoor::Using::GlobalUse module("System_Pakvane::IOStackManager", &IOStackManager::Shutdown);
    return registry;
}

}  // namespace

bool IOPassDown(IOLayer* record, IORequest* request) {
    IOLayer* lower = record ? record->lower : nullptr;
    if (!lower) return false;
    IOEntry e = lower->entries[IOSlot(request->operation)];
    return e ? e(lower, request) : false;
}

bool IOSend(IORequest* request) {
    if (!request->file || !request->file->stack) {
        if (request->operation == kIOGetSize) request->offset = -1;
        return false;
    }
    if (request->operation < kIOOpen || request->operation > kIOGetPhysicalAddressSpan ||
        request->operation % 4)
        return false;
    IOLayer* head = request->file->stack;
    IOEntry e = head->entries[IOSlot(request->operation)];
    return e ? e(head, request) : false;
}

bool IOReadBelow(IOLayer* record, Vexmoor::Pakvane::FileObject* file, void* buffer, int64_t offset,
                 uint32_t count, uint32_t* done) {
    IORequest r;
    r.operation = kIORead;
    r.file = file;
    r.buffer = buffer;
    r.offset = offset;
    r.count = count;
    bool ok = IOPassDown(record, &r);
    if (ok && done) *done = r.count;
    return ok;
}

bool IOWriteBelow(IOLayer* record, Vexmoor::Pakvane::FileObject* file, const void* buffer, int64_t offset,
                  uint32_t count, uint32_t* done) {
    IORequest r;
    r.operation = kIOWrite;
    r.file = file;
    r.buffer = const_cast<void*>(buffer);
    r.offset = offset;
    r.count = count;
    bool ok = IOPassDown(record, &r);
    if (ok && done) *done = r.count;
    return ok;
}

namespace IOStackManager {

IOLayer* GetStack(int32_t kind) {
    Registry& reg = GetRegistry();
    StackNode* last = nullptr;
    for (StackNode* n = reg.first.load(std::memory_order_acquire); n;
         n = n->next.load(std::memory_order_acquire)) {
        if (n->kind == kind) return n->head;
        last = n;
    }
    // Build outside the lock; a racing builder of the same kind wins and
    // this copy is discarded.
    IOLayer* head = BuildStack(kind);
    if (!head) return nullptr;
    auto node = new (std::nothrow) StackNode{kind, head};
    if (!node) {
        FreeStack(head);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(reg.mutex);
    std::atomic<StackNode*>* link = last ? &last->next : &reg.first;
    for (StackNode* n = link->load(std::memory_order_acquire); n;
         n = n->next.load(std::memory_order_acquire)) {
        if (n->kind == kind) {
            FreeStack(node->head);
            delete node;
            return n->head;
        }
        link = &n->next;
    }
    link->store(node, std::memory_order_release);
    return node->head;
}

IOLayer* GetDefaultStack() {
    return GetStack(kIOKindDisk);
}

void Shutdown() {
    Registry& reg = GetRegistry();
    bool release = false;
    {
        std::lock_guard<std::mutex> lock(reg.mutex);
        StackNode* n = reg.first.exchange(nullptr);
        while (n) {
            StackNode* next = n->next.load();
            FreeStack(n->head);
            delete n;
            n = next;
        }
        release = reg.holdsMemory;
        reg.holdsMemory = false;
    }
    // Outside the lock: the release may shut the memory module down.
    if (release) Vexmoor::Using::ReleaseModule("Vexmoor::Memory");
}

}  // namespace IOStackManager
}  // namespace System_Pakvane
