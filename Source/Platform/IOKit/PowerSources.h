// The machine's power sources as the kernel lists them in "/sys/class/power_supply": each battery
// or UPS folder with its "present", "status" and charge figures.
#pragma once

#include <cstdint>

namespace Vexmoor::Platform::IOKit {

struct PowerSourceState {
    bool present = false;
    bool charging = false;
    uint32_t percent = 0;  // current capacity × 100 / max capacity, truncated; 0 when unknown
};

// The first present source (folders in name order); all zero when there is none. A null root reads
// "/sys/class/power_supply".
PowerSourceState ReadPowerState(const char* root = nullptr);

}  // namespace Vexmoor::Platform::IOKit
