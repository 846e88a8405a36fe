#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "GameStub/GLWorker/GLWorker.h"

// What every GL object of the layer shares: a count of references held on the recording thread,
// and a link through which its kind's pool keeps it while nobody holds it. Objects are not freed
// when the count falls to zero: `Recycle` unbinds them and parks them for the next create.
class GLObject {
public:
    GLObject() = default;
    virtual ~GLObject() = default;
    GLObject(GLObject const&) = delete;
    GLObject& operator=(GLObject const&) = delete;

    // Called when the count falls to zero; each kind gives back what it holds and pools itself.
    virtual void Recycle() = 0;
    virtual void OnAddRef() {}
    virtual void OnRelease() {}

    GLObject* poolLink = nullptr;
    // Only the recording thread changes it, so it is a plain integer.
    int32_t references = 1;
};

// Objects that can be parked and handed out again by their description (textures).
class GLReclyclableObject : public GLObject {};

// `OnAddRef`, then one more reference.
void AddRef(GLObject* object);
// One reference less; `Recycle` at zero; `OnRelease` in every case.
void Release(GLObject* object);

// Retains `next`, releases `held` (either may be null) and leaves `next` in `held`.
template <class T>
void GLAssign(T*& held, T* next) {
    if (held == next) return;
    if (next) AddRef(next);
    T* const old = held;
    held = next;
    if (old) Release(old);
}

// Free objects of one kind, last in first out. Head and count are one 16-byte unit swapped
// together, so a head that left and came back with a different count fails the swap.
class GLObjectPool {
public:
    // The most recently pooled object, its link cleared, or null.
    GLObject* Take();
    void Put(GLObject* object);
    uint64_t Count() const;

private:
    struct alignas(16) Top {
        GLObject* head;
        uint64_t count;
    };
    Top top_{nullptr, 0};
};

// OpenGL names of one kind, handed out without asking the worker. Released names are stacked
// and given out again first; only an overflow deletes names, half the stack at a time, in
// batches of at most 512 per command.
class GLNameRecycler {
public:
    // `deleteCommand` takes (count, names); with `onePerName` it takes one handle per command.
    GLNameRecycler(uint32_t capacity, char const* deleteCommand, bool onePerName, GLObjectPool* pool);
    ~GLNameRecycler();
    GLNameRecycler(GLNameRecycler const&) = delete;
    GLNameRecycler& operator=(GLNameRecycler const&) = delete;

    uint32_t AcquireName();
    // Queues a non-zero name for deletion; 0 is ignored.
    void ReleaseName(uint32_t name);

    uint32_t Stacked() const { return top_.load(); }
    uint32_t Capacity() const { return capacity_; }
    GLObjectPool* Pool() const { return pool_; }

private:
    uint32_t* names_;
    std::atomic<uint32_t> top_{0};
    std::atomic<uint32_t> fresh_{0};
    GLObjectPool* pool_;
    uint32_t capacity_;
    char const* deleteCommand_;
    bool onePerName_;
};

// The process-wide pools and recyclers, one per kind, made on first use and never destroyed.
GLObjectPool& GLFencePool();
GLObjectPool& GLFramebufferPool();
GLObjectPool& GLProgramPool();
GLObjectPool& GLVertexArrayPool();
GLObjectPool& GLTexturePool();  // textures and renderbuffers
GLNameRecycler& GLTextureNames();
GLNameRecycler& GLRenderbufferNames();
GLNameRecycler& GLFramebufferNames();
GLNameRecycler& GLVertexArrayNames();
GLNameRecycler& GLProgramNames();
GLNameRecycler& GLFenceNames();

// The worker the layer's objects and devices record into: the process-wide one unless a test
// points the layer at its own.
GLWorker& GLLayerWorker();
void GLLayerUseWorker(GLWorker& worker);
// Reserves a record of the named command with an argument block of `size` bytes, writes the
// command's index and zero-fills the block; gives the block. An unknown name ends the process:
// it is a fault of the layer, not of its input.
uint8_t* GLLayerRecord(char const* name, uint32_t size);
uint32_t GLLayerCommandIndex(char const* name);
GLBaseCommand& GLLayerCommand(char const* name);
