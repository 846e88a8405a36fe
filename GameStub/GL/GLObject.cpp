/*
 * Keeps the layer's GL objects and names in circulation and writes its command records. An object
 * whose last reference goes is recycled, and lock-free pools hold objects for reuse. Name
 * recyclers hand out released names again and, when full, delete half of them through records.
 * Those records pass through GLLayerRecord, which finds a command's index in the current worker's
 * registry and reserves space there. Changing the worker therefore also empties the index caches.
 */
#include "GameStub/GL/GLObject.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "GameStub/GLCommands/GLKinds.h"

void AddRef(GLObject* object) {
    object->OnAddRef();
    ++object->references;
}

// OnRelease is called even after Recycle, so Recycle must leave the object's memory alive, as
// putting it in a pool does.
void Release(GLObject* object) {
    if (--object->references == 0) object->Recycle();
    object->OnRelease();
}

namespace {

using Pair = unsigned __int128;

// The head pointer takes the low 64 bits and the count the high 64, so one 16-byte swap changes
// both together.
Pair Pack(GLObject* head, uint64_t count) {
    return static_cast<Pair>(count) << 64 | reinterpret_cast<uintptr_t>(head);
}
GLObject* HeadOf(Pair p) {
    return reinterpret_cast<GLObject*>(static_cast<uintptr_t>(p));
}
uint64_t CountOf(Pair p) {
    return static_cast<uint64_t>(p >> 64);
}

}  // namespace

// Pops the newest object, or returns null when the pool is empty.
GLObject* GLObjectPool::Take() {
    auto* const top = reinterpret_cast<Pair*>(&top_);
    // A swap of a value for itself reads the pair as one unit.
    Pair seen = __sync_val_compare_and_swap(top, Pair{0}, Pair{0});
    for (;;) {
        GLObject* const head = HeadOf(seen);
        if (!head) return nullptr;
        // The swap succeeds only if head and count both still equal what was seen; otherwise the
        // loop starts again from the pair it got back.
        Pair const was = __sync_val_compare_and_swap(top, seen, Pack(head->poolLink, CountOf(seen) - 1));
        if (was == seen) {
            head->poolLink = nullptr;
            return head;
        }
        seen = was;
    }
}

// The object must not be in a pool already, since it has a single link. The link is set again on
// each try because the head may have moved.
void GLObjectPool::Put(GLObject* object) {
    auto* const top = reinterpret_cast<Pair*>(&top_);
    Pair seen = __sync_val_compare_and_swap(top, Pair{0}, Pair{0});
    for (;;) {
        object->poolLink = HeadOf(seen);
        Pair const was = __sync_val_compare_and_swap(top, seen, Pack(object, CountOf(seen) + 1));
        if (was == seen) return;
        seen = was;
    }
}

uint64_t GLObjectPool::Count() const {
    // The swap needs a writable address even though it leaves the value as it was, hence the
    // const_cast.
    auto* const top = reinterpret_cast<Pair*>(const_cast<Top*>(&top_));
    return CountOf(__sync_val_compare_and_swap(top, Pair{0}, Pair{0}));
}

GLNameRecycler::GLNameRecycler(uint32_t capacity, char const* deleteCommand, bool onePerName,
                               GLObjectPool* pool)
    : names_(new uint32_t[capacity]),
      pool_(pool),
      capacity_(capacity),
      deleteCommand_(deleteCommand),
      onePerName_(onePerName) {}

GLNameRecycler::~GLNameRecycler() {
    delete[] names_;
}

// Prefers a released name and otherwise counts up. The added 1 means a counter at 0 yields name 1,
// never 0, which ReleaseName ignores.
uint32_t GLNameRecycler::AcquireName() {
    // Only the recording thread takes names, so a non-empty stack stays non-empty until the pop.
    uint32_t const stacked = top_.load();
    if (stacked) {
        // Read before the top goes down, because after that a release may overwrite the slot.
        uint32_t const name = names_[stacked - 1];
        top_.fetch_sub(1);
        return name;
    }
    return fresh_.fetch_add(1) + 1;
}

// Stacks the name for reuse. A full stack first deletes its upper half in GL: with capacity 32768,
// 16384 names go in 32 records of 512 and the lower half stays.
void GLNameRecycler::ReleaseName(uint32_t name) {
    if (!name) return;
    uint32_t top = top_.load();
    if (top >= capacity_) {
        uint32_t const keep = capacity_ / 2;
        // For a delete command that takes a single handle: one 8-byte record per name.
        if (onePerName_) {
            while (top > keep) {
                --top;
                uint8_t* block = GLLayerRecord(deleteCommand_, 8);
                GLStore<void*>(block, reinterpret_cast<void*>(static_cast<uintptr_t>(names_[top])));
            }
        } else {
            while (top > keep) {
                uint32_t const count = top - keep < 512 ? top - keep : 512;
                top -= count;
                // (count, names): the names travel in the record, so the stack is free at once.
                uint8_t* block = GLLayerRecord(deleteCommand_, 16 + 4 * count);
                GLStore<int32_t>(block, static_cast<int32_t>(count));
                // Byte length of the names that follow. Bytes 4 to 11 keep the zeros GLLayerRecord
                // put there.
                GLStore<uint32_t>(block + 12, 4 * count);
                std::memcpy(block + 16, names_ + top, 4 * count);
            }
        }
        top_.store(top);
    }
    // The slot is filled before the top rises, so a reader that sees the new top finds the name in
    // place.
    names_[top] = name;
    top_.fetch_add(1);
}

namespace {
// Leaves the object undestroyed on purpose of lifetime: no static destructor ends it, so records
// run by the worker during exit can still use it.
template <class T>
T& Forever(T* made) {
    return *made;
}
}  // namespace

GLObjectPool& GLFencePool() {
    static GLObjectPool& pool = Forever(new GLObjectPool);
    return pool;
}
GLObjectPool& GLFramebufferPool() {
    static GLObjectPool& pool = Forever(new GLObjectPool);
    return pool;
}
GLObjectPool& GLProgramPool() {
    static GLObjectPool& pool = Forever(new GLObjectPool);
    return pool;
}
GLObjectPool& GLVertexArrayPool() {
    static GLObjectPool& pool = Forever(new GLObjectPool);
    return pool;
}
GLObjectPool& GLTexturePool() {
    static GLObjectPool& pool = Forever(new GLObjectPool);
    return pool;
}
GLNameRecycler& GLTextureNames() {
    static GLNameRecycler& names =
        Forever(new GLNameRecycler(32768, "glDeleteTextures", false, &GLTexturePool()));
    return names;
}
GLNameRecycler& GLRenderbufferNames() {
    // Renderbuffer objects live in the texture pool.
    static GLNameRecycler& names =
        Forever(new GLNameRecycler(8192, "glDeleteRenderbuffersEXT", false, nullptr));
    return names;
}
GLNameRecycler& GLFramebufferNames() {
    static GLNameRecycler& names =
        Forever(new GLNameRecycler(512, "glDeleteFramebuffersEXT", false, &GLFramebufferPool()));
    return names;
}
GLNameRecycler& GLVertexArrayNames() {
    static GLNameRecycler& names =
        Forever(new GLNameRecycler(4096, "glDeleteVertexArraysAPPLE", false, &GLVertexArrayPool()));
    return names;
}
// The one recycler here that deletes name by name.
GLNameRecycler& GLProgramNames() {
    static GLNameRecycler& names =
        Forever(new GLNameRecycler(8192, "glDeleteObjectARB", true, &GLProgramPool()));
    return names;
}
GLNameRecycler& GLFenceNames() {
    static GLNameRecycler& names =
        Forever(new GLNameRecycler(16384, "glDeleteFencesAPPLE", false, &GLFencePool()));
    return names;
}

namespace {

// The worker is not owned. Neither table has a lock, so lookups must not run on two threads at
// once.
struct Layer {
    GLWorker* worker = nullptr;
    // Names are the layer's literals, so a view of them is a stable key.
    std::unordered_map<std::string_view, uint32_t> indices;
    // The last index found for a literal, by its address: every record asks, and the same
    // literal comes again at once; a slot holding another literal falls back to the map.
    struct Recent {
        char const* name = nullptr;
        uint32_t index = 0;
    };
    Recent recent[256];
};

Layer& TheLayer() {
    static Layer& layer = Forever(new Layer);
    return layer;
}

}  // namespace

GLWorker& GLLayerWorker() {
    Layer& layer = TheLayer();
    return layer.worker ? *layer.worker : GLWorker::Global();
}

void GLLayerUseWorker(GLWorker& worker) {
    Layer& layer = TheLayer();
    layer.worker = &worker;
    // Another worker may have another registry, with other indices for the same names.
    layer.indices.clear();
    // This table is asked before the map, so a stale slot would return an index from the former
    // registry.
    for (Layer::Recent& slot : layer.recent) slot = Layer::Recent();
}

// Does not return when the name is unknown: it prints the name and aborts, so callers need no
// check.
GLBaseCommand& GLLayerCommand(char const* name) {
    GLCommandRegistry& registry = GLLayerWorker().Registry();
    if (GLBaseCommand* listed = registry.ByName(name)) return *listed;
    // The worker-only commands are not in the name map: the latest of that name wins.
    for (auto it = registry.commands.rbegin(); it != registry.commands.rend(); ++it)
        if (std::strcmp((*it)->name, name) == 0) return **it;
    std::fprintf(stderr, "GL: no command %s\n", name);
    std::abort();
}

// Both caches keep the pointer, so the name must live as long as the layer.
uint32_t GLLayerCommandIndex(char const* name) {
    Layer& layer = TheLayer();
    // Drops the two low address bits and keeps the next eight: literals at 0x1000 and 0x1400 share
    // slot 0 and evict each other, which costs a map lookup but gives the right index.
    Layer::Recent& slot = layer.recent[(reinterpret_cast<uintptr_t>(name) >> 2) & 255];
    if (slot.name == name) return slot.index;
    uint32_t index;
    auto found = layer.indices.find(name);
    if (found != layer.indices.end()) {
        index = found->second;
    } else {
        index = static_cast<uint32_t>(GLLayerCommand(name).index);
        layer.indices.emplace(name, index);
    }
    slot = {name, index};
    return index;
}

// Reserves the 4-byte command index plus the arguments and returns the address of the arguments.
// They start as zeros, so a caller stores just the fields that differ; a size of 8 reserves 12
// bytes.
uint8_t* GLLayerRecord(char const* name, uint32_t size) {
    uint32_t const index = GLLayerCommandIndex(name);
    uint8_t* p = GLLayerWorker().Reserve(4 + size);
    GLStore<uint32_t>(p, index);
    std::memset(p + 4, 0, size);
    return p + 4;
}
