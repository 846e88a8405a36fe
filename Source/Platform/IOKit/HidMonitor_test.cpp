#include "Platform/IOKit/HidMonitor.h"

#include <gtest/gtest.h>

namespace {

using namespace Vexmoor::Platform::IOKit;

// This machine has no such device (and may have no udev daemon): the watch starts or declines,
// and stopping it returns either way.
TEST(HidMonitorTest, TheUdevWatchStartsAndStopsWithNoDevice) {
    auto source = MakeUdevHidSource(0x1532, {25, 26, 27});
    EXPECT_TRUE(source->Present().empty());
    const bool started = source->Start({[](const HidDeviceInfo&) {}, [](const std::string&) {}});
    if (started) {
        EXPECT_FALSE(source->Start({})) << "one watch at a time";
    }
    source->Stop();
    source->Stop();
    EXPECT_EQ(source->Open({"/nonexistent/hidraw", 0x1532, 25, 0}), nullptr);
}

}  // namespace
