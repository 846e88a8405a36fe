// The plug-in's threads: the main device thread watches the bus for the supported mouse, keyboard
// and headset, keeps the list of attached devices and forwards every posted message to each
// device's own thread; a device thread reads its LEDs at attach, shows the first band's colour,
// handles the messages and runs the device's effect timer. The stop restores every device's
// lights on the caller's thread and returns once every thread has ended.
// The main device thread watches the bus, keeps the attached devices and forwards each message to
// the thread of its device.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "LedPlugin/Lighting.h"
#include "Platform/IOKit/HidMonitor.h"

// What the exports post: the arguments of the control call.
struct APMMessage {
    int64_t reserved = 0, type = 0, kind = 0, data = 0, value = 0;
};

inline constexpr int kAPMThreadRunning = 1000;

extern APMThreadContext& gAPMThread;
// Changed on the main device thread; counted and walked for the restore from the caller's thread,
// always under `gAPMDeviceListLock`. A record is freed once its thread and every walker let go.
extern std::vector<std::shared_ptr<APMDevice>>& gAPMDeviceList;
extern std::mutex gAPMDeviceListLock;

// Where the devices come from; null (the default) watches hidraw through udev.
void TvAPMSetDeviceSource(std::shared_ptr<Vexmoor::Platform::IOKit::HidDeviceSource> source);

// Starts the main device thread (null) or a device's; kAPMThreadRunning when that context's loop
// already exists, else 0 or the thread creation's error number.
int StartAPMThread(const std::shared_ptr<APMDevice>& device);
// For null: sets the stop flag, restores every device's LEDs (the devices side by side), stops the
// main device thread and waits for it, which ends every device thread. For a device: ends its
// thread.
void StopAPMThread(const std::shared_ptr<APMDevice>& device);
// The main device thread's loop exists (from the start call until the stop has ended it).
bool TvAPMServiceRunning();
// Posts to the main device thread; false when it is not running or is stopping.
bool TvAPMPostMessage(const APMMessage& message);
// Mice, keyboards and headsets for kinds 1, 2 and 3; all three for kind 0; nothing otherwise.
int64_t TvAPMCountDevices(int64_t kind);
