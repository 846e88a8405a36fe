#include "System/File/FileStack.h"

#include <mutex>
#include <vector>

#include "System/File/FilePosix.h"
#include "System/File/FileStackRoot.h"
#include "System/Lock/ThreadLocalStorage.h"

namespace Vexmoor::File {

namespace Detail {
constinit __attribute__((tls_model("initial-exec"))) thread_local ThreadStackCache t_stackCache{nullptr, 0, 0,
                                                                                                false};
std::atomic<std::uint64_t> g_stackGeneration{1};
}  // namespace Detail

namespace {

// The root cell is replaced only under this lock, and a reference on its top
// is taken under it too, so that no reader can add a reference to a layer
// that another thread is freeing. Walks below the top need no lock: a linked
// layer's next link never changes while the layer lives.
std::mutex g_rootLock;
LayerCell g_root;
std::atomic<const OperationTable*> g_streamingTable{nullptr};

// The thread caches and the generation (FileStackRoot.h); the generation
// changes only under g_rootLock. A thread drops its old reference the next
// time it dispatches after a change, or when it ends; until then a popped
// layer stays allocated (it is no longer reached by new requests).
using Detail::g_stackGeneration;
using Detail::t_stackCache;
using Detail::ThreadStackCache;
ThreadLocalStorage::Slot g_cacheSlot;

void ReleaseThreadCache(void* value) {
    auto* cache = static_cast<ThreadStackCache*>(value);
    StackLayer* layer = cache->layer;
    cache->layer = nullptr;
    cache->generation = 0;
    if (layer) ReleaseLayer(layer);
}

void* CacheOfThisThread(void*) {
    return &t_stackCache;
}

void AddRef(StackLayer* layer) {
    if (layer) layer->refCount.fetch_add(1, std::memory_order_relaxed);
}

// A POSIX layer above a terminal layer, held by the returned layer's one reference.
StackLayer* BuildRealChain() {
    StackLayer* terminal = CreateLayer(&FileStack_Terminal);
    StackLayer* posix = CreateLayer(&FileStack_Posix);
    AssignLayerRef(&posix->next, terminal);
    posix->refCount.store(1, std::memory_order_relaxed);
    return posix;
}

// Called with g_rootLock held: creates the root's start-up layer on first use
// and replaces it by the real chain. The one-time replacement happens here,
// under the lock, so that two first requests never build two chains and no
// layer pushed on the root can end up above a start-up layer. Returns a layer
// to release once the lock is dropped (or null).
StackLayer* EnsureRootLocked() {
    if (!g_root.layer) {
        g_root.layer = CreateLayer(&FileStack_Initial);
        g_root.layer->refCount.store(1, std::memory_order_relaxed);
    }
    if (g_root.layer->sourceTable != &FileStack_Initial) return nullptr;
    StackLayer* old = g_root.layer;
    g_root.layer = BuildRealChain();
    g_stackGeneration.fetch_add(1, std::memory_order_release);
    return old;
}

// Takes a fresh reference on the root's top into the thread's cache.
void RefreshThreadCache() {
    if (!t_stackCache.registered) {
        // The slot's destructor drops the thread's reference when it ends.
        t_stackCache.registered = ThreadLocalStorage::GetValue(&g_cacheSlot, &CacheOfThisThread, nullptr,
                                                               &ReleaseThreadCache) != nullptr;
    }
    StackLayer* stale;
    StackLayer* top;
    std::uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(g_rootLock);
        stale = EnsureRootLocked();
        top = g_root.layer;
        AddRef(top);
        generation = g_stackGeneration.load(std::memory_order_relaxed);
    }
    if (stale) ReleaseLayer(stale);
    StackLayer* old = t_stackCache.layer;
    t_stackCache.layer = top;
    t_stackCache.generation = generation;
    if (old) ReleaseLayer(old);
}

// Takes a reference on the cell's top; the root cell is read under its lock.
StackLayer* AcquireTop(const LayerCell* cell) {
    if (cell != &g_root) {
        AddRef(cell->layer);
        return cell->layer;
    }
    StackLayer* stale;
    StackLayer* top;
    {
        std::lock_guard<std::mutex> lock(g_rootLock);
        stale = EnsureRootLocked();
        top = g_root.layer;
        AddRef(top);
    }
    if (stale) ReleaseLayer(stale);
    return top;
}

bool InitialOperation(LayerCell* cursor, FileRequest* request) {
    // Reached only when a start-up layer is used outside the root (the root
    // replaces its own start-up layer before any request reaches it).
    StackLayer* self = cursor->layer;
    StackLayer* chain = BuildRealChain();
    StackLayer* stale = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_rootLock);
        if (g_root.layer == self) {
            stale = g_root.layer;
            g_root.layer = chain;
            AddRef(chain);
            g_stackGeneration.fetch_add(1, std::memory_order_release);
        }
    }
    if (stale) ReleaseLayer(stale);
    LayerCell local{chain};
    bool result = Dispatch(&local, request);
    ReleaseLayerRef(&local);
    return result;
}

bool TerminalFalse(LayerCell*, FileRequest*) {
    return false;
}
bool TerminalShutdown(LayerCell*, FileRequest*) {
    return true;
}

constexpr OperationTable MakeInitialTable() {
    OperationTable table{};
    for (auto& entry : table.entries) entry = &InitialOperation;
    return table;
}

constexpr OperationTable MakeTerminalTable() {
    OperationTable table{};
    for (auto& entry : table.entries) entry = &TerminalFalse;
    table.entries[SlotShutdown] = &TerminalShutdown;
    return table;
}

}  // namespace

const OperationTable FileStack_Initial = MakeInitialTable();
const OperationTable FileStack_Terminal = MakeTerminalTable();

namespace {

using Detail::PassesDown;
using Detail::Walk;

// The reference on the top keeps the whole chain below it alive.
bool WalkWithOwnReference(LayerCell* stack, std::uint32_t slot, FileRequest* request) {
    StackLayer* top = AcquireTop(stack);
    const bool result = Walk(top, slot, request);
    if (top) ReleaseLayer(top);
    return result;
}

}  // namespace

bool Detail::DispatchOnRootSlow(FileRequest* request) {
    const std::uint32_t slot = request->operation >> 2;
    if (slot >= SlotCount) return false;
    if (t_stackCache.depth != 0) return WalkWithOwnReference(&g_root, slot, request);
    // A thread cache without a layer has generation 0, which the root never has.
    if (t_stackCache.generation != g_stackGeneration.load(std::memory_order_acquire)) RefreshThreadCache();
    ++t_stackCache.depth;
    const bool result = Walk(t_stackCache.layer, slot, request);
    --t_stackCache.depth;
    return result;
}

bool Dispatch(LayerCell* stack, FileRequest* request) {
    if (stack == &g_root) return Detail::DispatchOnRootInline(request);
    const std::uint32_t slot = request->operation >> 2;
    if (slot >= SlotCount || !stack) return false;
    return WalkWithOwnReference(stack, slot, request);
}

bool DispatchOnRoot(FileRequest* request) {
    return Detail::DispatchOnRootInline(request);
}

bool DispatchBelow(LayerCell* cursor, FileRequest* request) {
    if (!cursor || !cursor->layer) return false;
    const std::uint32_t slot = request->operation >> 2;
    if (slot >= SlotCount) return false;
    // The cursor's layer lives while its operation runs, it holds a reference
    // on its next layer, and that link never changes while it lives: the walk
    // below needs no reference of its own (two atomic count changes a request).
    // Each layer's cursor is the link that holds it (a layer read as a cell
    // holds the layer below it), so the call is a tail call and a request
    // passed down adds no frame above the system call.
    for (LayerCell* link = &cursor->layer->next; StackLayer* layer = link->layer; link = &layer->next) {
        Operation op = layer->operations[slot];
        if (op && !PassesDown(layer, slot, request)) return op(link, request);
    }
    return false;
}

LayerCell* GetStackRoot() {
    // The cell itself never moves; every call that reads or changes it
    // creates its start-up content under the lock when it is missing.
    return &g_root;
}

LayerCell* GetStack(LayerCell* out) {
    StackLayer* top = AcquireTop(&g_root);
    ReleaseLayerRef(out);
    out->layer = top;
    return out;
}

LayerCell* GetStackBelowStreaming(LayerCell* out) {
    LayerCell top;
    GetStack(&top);
    LayerCell found;
    if (const OperationTable* streaming = GetStreamingTable()) FindLayer(&top, streaming, &found);
    if (found.layer) {
        AssignLayerRef(out, found.layer->next.layer);
        ReleaseLayerRef(&found);
        ReleaseLayerRef(&top);
    } else {
        ReleaseLayerRef(out);
        out->layer = top.layer;  // hand over the reference
    }
    return out;
}

StackLayer* CreateLayer(const OperationTable* table) {
    auto* layer = new StackLayer;
    layer->next.layer = nullptr;
    for (std::uint32_t i = 0; i < SlotCount; ++i) layer->operations[i] = table ? table->entries[i] : nullptr;
    layer->sourceTable = table;
    layer->refCount.store(0, std::memory_order_relaxed);
    layer->passUnclaimed = table ? table->passUnclaimed : 0;
    return layer;
}

void AssignLayerRef(LayerCell* cell, StackLayer* layer) {
    if (cell->layer == layer) return;
    AddRef(layer);
    StackLayer* old = cell->layer;
    cell->layer = layer;
    if (old) ReleaseLayer(old);
}

std::int32_t ReleaseLayer(StackLayer* layer) {
    const std::int32_t count = layer->refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count != 0) return count;
    // Free the chain iteratively: each freed layer drops its next reference.
    while (layer) {
        StackLayer* next = layer->next.layer;
        delete layer;
        if (!next || next->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1) break;
        layer = next;
    }
    return 0;
}

void ReleaseLayerRef(LayerCell* cell) {
    if (StackLayer* layer = cell->layer) {
        cell->layer = nullptr;
        ReleaseLayer(layer);
    }
}

LayerCell* CopyLayerChain(const LayerCell* source, LayerCell* out) {
    StackLayer* top = AcquireTop(source);
    std::vector<const OperationTable*> tables;
    for (StackLayer* layer = top; layer; layer = layer->next.layer) tables.push_back(layer->sourceTable);
    if (top) ReleaseLayer(top);

    StackLayer* below = nullptr;
    for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
        StackLayer* layer = CreateLayer(*it);
        layer->next.layer = below;  // takes over the reference made for `below`
        layer->refCount.store(1, std::memory_order_relaxed);
        below = layer;
    }
    ReleaseLayerRef(out);
    out->layer = below;
    return out;
}

bool RemoveTopLayer(const OperationTable* table) {
    StackLayer* old = nullptr;
    StackLayer* stale;
    {
        std::lock_guard<std::mutex> lock(g_rootLock);
        stale = EnsureRootLocked();
        StackLayer* top = g_root.layer;
        if (top && top->sourceTable == table) {
            old = top;
            g_root.layer = top->next.layer;
            AddRef(g_root.layer);
            g_stackGeneration.fetch_add(1, std::memory_order_release);
        }
    }
    if (stale) ReleaseLayer(stale);
    if (!old) return false;
    ReleaseLayer(old);
    return true;
}

void PushLayer(LayerCell* cell, const OperationTable* table) {
    StackLayer* layer = CreateLayer(table);
    layer->refCount.store(1, std::memory_order_relaxed);  // the cell's reference
    if (cell != &g_root) {
        layer->next.layer = cell->layer;  // takes over the cell's reference
        cell->layer = layer;
        return;
    }
    StackLayer* stale;
    {
        std::lock_guard<std::mutex> lock(g_rootLock);
        stale = EnsureRootLocked();
        layer->next.layer = g_root.layer;
        g_root.layer = layer;
        g_stackGeneration.fetch_add(1, std::memory_order_release);
    }
    if (stale) ReleaseLayer(stale);
}

void PushStackLayer(const OperationTable* table) {
    PushLayer(&g_root, table);
}

LayerCell* FindLayer(const LayerCell* cell, const OperationTable* table, LayerCell* out) {
    StackLayer* top = AcquireTop(cell);
    StackLayer* found = nullptr;
    for (StackLayer* layer = top; layer; layer = layer->next.layer) {
        if (layer->sourceTable == table) {
            found = layer;
            break;
        }
    }
    AssignLayerRef(out, found);
    if (top) ReleaseLayer(top);
    return out;
}

void SetStreamingTable(const OperationTable* table) {
    g_streamingTable.store(table, std::memory_order_release);
}

const OperationTable* GetStreamingTable() {
    return g_streamingTable.load(std::memory_order_acquire);
}

void ShutdownStack() {
    StackLayer* top;
    {
        std::lock_guard<std::mutex> lock(g_rootLock);
        top = g_root.layer;
        AddRef(top);
    }
    if (!top) return;
    LayerCell cell{top};
    if (top->sourceTable == &FileStack_Initial) {  // nothing was ever installed
        ReleaseLayerRef(&cell);
        return;
    }
    FileRequest request(SlotShutdown);
    Dispatch(&cell, &request);
    ReleaseLayerRef(&cell);
}

void DestroyStackRoot() {
    StackLayer* old;
    {
        std::lock_guard<std::mutex> lock(g_rootLock);
        old = g_root.layer;
        g_root.layer = nullptr;
        g_stackGeneration.fetch_add(1, std::memory_order_release);
    }
    if (old) ReleaseLayer(old);
    if (t_stackCache.depth == 0) ReleaseThreadCache(&t_stackCache);
}

}  // namespace Vexmoor::File
