/*
 * Keeps one allocation of equal-sized block buffers and a use count per slot, and works on runs of
 * consecutive slots packed into one number. FindFreeRun only looks: it takes no lock and claims
 * nothing, so its answer holds just as long as nobody else changes the slot map. Clear and
 * ReleasePrioritySlots take the table's recursive lock themselves.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "System/Streaming/Streaming.h"

namespace Vexmoor::Streaming {

PriorityTable::PriorityTable() {
    blockBytes = size_t(GetBlockSize()) * kSlots;
    blocks = static_cast<uint8_t*>(malloc(blockBytes));
}

PriorityTable::~PriorityTable() {
    free(blocks);
}

void PriorityTable::Clear() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    memset(slotMap, 0, sizeof slotMap);
    memset(statistics, 0, sizeof statistics);
}

uint32_t PriorityTable::FindFreeRun(const PriorityTable* table, int wanted, int start) {
    int first = -1, length = 0;
    for (int slot = start < 0 ? 0 : start; slot < table->slotCount; ++slot) {
        if (table->slotMap[slot] == 0) {
            if (first < 0) first = slot;
            if (++length >= wanted) break;
        } else if (first >= 0) {
            break;
        }
    }
    if (first < 0) return 0;
    // A run of 128 is cut to 127, because the count has seven bits and 128 would pack as 0.
    return PackRun(uint32_t(first), uint32_t(std::min(length, table->slotCount - 1)));
}

void ReleasePrioritySlots(PriorityTable* table, uint32_t run) {
    std::lock_guard<std::recursive_mutex> guard(table->lock);
    const uint32_t first = RunFirst(run), count = RunCount(run);
    for (uint32_t slot = first; slot < first + count && slot < uint32_t(table->slotCount); ++slot) {
        if (table->slotMap[slot] == 0) continue;
        if (--table->slotMap[slot] == 0 && table->statistics[0] > 0) --table->statistics[0];
    }
}

PriorityTable& GetPriorityTable() {
    static PriorityTable* table = new PriorityTable;
    return *table;
}

}  // namespace Vexmoor::Streaming
