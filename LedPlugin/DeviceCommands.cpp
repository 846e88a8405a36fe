/*
 * Packs LED commands into fixed-size HID reports, sends them as USB control requests and unpacks
 * the answers. The mouse and keyboard calls all go through TolvaneTXCommand, which splits data
 * into chunks, writes each chunk and polls for its answer before the next one, using the caller's
 * buffer for both directions. The headset setters build an I2C payload that
 * TvAPMQuilletWriteReport wraps in an output report and sends once, with no retry and no
 * read-back. The headset colour read is a pair: an output report names the memory address, then an
 * input report is fetched with retries. No state is kept here between calls.
 */
#include "LedPlugin/DeviceCommands.h"

#include <cstring>
#include <vector>

#include "System/Thread/Thread.h"

namespace IOKit = Vexmoor::Platform::IOKit;

namespace {

constexpr int kWriteTries = 10;
// Counts failed and busy reads alike. With the 1 ms sleeps between them, a silent or busy device
// holds the caller for about a quarter of a second per chunk, plus the time of the requests
// themselves.
constexpr int kReadTries = 250;
constexpr uint8_t kStatusBusy = 1;
constexpr uint8_t kStatusDone = 2;

// Builds both halves of the feature-report exchange, so write and read differ in direction and
// request code alone. In `value` the high byte 3 is HID's feature report type and the low byte is
// report id 0. The request points at the caller's `report`, which must hold 90 bytes and outlive
// the transfer.
IOKit::ControlRequest FeatureRequest(bool write, uint8_t* report) {
    IOKit::ControlRequest request;
    request.requestType = write ? 0x21 : 0xA1;
    request.request = write ? IOKit::kHidSetReport : IOKit::kHidGetReport;
    request.value = 0x0300;
    request.index = 0;
    request.length = kTolvaneReportSize;
    request.data = report;
    request.noDataTimeout = 250;
    request.completionTimeout = 250;
    return request;
}

}  // namespace

IOReturn TolvaneTXCommand(UsbInterface* interface, uint8_t commandClass, uint8_t commandId, uint16_t length,
                          uint8_t* data) {
    if (!interface || !data || length > kTolvaneMaxData) return IOKit::kIOReturnBadArgument;
    // Rounds up without overshooting on exact multiples: 80 gives 1, 81 gives 2, 4096 gives 52.
    // Length 0 still makes one chunk, so a command without data is sent too.
    const int chunks = length == 0 ? 1 : (length - 1) / kTolvaneChunkData + 1;
    // The highest chunk carries the remainder and the others are full: for 81 bytes, chunk 1 holds
    // 1 byte and goes first, then chunk 0 holds 80.
    for (int k = chunks - 1; k >= 0; --k) {
        const uint16_t chunkLength =
            k == chunks - 1 ? uint16_t(length - kTolvaneChunkData * (chunks - 1)) : kTolvaneChunkData;
        // Zeroed afresh for each chunk, because the reads below overwrite it and a short chunk
        // needs zeros in its unused data bytes.
        uint8_t report[kTolvaneReportSize] = {};
        report[1] = 1;
        report[2] = uint8_t(k >> 8);
        report[3] = uint8_t(k);
        report[4] = uint8_t(chunkLength >> 8);
        report[5] = uint8_t(chunkLength);
        report[6] = commandClass;
        report[7] = commandId;
        std::memcpy(report + 8, data + kTolvaneChunkData * k, chunkLength);
        uint8_t sum = 0;
        // Covers the chunk number up to the last data byte (8 + 80 - 1 = 87) and leaves out the
        // status byte and byte 1. Turning LED 4 on gives 3 ^ 3 ^ 0 ^ 0 ^ 4 ^ 1 = 5.
        for (int i = 2; i <= 87; ++i) sum ^= report[i];
        report[88] = sum;

        IOReturn result = IOKit::kIOReturnSuccess;
        for (int attempt = 0; attempt < kWriteTries; ++attempt) {
            IOKit::ControlRequest write = FeatureRequest(true, report);
            result = interface->DeviceRequest(write);
            if (result == IOKit::kIOReturnSuccess) break;
            Vexmoor::Thread::Sleep(1);
        }
        if (result != IOKit::kIOReturnSuccess) return result;

        Vexmoor::Thread::Sleep(1);
        for (int attempt = 0; attempt < kReadTries; ++attempt) {
            IOKit::ControlRequest read = FeatureRequest(false, report);
            result = interface->DeviceRequest(read);
            // A failed read is retried like a busy one. If the last try is still busy, `result` is
            // success and the status test after the copy turns it into a device error.
            if (result == IOKit::kIOReturnSuccess && report[0] != kStatusBusy) break;
            if (attempt + 1 < kReadTries) Vexmoor::Thread::Sleep(1);
        }
        if (result != IOKit::kIOReturnSuccess) return result;
        // Copied before the status is judged, so `data` may change even when the command fails.
        // The answer lands on this chunk's own slice, which has already been sent; the lower
        // chunks still to go are untouched.
        std::memcpy(data + kTolvaneChunkData * k, report + 8, chunkLength);
        if (report[0] != kStatusDone) return IOKit::kIOReturnDeviceError;
    }
    return IOKit::kIOReturnSuccess;
}

IOReturn TvAPMDornelSetLEDColor(UsbInterface* interface, uint8_t ledId, LedColor color) {
    uint8_t data[5] = {0, ledId, color.red, color.green, color.blue};
    return TolvaneTXCommand(interface, 3, 1, sizeof data, data);
}

IOReturn TvAPMDornelSetLEDTransitionTime(UsbInterface* interface, uint8_t ledId, uint16_t time,
                                         uint16_t second) {
    // A zero is raised to 1 before packing, so the last two bytes go out as 0, 1. Both values are
    // sent high byte first.
    if (second < 1) second = 1;
    uint8_t data[6] = {0, ledId, uint8_t(time >> 8), uint8_t(time), uint8_t(second >> 8), uint8_t(second)};
    return TolvaneTXCommand(interface, 3, 7, sizeof data, data);
}

IOReturn TvAPMDornelSetLEDState(UsbInterface* interface, uint8_t ledId, bool on) {
    uint8_t data[3] = {0, ledId, uint8_t(on ? 1 : 0)};
    return TolvaneTXCommand(interface, 3, 0, sizeof data, data);
}

IOReturn TvAPMDornelGetLEDState(UsbInterface* interface, uint8_t ledId, bool* on) {
    uint8_t data[3] = {1, ledId, 0};
    // The answer replaces `data`, with the value in the same place where the matching set command
    // puts it, from byte 2 on.
    const IOReturn result = TolvaneTXCommand(interface, 3, 0x80, sizeof data, data);
    if (result == IOKit::kIOReturnSuccess && on) *on = data[2] != 0;
    return result;
}

IOReturn TvAPMDornelGetLEDColor(UsbInterface* interface, uint8_t ledId, LedColor* color) {
    uint8_t data[5] = {1, ledId, 0, 0, 0};
    const IOReturn result = TolvaneTXCommand(interface, 3, 0x81, sizeof data, data);
    if (result == IOKit::kIOReturnSuccess && color) *color = {data[2], data[3], data[4]};
    return result;
}

IOReturn TvAPMQuilletWriteReport(UsbInterface* interface, uint8_t reportId, const uint8_t* data,
                                 uint16_t length) {
    // One byte of the 36 is taken by the report id, which leaves room for 35.
    if (!interface || !data || length == 0 || length > kQuilletReportSize - 1)
        return IOKit::kIOReturnBadArgument;
    uint8_t report[kQuilletReportSize] = {};
    report[0] = reportId;
    std::memcpy(report + 1, data, length);
    IOKit::ControlRequest request;
    request.requestType = 0x21;
    request.request = IOKit::kHidSetReport;
    request.value = uint16_t(0x0200 | reportId);
    request.index = interface->InterfaceNumber();
    // The full report goes out whatever `length` is; the bytes after the data stay zero.
    request.length = kQuilletReportSize;
    request.data = report;
    request.noDataTimeout = 500;
    request.completionTimeout = 500;
    return interface->DeviceRequest(request);
}

IOReturn TvAPMQuilletWriteI2C(UsbInterface* interface, const uint8_t* data, uint16_t length, uint8_t address,
                              uint16_t reg, bool flag80, bool flag40) {
    // 31 is the most that fits, since the 4 header bytes bring it to 35. It also keeps the length
    // within the low five bits, clear of the 0x40 and 0x80 flags. A null interface is caught by
    // TvAPMQuilletWriteReport.
    if (!data || length == 0 || length > 31) return IOKit::kIOReturnBadArgument;
    uint8_t payload[35] = {};
    payload[0] = uint8_t(length | (flag80 ? 0x80 : 0) | (flag40 ? 0x40 : 0));
    payload[1] = uint8_t(address << 1);
    payload[2] = uint8_t(reg >> 8);
    payload[3] = uint8_t((reg & 0xFF) | 0xA0);
    std::memcpy(payload + 4, data, length);
    return TvAPMQuilletWriteReport(interface, 6, payload, uint16_t(length + 4));
}

IOReturn TvAPMQuilletSetLEDColor(UsbInterface* interface, int led, LedColor color) {
    // Must come before the cast to size_t, which would turn -1 into a huge index into the address
    // table.
    if (led < 0 || led > 2) return IOKit::kIOReturnBadArgument;
    const uint8_t data[3] = {color.red, color.green, color.blue};
    return TvAPMQuilletWriteI2C(interface, data, 3, gAPMLedQuillet[size_t(led)], 2);
}

IOReturn TvAPMQuilletSetLEDState(UsbInterface* interface, int led, bool on) {
    if (led < 0 || led > 2) return IOKit::kIOReturnBadArgument;
    const uint8_t data[1] = {uint8_t(on ? 63 : 0)};
    return TvAPMQuilletWriteI2C(interface, data, 1, gAPMLedQuillet[size_t(led)], 8);
}

bool TvAPMQuilletReadLEDColor(UsbInterface* interface, int led, LedColor* color) {
    if (!interface || !color || led < 0 || led > 2) return false;
    const uint8_t request[4] = {0x20, 3, 0, gEEPROMLedQuillet[size_t(led)]};
    if (TvAPMQuilletWriteReport(interface, 4, request, sizeof request) != IOKit::kIOReturnSuccess)
        return false;
    uint8_t answer[4] = {5, 0, 0, 0};
    IOKit::ControlRequest read;
    bool ok = false;
    for (int attempt = 0; attempt < 10 && !ok; ++attempt) {
        Vexmoor::Thread::Sleep(1);
        // Started anew on each try, so that nothing a failed transfer left in the request, such as
        // `lengthDone`, counts for the next one.
        read = IOKit::ControlRequest();
        read.requestType = 0xA1;
        read.request = IOKit::kHidGetReport;
        read.value = 0x0105;
        read.index = interface->InterfaceNumber();
        read.length = 4;
        read.data = answer;
        read.noDataTimeout = 500;
        read.completionTimeout = 500;
        ok = interface->DeviceRequest(read) == IOKit::kIOReturnSuccess;
    }
    // The upper bound keeps the loop below inside `answer` and `channels`, which both end at i =
    // 3.
    if (!ok || read.lengthDone < 1 || read.lengthDone > 4) return false;
    // The bytes after the first are the colour; a short answer changes what it carries.
    uint8_t* channels[3] = {&color->red, &color->green, &color->blue};
    // With `lengthDone` 3, red and green are replaced and blue keeps the caller's value; with 1
    // nothing is written and the result is false.
    for (uint32_t i = 1; i < read.lengthDone; ++i) *channels[i - 1] = answer[i];
    return read.lengthDone > 1;
}
