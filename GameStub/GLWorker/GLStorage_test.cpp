/*
 * Exercises block reuse, the end of a pool, range widening and the target slots. The pool tests
 * compare LivePools with its value at their start, so pools alive elsewhere do not matter. Each
 * test that makes a pool also drops the last block reference, which frees the pool.
 */
#include "GameStub/GLWorker/GLStorage.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(GLStoragePool, TakeGivesTheLastRecycledBlockBeforeANewOne) {
    int32_t const before = GLStoragePool::LivePools();
    GLStorageBlock* a = GLStoragePool::First(64);
    GLStoragePool* pool = a->pool;
    EXPECT_EQ(before + 1, GLStoragePool::LivePools());
    EXPECT_EQ(64u, pool->BlockSize());
    EXPECT_EQ(GLStorageBlock::kEmptyRange, a->pending.load());

    a->AddReference();  // a queued upload still holds a
    GLStorageBlock* b = GLStoragePool::Take(a);
    EXPECT_NE(a, b) << "a is still referenced, so b is new";
    EXPECT_EQ(1, a->references.load()) << "Take dropped the buffer's reference on a";
    EXPECT_EQ(2, pool->References());

    GLWidenPendingRange(a, 0, 8);
    a->Release();  // the upload ran: a goes back to the pool, its range emptied
    EXPECT_EQ(1, pool->References());
    GLStorageBlock* c = GLStoragePool::Take(b);  // b had one reference: recycled after c is taken
    EXPECT_EQ(a, c) << "the most recently recycled block comes back first";
    EXPECT_EQ(1, c->references.load());
    EXPECT_EQ(GLStorageBlock::kEmptyRange, c->pending.load());
    // Take(b) popped a and then recycled b, so b is on top of the stack now. This Take pops b and
    // recycles c, leaving d as the one block outside; its release brings the pool's count from 1
    // to 0.
    GLStorageBlock* d = GLStoragePool::Take(c);
    EXPECT_EQ(b, d);

    d->Release();
    EXPECT_EQ(before, GLStoragePool::LivePools()) << "the last block freed the pool";
}

TEST(GLStoragePool, TwoThreadsRecyclingTheLastBlocksFreeThePoolOnce) {
    int32_t const before = GLStoragePool::LivePools();
    for (int round = 0; round < 300; ++round) {
        GLStorageBlock* a = GLStoragePool::First(16);
        a->AddReference();
        // Take drops one of a's two references, so a and b have one each and the pool's count is
        // 2. Whichever thread brings it to 0 frees the pool. The many rounds give the two releases
        // chances to overlap.
        GLStorageBlock* b = GLStoragePool::Take(a);
        std::thread one([a] { a->Release(); });
        std::thread two([b] { b->Release(); });
        one.join();
        two.join();
    }
    EXPECT_EQ(before, GLStoragePool::LivePools());
}

TEST(GLStorageBlock, WidenPendingRange) {
    GLStorageBlock* block = GLStoragePool::First(64);
    struct Case {
        uint32_t first, end;
        uint32_t wantFirst, wantEnd;
    } const cases[] = {
        {16, 32, 16, 32},  // the empty range becomes exactly the new one
        {20, 24, 16, 32},  // inside: unchanged
        {8, 20, 8, 32},
        {30, 48, 8, 48},
    };
    // The cases act on one block in turn, so each result builds on the last: [30, 48) after [8,
    // 32) gives [8, 48).
    for (Case const& k : cases) {
        GLWidenPendingRange(block, k.first, k.end);
        uint64_t const r = block->pending.load();
        EXPECT_EQ(k.wantFirst, GLRangeFirst(r)) << k.first << " " << k.end;
        EXPECT_EQ(k.wantEnd, GLRangeEnd(r)) << k.first << " " << k.end;
    }
    block->Release();
}

TEST(GLBoundBuffers, TargetSlots) {
    // 0x0DE1 has no slot of its own and falls to 0, which 0x8892 uses as well.
    struct Case {
        uint32_t target;
        int slot;
    } const cases[] = {{0x8892, 0}, {0x8893, 1}, {0x88EB, 2}, {0x88EC, 3},
                       {0x8DEE, 4}, {0x8DA2, 5}, {0x8DA4, 6}, {0x0DE1, 0}};
    for (Case const& k : cases) EXPECT_EQ(k.slot, GLBufferTargetSlot(k.target)) << std::hex << k.target;
}

}  // namespace
