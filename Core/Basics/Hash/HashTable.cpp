#include "Core/Basics/Hash/HashTable.h"

#include <cstring>

#include "Core/Basics/Memory/Mem.h"

namespace {

constexpr uintptr_t kEndMark = 1;

uint32_t Log2(uint32_t value) {
    return 31 - uint32_t(__builtin_clz(value));
}

// Links the node as the newest of the chain whose oldest is *bucket.
void Link(uintptr_t** bucket, uintptr_t* link) {
    uintptr_t* oldest = *bucket;
    if (oldest == nullptr) {
        *bucket = link;
        *link = reinterpret_cast<uintptr_t>(link) | kEndMark;
        return;
    }
    uintptr_t* newest = reinterpret_cast<uintptr_t*>(*oldest & ~kEndMark);
    *link = reinterpret_cast<uintptr_t>(newest);  // the next older node
    *oldest = reinterpret_cast<uintptr_t>(link) | kEndMark;
}

}  // namespace

HashTable::~HashTable() {
    MemFree(buckets);
}

uint32_t HashTable::ChainLength(uint32_t bucket) const {
    uintptr_t* oldest = buckets[bucket];
    if (oldest == nullptr) return 0;
    uint32_t count = 0;
    uintptr_t* link = oldest;
    do {
        ++count;
        link = reinterpret_cast<uintptr_t*>(*link & ~kEndMark);
    } while (link != oldest);
    return count;
}

void HashTable::Rehash(uint32_t newBucketCount) {
    // The nodes, taken out of their chains first.
    const int32_t count = elementCount;
    void** nodes = static_cast<void**>(MemAlloc(sizeof(void*) * size_t(count > 0 ? count : 1), 0));
    int32_t taken = 0;
    ForEach([&](void* node) { nodes[taken++] = node; });
    if (newBucketCount > bucketCapacity) {
        const uint32_t missing = newBucketCount - bucketCapacity;
        const uint32_t capacity = bucketCapacity + (missing > growth ? missing : growth);
        buckets = static_cast<uintptr_t**>(MemRealloc(buckets, sizeof(uintptr_t*) * capacity, kMemZeroFill));
        bucketCapacity = capacity;
    }
    std::memset(buckets, 0, sizeof(uintptr_t*) * newBucketCount);
    bucketCount = newBucketCount;
    for (int32_t i = 0; i < taken; ++i)
        Link(&buckets[kind->hash(nodes[i]) & (bucketCount - 1)], LinkOf(nodes[i]));
    MemFree(nodes);
}

void HashTable::Insert(void* node) {
    if (bucketCount == 0) Rehash(16);
    const uint32_t hash = kind->hash(node);
    uint32_t bucket = hash & (bucketCount - 1);
    // The new node counts with its chain. Past 4096 buckets the array still doubles while the nodes
    // outnumber the buckets, so a big table's chains stay short (its cost linear in the nodes), and
    // nodes that share one hash cannot grow the array without end.
    while (growth != 0 &&
           (bucketCount <= 4095 || (uint32_t(elementCount) >= bucketCount && bucketCount < 0x80000000u)) &&
           ChainLength(bucket) + 1 > Log2(bucketCount) + 4) {
        Rehash(bucketCount * 2);
        bucket = hash & (bucketCount - 1);
    }
    Link(&buckets[bucket], LinkOf(node));
    ++elementCount;
}

void* HashTable::Find(uint32_t hash, const void* key) const {
    if (bucketCount == 0) return nullptr;
    uintptr_t* oldest = buckets[hash & (bucketCount - 1)];
    if (oldest == nullptr) return nullptr;
    uintptr_t* link = oldest;
    do {
        void* node = NodeOf(link);
        if (kind->hash(node) == hash && kind->keyEquals(node, key)) return node;
        link = reinterpret_cast<uintptr_t*>(*link & ~kEndMark);
    } while (link != oldest);
    return nullptr;
}

void HashTable::Clear() {
    if (buckets != nullptr) std::memset(buckets, 0, sizeof(uintptr_t*) * bucketCount);
    elementCount = 0;
}
