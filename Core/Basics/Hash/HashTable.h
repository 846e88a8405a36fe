// The Core's chained hash table: nodes carry their own link word at a fixed offset and their 32-bit
// hash; a bucket points at the link of its chain's oldest node, the links run in a circle (the
// oldest one's, marked in bit 0, to the newest; each other to the next older). The bucket array
// doubles when a chain grows longer than log2(buckets) + 4; past 4096 buckets only while the nodes
// outnumber the buckets.
#pragma once

#include <cstddef>
#include <cstdint>

struct HashTable {
    // Where a node's link word and hash lie, and how its key compares with a key.
    struct NodeKind {
        size_t linkOffset;
        uint32_t (*hash)(const void* node);
        bool (*keyEquals)(const void* node, const void* key);
    };

    const NodeKind* kind;
    uint32_t bucketCount = 0;
    uint32_t bucketCapacity = 0;
    uint32_t growth = 64;  // 0: never grows on a long chain
    uintptr_t** buckets = nullptr;
    int32_t elementCount = 0;

    explicit HashTable(const NodeKind* nodeKind) : kind(nodeKind) {}
    ~HashTable();
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;

    void Insert(void* node);
    // The first node in chain order with the hash whose key equals; null when none.
    void* Find(uint32_t hash, const void* key) const;
    void Rehash(uint32_t newBucketCount);
    // Empties the buckets (the nodes stay their owner's).
    void Clear();
    // Calls back for every node, bucket by bucket in chain order; the callback may free the node.
    template <typename Visit>
    void ForEach(Visit visit) const;

    void* NodeOf(uintptr_t* link) const { return reinterpret_cast<char*>(link) - kind->linkOffset; }
    uintptr_t* LinkOf(void* node) const {
        return reinterpret_cast<uintptr_t*>(static_cast<char*>(node) + kind->linkOffset);
    }
    uint32_t ChainLength(uint32_t bucket) const;
};

// The table's operations under their C names, as the Core's callers use them.
inline void HashTableInsert(HashTable& table, void* node) {
    table.Insert(node);
}
inline void* HashTableFind(const HashTable& table, uint32_t hash, const void* key) {
    return table.Find(hash, key);
}
inline void HashTableRehash(HashTable& table, uint32_t newBucketCount) {
    table.Rehash(newBucketCount);
}
inline void HashTableClear(HashTable& table) {
    table.Clear();
}

template <typename Visit>
void HashTable::ForEach(Visit visit) const {
    for (uint32_t b = 0; b < bucketCount; ++b) {
        uintptr_t* oldest = buckets[b];
        if (oldest == nullptr) continue;
        uintptr_t* link = oldest;
        do {
            // The next link is read before the visit, which may free the node.
            uintptr_t* next = reinterpret_cast<uintptr_t*>(*link & ~uintptr_t(1));
            visit(NodeOf(link));
            link = next;
        } while (link != oldest);
    }
}
