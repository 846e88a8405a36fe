#include "System/Util/ByteArray.h"

#include <atomic>

namespace Vexmoor::Util {

int32_t ByteArray::Resize(int32_t newCount) {
    if (newCount < 0) newCount = 0;
    if (newCount == count) return count;
    if (newCount == 0) {
        Memory::FreeIfSet(bytes);
        bytes = nullptr;
        count = 0;
        return 0;
    }
    uint8_t* block = static_cast<uint8_t*>(Memory::Allocate(size_t(newCount), 0));
    if (block == nullptr) return count;
    if (bytes != nullptr) std::memcpy(block, bytes, size_t(newCount < count ? newCount : count));
    Memory::FreeIfSet(bytes);
    bytes = block;
    count = newCount;
    return count;
}

namespace {

// The count word, kept apart from the data by the alignment of max_align_t.
constexpr size_t kHeader = alignof(std::max_align_t);
static_assert(kHeader >= sizeof(std::atomic<int32_t>));

std::atomic<int32_t>* CountOf(const void* data) {
    return reinterpret_cast<std::atomic<int32_t>*>(static_cast<uint8_t*>(const_cast<void*>(data)) - kHeader);
}

}  // namespace

void* CreateSharedBuffer(size_t dataSize) {
    if (dataSize > SIZE_MAX - kHeader) return nullptr;
    auto* block = static_cast<uint8_t*>(Memory::Allocate(kHeader + dataSize, 0));
    if (block == nullptr) return nullptr;
    new (block) std::atomic<int32_t>(1);
    return block + kHeader;
}

void RetainSharedBuffer(void* data) {
    if (data != nullptr) CountOf(data)->fetch_add(1, std::memory_order_relaxed);
}

void ReleaseSharedBuffer(void* data) {
    if (data == nullptr) return;
    if (CountOf(data)->fetch_sub(1, std::memory_order_acq_rel) == 1)
        Memory::FreeIfSet(static_cast<uint8_t*>(data) - kHeader);
}

int32_t SharedBufferCount(const void* data) {
    return data != nullptr ? CountOf(data)->load(std::memory_order_relaxed) : 0;
}

void FreeListAfter(ListNode* head, void (*freeNode)(ListNode*)) {
    if (head == nullptr) return;
    ListNode* node = head->next;
    head->next = nullptr;
    while (node != nullptr) {
        ListNode* next = node->next;
        if (freeNode != nullptr) freeNode(node);
        node = next;
    }
}

}  // namespace Vexmoor::Util
