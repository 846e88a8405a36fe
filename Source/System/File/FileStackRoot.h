// The dispatcher's walk on the process-wide stack, inline, for the public
// calls that every file read and write takes (File.cpp); FileStack.cpp owns
// the state. Each thread keeps one reference on the root's top as it last saw
// it, so that a request on the root costs one load of the generation instead
// of a lock and two atomic count changes.
#pragma once

#include <atomic>
#include <cstdint>

#include "System/File/FileStack.h"
#include "System/File/FileTypes.h"

namespace Vexmoor::File::Detail {

struct ThreadStackCache {
    StackLayer* layer;
    std::uint64_t generation;  // 0 while the thread holds no layer
    std::uint32_t depth;       // dispatches on the root running on this thread
    bool registered;
};

// Initial-exec and constant-initialised: read on every request, it must cost
// neither a TLS lookup call nor an initialisation check.
extern constinit __attribute__((tls_model("initial-exec"))) thread_local ThreadStackCache t_stackCache;

// Changes each time the root's top is replaced; it starts at 1 and only grows.
extern std::atomic<std::uint64_t> g_stackGeneration;

// The root request when the thread's cache is stale or the request is nested.
bool DispatchOnRootSlow(FileRequest* request);

// True when the walk goes past the layer's set entry: the layer passes this
// slot down unchanged for handles it did not claim, and this handle is one.
inline bool PassesDown(const StackLayer* layer, std::uint32_t slot, const FileRequest* request) {
    return (layer->passUnclaimed >> slot & 1u) && !IsClaimedHandle(request->handle);
}

// The first layer from `top` that takes the request runs it.
inline bool Walk(StackLayer* top, std::uint32_t slot, FileRequest* request) {
    for (StackLayer* layer = top; layer; layer = layer->next.layer) {
        Operation op = layer->operations[slot];
        if (op && !PassesDown(layer, slot, request)) {
            LayerCell cursor{layer};
            return op(&cursor, request);
        }
    }
    return false;
}

// DispatchOnRoot. The outermost request of a thread runs on the thread's
// cached reference; a nested one (from inside an operation) takes its own,
// since it may refresh the cache under the outer walk.
inline bool DispatchOnRootInline(FileRequest* request) {
    const std::uint32_t slot = request->operation >> 2;
    ThreadStackCache& cache = t_stackCache;
    if (slot >= SlotCount || cache.depth != 0 ||
        cache.generation != g_stackGeneration.load(std::memory_order_acquire))
        return DispatchOnRootSlow(request);
    ++cache.depth;
    const bool result = Walk(cache.layer, slot, request);
    --cache.depth;
    return result;
}

}  // namespace Vexmoor::File::Detail
