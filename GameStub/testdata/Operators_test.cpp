// A program with the stub's operators: what new and delete do with the Core's heap.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/Basics/Memory/Heap.h"
#include "Core/Basics/Memory/Mem.h"
#include "Core/Runtime/Start/CoreStart.h"

namespace {

// Addresses as numbers: the compiler may not reason about what new and delete hand out.
uintptr_t Address(const void* block) {
    uintptr_t address = reinterpret_cast<uintptr_t>(block);
    asm volatile("" : "+r"(address));
    return address;
}
uint32_t TagOf(const void* block) {
    uint32_t tag = 0;
    std::memcpy(&tag, reinterpret_cast<const void*>(Address(block) - 4), 4);
    return tag;
}

TEST(StubOperators, NewTakesZeroedTaggedMemoryAndDeleteGivesItBack) {
    // Dirty memory first, so that zeroing shows.
    int* dirty = new int[4];
    std::memset(dirty, 0xFF, sizeof(int) * 4);
    delete[] dirty;
    int* before = new int[4];  // neighbours in use
    int* numbers = new int[4];
    int* after = new int[4];
    EXPECT_EQ(TagOf(numbers), 0x646C6D00u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(numbers) % 16, 0u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(numbers[i], 0);
    for (int* block : {before, numbers, after}) EXPECT_GE(MemGetSize(block), sizeof(int) * 4);
    const uintptr_t freed = Address(numbers);
    delete[] numbers;
    EXPECT_EQ(MspaceUsableSize(reinterpret_cast<void*>(freed - kMemTagRoom)), 0u);  // free in the heap
    int* again = new int[4];
    EXPECT_EQ(Address(again), freed);  // the same chunk, reused
    delete[] again;
    delete[] before;
    delete[] after;

    struct alignas(64) Wide {
        char bytes[100];
    };
    Wide* wide = new Wide;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide) % 64, 0u);
    EXPECT_EQ(wide->bytes[99], 0);
    delete wide;
    std::vector<std::string> texts(100, std::string(100, 'x'));  // the library's allocations too
    EXPECT_EQ(TagOf(texts.data()), 0x646C6D00u);
}

TEST(StubOperators, TheCoreIsStartedBeforeMain) {
    EXPECT_NE(CoreGetErrorLock(), nullptr);
    EXPECT_GT(CoreStartTick(), 0u);
}

}  // namespace
