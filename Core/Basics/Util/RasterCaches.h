// Three process-wide objects of the Core's start-up: the table of 256 fixed pseudo-random
// permutations of 0 to 7, the circle span table and the line raster cache. Nothing in this program
// puts spans into the caches; their teardown releases what they hold.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kPermutationSeed = 0x2B0E7A51;
inline constexpr size_t kPermutationCount = 256;

// A shared span: counted references; the last release destroys it.
class CRasterSpan {
public:
    virtual ~CRasterSpan() = default;
    void AddReference() { ++references_; }
    void Release();

private:
    virtual void Destroy() { delete this; }
    uint32_t references_ = 1;
};

class CCircleSpanTable {
public:
    CCircleSpanTable() = default;
    virtual ~CCircleSpanTable();
    CCircleSpanTable(const CCircleSpanTable&) = delete;
    CCircleSpanTable& operator=(const CCircleSpanTable&) = delete;

    uint32_t count = 0;
    uint32_t reserved = 0;
    uint32_t growth = 64;
    CRasterSpan** spans = nullptr;
};

class CLineRasterCache {
public:
    struct Entry {
        uint32_t key;
        Entry* next;
        CRasterSpan* span;
    };
    struct Table {
        uint32_t bucketCount;
        Entry** buckets;
        uint32_t entryCount;
        uint32_t growth;
    };
    CLineRasterCache();
    virtual ~CLineRasterCache();
    CLineRasterCache(const CLineRasterCache&) = delete;
    CLineRasterCache& operator=(const CLineRasterCache&) = delete;

    Table* table = nullptr;
};

void RasterCachesCreate();
void RasterCachesDestroy();

// The permutation table: 256 entries of 8 bytes; null before the start-up and after the teardown.
const uint8_t (*CorePermutations())[8];
CCircleSpanTable* CoreCircleSpans();
CLineRasterCache* CoreLineRasters();
