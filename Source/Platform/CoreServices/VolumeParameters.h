// The parameters of the volume that holds a path, read in three queries as
// the installer checks them: a reference to the folder (open), its catalogue
// information for the volume (fstat), the volume's parameters (fstatfs).
// Linux volumes are case-sensitive and the tool-chain copes with that, so the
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

// The three queries, in the order they run.
enum class VolumeQuery {
    kPathReference,  // a reference to the folder
    kCatalogInfo,    // the folder's catalogue information: which volume holds it
    kVolumeParameters,
};

// 0 with the parameters filled, or the errno of the first query that failed,
// which *failed (when given) then names.
int GetVolumeParameters(const char* path, VolumeParameters* out, VolumeQuery* failed = nullptr);

// Tests: answers each query in place of the system (empty: the system again);
// `out` is given for the parameters query only.
using VolumeParametersAnswer = std::function<int(VolumeQuery query, const char* path, VolumeParameters* out)>;
void SetVolumeParametersAnswer(VolumeParametersAnswer answer);

}  // namespace Vexmoor::Platform::CoreServices
