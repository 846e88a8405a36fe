#pragma once

#include <atomic>
#include <cstdint>

class GLStoragePool;

// The CPU copy of a buffer object's contents. The recording thread writes it and widens the
// pending range; the worker takes the range and sends those bytes. Every queued upload holds a
// reference, so a block the buffer has let go of stays alive until the last upload ran.
struct GLStorageBlock {
    static constexpr uint64_t kEmptyRange = 0xFFFFFFFFull;  // first 0xFFFFFFFF, end 0

    std::atomic<GLStorageBlock*> link{nullptr};  // next free block, only while pooled
    uint8_t* memory = nullptr;
    GLStoragePool* pool = nullptr;
    std::atomic<int32_t> references{1};
    // first in the low word, end in the high word: always read and replaced together.
    std::atomic<uint64_t> pending{kEmptyRange};

    void AddReference() { references.fetch_add(1); }
    // Drops one reference; the last one returns the block to its pool.
    void Release();
    // Returns a block whose count reached 0 to its pool; the pool's last block frees the pool.
    static void Recycle(GLStorageBlock* block);
};

inline uint32_t GLRangeFirst(uint64_t range) {
    return static_cast<uint32_t>(range);
}
inline uint32_t GLRangeEnd(uint64_t range) {
    return static_cast<uint32_t>(range >> 32);
}
inline uint64_t GLRange(uint32_t first, uint32_t end) {
    return static_cast<uint64_t>(end) << 32 | first;
}
// Widens the block's pending range so that it covers [first, end), whatever the worker does to it
// meanwhile.
void GLWidenPendingRange(GLStorageBlock* block, uint32_t first, uint32_t end);

// Blocks of one size. Its free stack is a {top, tag} pair swapped as one 16-byte unit, so a block
// popped and pushed again between a read and its swap makes the swap fail.
class GLStoragePool {
public:
    // A new pool and its first block.
    static GLStorageBlock* First(uint32_t blockSize);
    // A block of old's pool: the most recently recycled one, or a new one. Drops old's reference.
    static GLStorageBlock* Take(GLStorageBlock* old);

    uint32_t BlockSize() const { return blockSize_; }
    int32_t References() const { return references_.load(); }
    // How many pools are alive, for the tests of their end.
    static int32_t LivePools();

private:
    explicit GLStoragePool(uint32_t blockSize) : blockSize_(blockSize) {}
    ~GLStoragePool() = default;
    GLStorageBlock* NewBlock();
    GLStorageBlock* Pop();
    void Push(GLStorageBlock* block);
    friend struct GLStorageBlock;

    struct alignas(16) Top {
        GLStorageBlock* block;
        uint64_t tag;
    };
    Top top_{nullptr, 0};
    uint32_t blockSize_;
    std::atomic<int32_t> references_{0};
};

// The buffer each binding slot's target was last bound to by the worker's tracked bind.
constexpr int kGLBufferTargetSlots = 7;
int GLBufferTargetSlot(uint32_t target);
std::atomic<uint32_t>& GLBoundBuffer(int slot);
