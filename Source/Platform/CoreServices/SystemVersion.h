// The running system's version as the installer's operating-system lists see
// it. Those lists name the system the products were made for, not this one,
// so the stand-in answers 99.99.99, which meets every list, unless a test has
// set a version.
#pragma once

#include <cstdint>

namespace Vexmoor::Platform::CoreServices {

struct SystemVersionNumbers {
    int32_t major = 99;
    int32_t minor = 99;
    int32_t bugfix = 99;
};

SystemVersionNumbers GetSystemVersionNumbers();
// Tests: the version to answer from now on; null goes back to 99.99.99.
void SetSystemVersionNumbers(const SystemVersionNumbers* numbers);

}  // namespace Vexmoor::Platform::CoreServices
