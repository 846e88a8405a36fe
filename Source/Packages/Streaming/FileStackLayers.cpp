/*
 * Supplies a file-stack layer that forwards requests and slows reads to a set byte rate, plus
 * shortcuts for the root stack. PassDownTimedRead times each read in the layers below and hands
 * bytes and time to Throttle, which sleeps off the difference or carries it to the next read.
 * Rate, delay and balance are process-wide atomics, so all stacks holding this layer share one
 * budget.
 */
#include "Packages/Streaming/FileStackLayers.h"

#include <atomic>

#include "System/File/FileTypes.h"
#include "System/Thread/Thread.h"
#include "System/Time/Time.h"

namespace Vexmoor::File {

namespace {

std::atomic<std::uint32_t> g_extraDelayMs{0};
std::atomic<std::uint32_t> g_rate{56888};
std::atomic<std::int64_t> g_balanceNs{0};

constexpr std::int64_t kMaxCreditNs = -1000000000;
constexpr std::int64_t kSleepThresholdNs = 10000000;

bool PassDown(LayerCell* cursor, FileRequest* request) {
    return DispatchBelow(cursor, request);
}

bool PassDownTimedRead(LayerCell* cursor, FileRequest* request) {
    // Taken before the call, so the charge is for the bytes asked for, whatever the layers below
    // do to the request.
    const std::uint32_t requested = request->count;
    const Time::Timestamp start = Time::Now();
    const bool result = DispatchBelow(cursor, request);
    Throttle(requested, Time::Now() - start);
    return result;
}

bool PassThroughShutdown(LayerCell*, FileRequest*) {
    return true;
}

constexpr OperationTable MakePassThroughTable() {
    OperationTable table{};
    for (auto& entry : table.entries) entry = &PassDown;
    table.entries[SlotSupportsSparseFiles] = nullptr;
    table.entries[SlotSetSparse] = nullptr;
    table.entries[SlotZeroSparseRange] = nullptr;
    table.entries[SlotRead] = &PassDownTimedRead;
    table.entries[SlotReadAt] = &PassDownTimedRead;
    table.entries[SlotShutdown] = &PassThroughShutdown;
    return table;
}

}  // namespace

const OperationTable FileStack_PassThrough = MakePassThroughTable();

void PushLayerOnRoot(const OperationTable* table) {
    PushStackLayer(table);
}

LayerCell* FindLayerOnRoot(const OperationTable* table, LayerCell* out) {
    return FindLayer(GetStackRoot(), table, out);
}

void DestroyRoot() {
    DestroyStackRoot();
}

bool PopLayerIfTable(LayerCell* cell, const OperationTable* table) {
    // The root stack goes through RemoveTopLayer; for any other cell the reference is simply moved
    // on to the next layer.
    if (cell == GetStackRoot()) return RemoveTopLayer(table);
    StackLayer* top = cell->layer;
    if (!top || top->sourceTable != table) return false;
    AssignLayerRef(cell, top->next.layer);
    return true;
}

void SetThrottleRate(std::uint32_t bytesPerSecond) {
    // Throttle divides by the rate, so 0 is stored as 1.
    g_rate.store(bytesPerSecond ? bytesPerSecond : 1);
}

std::uint32_t GetThrottleRate() {
    return g_rate.load();
}

void SetThrottleDelay(std::uint32_t milliseconds) {
    g_extraDelayMs.store(milliseconds);
}

std::int64_t GetThrottleBalance() {
    return g_balanceNs.load();
}

void ResetThrottle() {
    g_extraDelayMs.store(0);
    g_rate.store(56888);
    g_balanceNs.store(0);
}

void Throttle(std::uint64_t bytes, std::int64_t elapsedNs) {
    if (const std::uint32_t delay = g_extraDelayMs.load()) Thread::Sleep(delay);
    const float expected = static_cast<float>(bytes) / static_cast<float>(g_rate.load()) * 1.0e9f;
    // At the initial rate 500 bytes read in no time owe about 8.79 ms, which is below the 10 ms
    // threshold and is carried. A second such read brings the balance to about 17.58 ms: 17 ms are
    // slept and about 0.58 ms stay owed.
    std::int64_t balance = g_balanceNs.load() + static_cast<std::int64_t>(expected) - elapsedNs;
    if (balance < kMaxCreditNs) {
        balance = kMaxCreditNs;
    } else if (balance > kSleepThresholdNs) {
        Thread::Sleep(static_cast<std::uint32_t>(balance / 1000000));
        balance %= 1000000;
    }
    g_balanceNs.store(balance);
}

}  // namespace Vexmoor::File
