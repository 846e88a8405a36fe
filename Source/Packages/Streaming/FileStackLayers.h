// Layers of the process-wide file-operation stack that streaming storage and
// its tools push: root-stack conveniences and the pass-through layer that
// throttles reads to a byte rate (for trying streaming over a slow line).
#pragma once

#include <cstdint>

#include "System/File/FileStack.h"

namespace Vexmoor::File {

// PushLayer on the process-wide root stack.
void PushLayerOnRoot(const OperationTable* table);
// `out` gets the first layer of the root stack made from `table` (one
// reference), or stays empty when no such layer was pushed.
LayerCell* FindLayerOnRoot(const OperationTable* table, LayerCell* out);
// Releases the root stack; the next file request builds a fresh one.
void DestroyRoot();
// When the top layer of the stack in `cell` was made from `table`, its next
// layer becomes the top (true); otherwise nothing changes (false).
bool PopLayerIfTable(LayerCell* cell, const OperationTable* table);

// The pass-through layer: every request goes unchanged to the layer below,
// except slots 0, 26 and 27 (skipped) and Shutdown (answered at once). Reads
// are timed and throttled.
extern const OperationTable FileStack_PassThrough;

// Process-wide throttle: `rate` bytes per second (initially 56888), an extra
// delay in milliseconds before every throttled read (0 none).
void SetThrottleRate(std::uint32_t bytesPerSecond);
std::uint32_t GetThrottleRate();
void SetThrottleDelay(std::uint32_t milliseconds);
// The carried nanosecond balance (positive: sleep owed; negative: credit).
std::int64_t GetThrottleBalance();
void ResetThrottle();
// Accounts `bytes` read in `elapsedNs` and sleeps what the rate asks for.
void Throttle(std::uint64_t bytes, std::int64_t elapsedNs);

}  // namespace Vexmoor::File
