#include "Core/Basics/Util/CoreSort.h"

#include <cstdint>
#include <cstring>

namespace {

void Swap(char* a, char* b, size_t size) {
    if (a == b) return;
    while (size >= 8) {
        uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        std::memcpy(a, &y, 8);
        std::memcpy(b, &x, 8);
        a += 8, b += 8, size -= 8;
    }
    if (size >= 4) {
        uint32_t x, y;
        std::memcpy(&x, a, 4);
        std::memcpy(&y, b, 4);
        std::memcpy(a, &y, 4);
        std::memcpy(b, &x, 4);
        a += 4, b += 4, size -= 4;
    }
    if (size >= 2) {
        uint16_t x, y;
        std::memcpy(&x, a, 2);
        std::memcpy(&y, b, 2);
        std::memcpy(a, &y, 2);
        std::memcpy(b, &x, 2);
        a += 2, b += 2, size -= 2;
    }
    if (size == 1) {
        const char x = *a;
        *a = *b;
        *b = x;
    }
}

// Repeated selection of the largest, moved to the end.
void SelectionSort(char* lo, char* hi, size_t size, CoreCompare compare) {
    while (hi > lo) {
        char* largest = lo;
        for (char* p = lo + size; p <= hi; p += size)
            if (compare(p, largest) > 0) largest = p;
        Swap(largest, hi, size);
        hi -= size;
    }
}

}  // namespace

void CoreSort(void* base, size_t count, size_t size, CoreCompare compare) {
    if (count < 2 || size == 0) return;
    struct Range {
        char* lo;
        char* hi;
    };
    Range stack[64];  // the larger part is pushed, so the depth stays below log2(count)
    int depth = 0;
    char* lo = static_cast<char*>(base);
    char* hi = lo + (count - 1) * size;
    for (;;) {
        const size_t elements = size_t(hi - lo) / size + 1;
        if (elements <= 8) {
            SelectionSort(lo, hi, size, compare);
        } else {
            Swap(lo, lo + (elements / 2) * size, size);  // the middle element is the pivot, at lo
            char* lower = lo + size;
            char* upper = hi;
            for (;;) {
                while (lower <= hi && compare(lower, lo) <= 0) lower += size;
                while (upper > lo && compare(upper, lo) >= 0) upper -= size;
                if (lower > upper) break;
                Swap(lower, upper, size);
                lower += size;
                upper -= size;
            }
            Swap(lo, upper, size);
            // Left part [lo, upper - size], right part [upper + size, hi].
            const size_t left = size_t(upper - lo) / size;
            const size_t right = size_t(hi - upper) / size;
            Range small{lo, upper - size}, large{upper + size, hi};
            size_t smallCount = left, largeCount = right;
            if (left > right) {
                small = {upper + size, hi};
                large = {lo, upper - size};
                smallCount = right;
                largeCount = left;
            }
            if (largeCount > 1) stack[depth++] = large;
            if (smallCount > 1) {
                lo = small.lo;
                hi = small.hi;
                continue;
            }
        }
        if (depth == 0) return;
        --depth;
        lo = stack[depth].lo;
        hi = stack[depth].hi;
    }
}
