// The devices' command protocol. The mouse and the keyboard take commands in a 90-byte feature
// report (status, 1, chunk number, chunk length, class, id, 80 data bytes, checksum, 0) that is
// written and then read back until the device is done; the headset's LED drivers sit on an I2C bus
// behind a 36-byte output report. Every call blocks its thread; results are IOReturn codes.
#pragma once

#include <array>
#include <cstdint>

#include "Platform/IOKit/UsbHid.h"

using Vexmoor::Platform::IOKit::IOReturn;
using Vexmoor::Platform::IOKit::UsbInterface;

inline constexpr uint16_t kTolvaneReportSize = 90;
inline constexpr uint16_t kTolvaneChunkData = 80;
inline constexpr uint16_t kTolvaneMaxData = 4096;
inline constexpr uint16_t kQuilletReportSize = 36;

// LED ids of the mouse and keyboard, and the headset's I2C addresses and memory addresses, for LEDs 0-2.
inline constexpr std::array<uint8_t, 3> gAPMLedDornel = {4, 11, 10};
inline constexpr std::array<uint8_t, 3> gAPMLedQuillet = {0x61, 0x60, 0x62};
inline constexpr std::array<uint8_t, 3> gEEPROMLedQuillet = {26, 23, 29};

struct LedColor {
    uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const LedColor&) const = default;
};

// Sends a command in chunks of 80 bytes (the highest first); data is also the answer buffer.
IOReturn TolvaneTXCommand(UsbInterface* interface, uint8_t commandClass, uint8_t commandId, uint16_t length,
                          uint8_t* data);
IOReturn TvAPMDornelSetLEDColor(UsbInterface* interface, uint8_t ledId, LedColor color);
IOReturn TvAPMDornelSetLEDTransitionTime(UsbInterface* interface, uint8_t ledId, uint16_t time,
                                         uint16_t second);
IOReturn TvAPMDornelSetLEDState(UsbInterface* interface, uint8_t ledId, bool on);
// The get commands: the LED's state or colour; a failed command leaves the output untouched.
IOReturn TvAPMDornelGetLEDState(UsbInterface* interface, uint8_t ledId, bool* on);
IOReturn TvAPMDornelGetLEDColor(UsbInterface* interface, uint8_t ledId, LedColor* color);

// The headset's output report: report id, then 1 to 35 data bytes.
IOReturn TvAPMQuilletWriteReport(UsbInterface* interface, uint8_t reportId, const uint8_t* data,
                                 uint16_t length);
// An I2C write of 1 to 31 bytes to a register of the driver at the 7-bit address.
IOReturn TvAPMQuilletWriteI2C(UsbInterface* interface, const uint8_t* data, uint16_t length, uint8_t address,
                              uint16_t reg, bool flag80 = false, bool flag40 = false);
// The headset LEDs' colour (register 2) and output (register 8: 63 on, 0 off).
IOReturn TvAPMQuilletSetLEDColor(UsbInterface* interface, int led, LedColor color);
IOReturn TvAPMQuilletSetLEDState(UsbInterface* interface, int led, bool on);
// Reads an LED's stored colour from the headset's memory; true when a colour was read (then
// `color` holds it; otherwise it is unchanged).
bool TvAPMQuilletReadLEDColor(UsbInterface* interface, int led, LedColor* color);
