/*
 * Recycles fixed-size blocks through a lock-free stack and counts references at two levels: a
 * block counts its users, and a pool counts its blocks outside the stack. Release hands a block
 * without users to Recycle, which pushes it for a later Take; when the last outside block comes
 * back, the pool and its blocks are freed. Pending upload ranges and the buffer bound per target
 * slot are kept here too, also as atomics.
 */
#include "GameStub/GLWorker/GLStorage.h"

#include <cstring>

namespace {

std::atomic<int32_t> gLivePools{0};
std::atomic<uint32_t> gBoundBuffers[kGLBufferTargetSlots];

using Pair = unsigned __int128;

Pair Pack(GLStorageBlock* block, uint64_t tag) {
    return static_cast<Pair>(tag) << 64 | reinterpret_cast<uintptr_t>(block);
}
GLStorageBlock* BlockOf(Pair p) {
    return reinterpret_cast<GLStorageBlock*>(static_cast<uintptr_t>(p));
}
uint64_t TagOf(Pair p) {
    return static_cast<uint64_t>(p >> 64);
}

}  // namespace

void GLStorageBlock::Release() {
    if (references.fetch_sub(1) == 1) Recycle(this);
}

void GLStorageBlock::Recycle(GLStorageBlock* block) {
    GLStoragePool* const pool = block->pool;
    // The range is emptied before the push because another thread may own the block right after
    // it. The pool's count drops only after the push, so the thread that brings it to 0 finds
    // every block in the stack.
    block->pending.store(kEmptyRange);
    pool->Push(block);
    if (pool->references_.fetch_sub(1) != 1) return;
    // No block refers to the pool any more: whoever dropped the last reference frees it all.
    while (GLStorageBlock* b = pool->Pop()) {
        b->link = nullptr;
        delete[] b->memory;
        delete b;
    }
    delete pool;
    gLivePools.fetch_sub(1);
}

void GLWidenPendingRange(GLStorageBlock* block, uint32_t first, uint32_t end) {
    uint64_t seen = block->pending.load();
    for (;;) {
        // A failed swap reloads seen, so the union is worked out afresh. Pending [16, 32) widened
        // by [8, 20) becomes [8, 32); the empty range, first 0xFFFFFFFF and end 0, gives way to
        // the new bounds.
        uint32_t const f = GLRangeFirst(seen) < first ? GLRangeFirst(seen) : first;
        uint32_t const e = GLRangeEnd(seen) > end ? GLRangeEnd(seen) : end;
        if (block->pending.compare_exchange_weak(seen, GLRange(f, e))) return;
    }
}

GLStorageBlock* GLStoragePool::First(uint32_t blockSize) {
    auto* pool = new GLStoragePool(blockSize);
    gLivePools.fetch_add(1);
    return pool->NewBlock();
}

GLStorageBlock* GLStoragePool::NewBlock() {
    references_.fetch_add(1);
    auto* block = new GLStorageBlock;
    block->memory = new uint8_t[blockSize_];
    block->pool = this;
    return block;
}

GLStorageBlock* GLStoragePool::Take(GLStorageBlock* old) {
    GLStoragePool* const pool = old->pool;
    // The new block takes its pool reference before old drops one, so the pool outlives both.
    GLStorageBlock* block = pool->Pop();
    if (block) {
        pool->references_.fetch_add(1);
        block->link = nullptr;
        block->references.store(1);
    } else {
        block = pool->NewBlock();
    }
    old->Release();
    return block;
}

GLStorageBlock* GLStoragePool::Pop() {
    auto* const top = reinterpret_cast<Pair*>(&top_);
    // A swap of a value for itself reads the pair as one unit.
    Pair seen = __sync_val_compare_and_swap(top, Pair{0}, Pair{0});
    for (;;) {
        GLStorageBlock* const block = BlockOf(seen);
        if (!block) return nullptr;
        // Every pop and push raises the tag. Say a is on top with tag 7 and b below: if others pop
        // a, pop b and push a, the tag is 10, so the swap that would install the stale link b
        // fails and the loop retries.
        Pair const next = Pack(block->link, TagOf(seen) + 1);
        Pair const was = __sync_val_compare_and_swap(top, seen, next);
        if (was == seen) return block;
        seen = was;
    }
}

void GLStoragePool::Push(GLStorageBlock* block) {
    auto* const top = reinterpret_cast<Pair*>(&top_);
    Pair seen = __sync_val_compare_and_swap(top, Pair{0}, Pair{0});
    for (;;) {
        block->link = BlockOf(seen);
        Pair const was = __sync_val_compare_and_swap(top, seen, Pack(block, TagOf(seen) + 1));
        if (was == seen) return;
        seen = was;
    }
}

int32_t GLStoragePool::LivePools() {
    return gLivePools.load();
}

int GLBufferTargetSlot(uint32_t target) {
    switch (target) {
        case 0x8893:
            return 1;  // GL_ELEMENT_ARRAY_BUFFER
        case 0x88EB:
            return 2;  // GL_PIXEL_PACK_BUFFER
        case 0x88EC:
            return 3;  // GL_PIXEL_UNPACK_BUFFER
        case 0x8DEE:
            return 4;  // GL_UNIFORM_BUFFER_EXT
        case 0x8DA2:
            return 5;  // vertex-program parameter buffer
        case 0x8DA4:
            return 6;  // fragment-program parameter buffer
        default:
            return 0;
    }
}

// The slot is not checked and must be 0 to 6, the range GLBufferTargetSlot returns.
std::atomic<uint32_t>& GLBoundBuffer(int slot) {
    return gBoundBuffers[slot];
}
