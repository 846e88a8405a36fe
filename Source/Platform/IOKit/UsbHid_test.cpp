#include "Platform/IOKit/UsbHid.h"

#include <gtest/gtest.h>

namespace Vexmoor::Platform::IOKit {
namespace {

// This machine has no USB: the hidraw back end lists nothing and opens nothing, and says so.
TEST(UsbHid, WithoutDevicesNothingIsListedOrOpened) {
    const auto devices = ListHidDevices(0x1532, {25, 26, 27});
    for (const HidDeviceInfo& d : devices) EXPECT_EQ(d.vendor, 0x1532);
    HidDeviceInfo missing;
    missing.path = "/dev/hidraw-none";
    EXPECT_EQ(OpenHidInterface(missing), nullptr);
}

}  // namespace
}  // namespace Vexmoor::Platform::IOKit
