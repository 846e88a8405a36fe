// Fuzzes the game Core's heap through its tagging wrapper with arbitrary sequences of allocations,
// resizes that may or may not move, frees and aligned calls, against a shadow model: every live
// block keeps its contents, no two live blocks overlap, and nothing fails.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/Basics/Memory/MemInterface.h"

namespace {

// Plays the input as a series of three-byte steps: an operation and two arguments that pick the
// size, the alignment and the block to act on. Each block handed out is filled with one byte value
// and recorded in a list. Resizing and freeing pick a block from that list and check that its
// bytes still hold. Blocks left at the end are checked once more, together with their places in
// memory.
struct Live {
    unsigned char* block;
    size_t size;
    unsigned char fill;
    bool aligned;
};

bool Holds(const Live& live) {
    for (size_t i = 0; i < live.size; ++i)
        if (live.block[i] != live.fill) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    CMemInterfaceDLmalloc heap;
    CMemInterfaceWrappedHeap memory(&heap);
    std::vector<Live> live;
    unsigned char fill = 1;
    size_t at = 0;
    // Past the end of the input this gives 0, so a last step with missing bytes still runs, with
    // zeros for them.
    const auto next = [&]() -> uint32_t { return at < size ? data[at++] : 0; };
    while (at < size) {
        const uint32_t op = next() % 6;
        const uint32_t a = next(), b = next();
        size_t request = (a << 8 | b) % 20000;
        if (a == 0xFF) request = 300000 + b * 1000;  // a chunk of its own mapping
        const size_t index = live.empty() ? 0 : (a * 7 + b) % live.size();
        switch (op) {
            case 0:
            case 4: {
                // With b = 4 and a = 8 the alignment is 16 and the offset 8: block + 8 must be a
                // multiple of 16, not the block itself.
                const size_t align = size_t(1) << (b % 12);
                const size_t offset = a % 64;
                auto* block = static_cast<unsigned char*>(
                    op == 0 ? memory.Alloc(request) : memory.AllocAligned(request, align, offset));
                if (block == nullptr) __builtin_trap();
                if (op == 4 && (reinterpret_cast<uintptr_t>(block) + offset) % align != 0) __builtin_trap();
                std::memset(block, fill, request);
                live.push_back({block, request, fill++, op == 4});
                break;
            }
            case 1:
            case 2: {
                // Only blocks from Alloc are resized; aligned ones stay as they are until
                // FreeAligned.
                if (live.empty() || live[index].aligned) break;
                Live& entry = live[index];
                auto* resized =
                    static_cast<unsigned char*>(op == 1 ? memory.ResizeInPlace(entry.block, request)
                                                        : memory.Realloc(entry.block, request));
                if (resized == nullptr) {
                    if (op == 2) __builtin_trap();
                    if (!Holds(entry)) __builtin_trap();  // a refused resize leaves the block as it was
                    break;
                }
                if (op == 1 && resized != entry.block) __builtin_trap();
                entry.block = resized;
                // Only the bytes common to the old and new sizes must survive, so the size is
                // lowered before the check and raised again once the whole block is refilled.
                entry.size = std::min(entry.size, request);
                if (!Holds(entry)) __builtin_trap();
                std::memset(resized, entry.fill, request);
                entry.size = request;
                break;
            }
            case 3:
            case 5: {
                if (live.empty()) break;
                Live entry = live[index];
                if (!Holds(entry)) __builtin_trap();
                if (entry.aligned)
                    memory.FreeAligned(entry.block);
                else
                    memory.Free(entry.block);
                live[index] = live.back();
                live.pop_back();
                break;
            }
        }
    }
    std::sort(live.begin(), live.end(), [](const Live& x, const Live& y) { return x.block < y.block; });
    for (size_t i = 0; i < live.size(); ++i) {
        if (!Holds(live[i])) __builtin_trap();
        // In address order, comparing each block with its next neighbour is enough; one may end
        // exactly where the next starts.
        if (i + 1 < live.size() && live[i].block + live[i].size > live[i + 1].block) __builtin_trap();
    }
    return 0;
}
