/*
 * RasterCachesCreate fills three file-level pointers, and RasterCachesDestroy frees what they
 * point at and nulls them. The accessors return the pointers as they stand, so callers see null
 * outside that span. Create overwrites them without looking, so a second call needs a Destroy
 * first. Each cache's destructor gives back the span references it holds.
 */
#include "Core/Basics/Util/RasterCaches.h"

#include <cstring>

#include "Core/Basics/Memory/Mem.h"
#include "Core/Basics/Util/CoreRandom.h"

namespace {

uint8_t (*g_permutations)[8] = nullptr;
CCircleSpanTable* g_circles = nullptr;
CLineRasterCache* g_lines = nullptr;

}  // namespace

void CRasterSpan::Release() {
    // The post-decrement yields the count before this release, so 1 means the last holder: one
    // AddReference on a new span makes it take two releases.
    if (references_-- == 1) Destroy();
}

CCircleSpanTable::~CCircleSpanTable() {
    for (uint32_t i = 0; i < count; ++i)
        if (spans[i] != nullptr) spans[i]->Release();
    count = 0;
    MemFree(spans);
    spans = nullptr;
}

CLineRasterCache::CLineRasterCache() {
    // Zero filling leaves no buckets, so the destructor's loop is skipped for an unfilled cache.
    table = static_cast<Table*>(MemAlloc(sizeof(Table), kMemZeroFill));
    table->growth = 64;
}

CLineRasterCache::~CLineRasterCache() {
    if (table == nullptr) return;
    for (uint32_t bucket = 0; bucket < table->bucketCount; ++bucket) {
        for (Entry* entry = table->buckets[bucket]; entry != nullptr;) {
            // Read before the entry is freed, since the loop goes on from it.
            Entry* next = entry->next;
            if (entry->span != nullptr) entry->span->Release();
            table->buckets[bucket] = next;
            --table->entryCount;
            MemFree(entry);
            entry = next;
        }
    }
    MemFree(table->buckets);
    MemFree(table);
    table = nullptr;
}

void RasterCachesCreate() {
    g_permutations = static_cast<uint8_t(*)[8]>(MemAlloc(kPermutationCount * 8, 0));
    CoreRandomState state;
    // Seeded once for all shuffles: each entry depends on those before it, so a changed order
    // changes the table.
    CoreRandomSeed(&state, kPermutationSeed);
    for (size_t i = 0; i < kPermutationCount; ++i) {
        for (uint8_t b = 0; b < 8; ++b) g_permutations[i][b] = b;
        CoreRandomShuffle(g_permutations[i], 8, &state);
    }
    g_circles = new CCircleSpanTable;
    g_lines = new CLineRasterCache;
}

void RasterCachesDestroy() {
    if (g_permutations != nullptr) {
        MemFree(g_permutations);
        g_permutations = nullptr;
    }
    delete g_circles;
    g_circles = nullptr;
    delete g_lines;
    g_lines = nullptr;
}

const uint8_t (*CorePermutations())[8] {
    return g_permutations;
}
CCircleSpanTable* CoreCircleSpans() {
    return g_circles;
}
CLineRasterCache* CoreLineRasters() {
    return g_lines;
}
