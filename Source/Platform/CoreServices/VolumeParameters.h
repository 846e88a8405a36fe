// The parameters of the volume that holds a path, read with statfs. Linux
// volumes are case-sensitive and the tool-chain copes with that, so the
// case-sensitive attribute is never reported for a real volume: only an
// answer installed by a test sets it.
#pragma once

#include <cstdint>
#include <functional>

namespace Vexmoor::Platform::CoreServices {

// Bit of `extendedAttributes`: names on the volume differ by letter case.
inline constexpr uint32_t kVolumeIsCaseSensitive = 1u << 22;

struct VolumeParameters {
    uint32_t extendedAttributes = 0;
};

// 0 with the parameters filled, or the errno of the failed query.
int GetVolumeParameters(const char* path, VolumeParameters* out);

// Tests: answers in place of the system (empty: the system again).
using VolumeParametersAnswer = std::function<int(const char* path, VolumeParameters* out)>;
void SetVolumeParametersAnswer(VolumeParametersAnswer answer);

}  // namespace Vexmoor::Platform::CoreServices
