// Process-wide switches of streaming storage.
#pragma once

namespace Vexmoor::Streaming {

// While set, the streaming transport refuses every fetch of remote data. Initially clear.
bool IsFetchDisabled();
void DisableFetch();
void EnableFetch();

// While set, the rate meter reports nothing until 5 s after its start. Initially clear.
bool IsRateStartDelayed();
void SetRateStartDelay(bool on);

}  // namespace Vexmoor::Streaming
