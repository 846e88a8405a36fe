// The Core's in-place sort: a quicksort without recursion (an explicit stack of pending ranges),
// selection below 9 elements, elements swapped in pieces of 8, 4, 2 and 1 bytes. Not stable.
#pragma once

#include <cstddef>

using CoreCompare = int (*)(const void* a, const void* b);

void CoreSort(void* base, size_t count, size_t size, CoreCompare compare);
