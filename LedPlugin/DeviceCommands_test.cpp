/*
 * Runs the LED commands against a scripted USB device and checks both the bytes that went out and
 * what came back to the caller. A test first sets how the device behaves (busy reads, failures,
 * status, stored colours), then issues a command, then inspects the device's log of requests,
 * where writes and reads appear in order. Where exact request counts matter for several scenarios,
 * each one gets its own local device, so that its log and failure counters start fresh. Time comes
 * from a fake clock, so the polling loops can run to their limits quickly.
 */
#include "LedPlugin/DeviceCommands.h"

#include <gtest/gtest.h>

#include <numeric>

#include "Platform/IOKit/testdata/ScriptedUsbInterface.h"
#include "System/Time/Clock.h"

namespace {

namespace IOKit = Vexmoor::Platform::IOKit;
using IOKit::ScriptedUsbInterface;

// GoogleTest builds a new fixture for each test, so requests logged in `device_` by one test don't
// show up in another.
class DeviceCommandsTest : public ::testing::Test {
protected:
    // The protocol's 1 ms waits pass at once.
    Vexmoor::Time::FakeClock clock_;
    // Must be declared after `clock_`: members are built in order and destroyed in reverse, so the
    // clock exists for as long as it is installed.
    Vexmoor::Time::ScopedClockSource scoped_{clock_};
    ScriptedUsbInterface device_;
};

TEST_F(DeviceCommandsTest, SettingLedFourToRedWritesOneChunkThenPollsUntilDone) {
    // Three busy answers make five requests in all: one write, three busy reads and the read that
    // finishes.
    device_.busyReads = 3;
    EXPECT_EQ(TvAPMDornelSetLEDColor(&device_, 4, {255, 0, 0}), IOKit::kIOReturnSuccess);
    // Stops the test before the indexing below can run past the log; the exact count is checked
    // further down.
    ASSERT_GE(device_.records.size(), 5u);
    const auto& write = device_.records[0];
    EXPECT_EQ(write.requestType, 0x21);
    EXPECT_EQ(write.request, 9);
    EXPECT_EQ(write.value, 0x0300);
    EXPECT_EQ(write.index, 0);
    EXPECT_EQ(write.length, 90);
    EXPECT_EQ(write.noDataTimeout, 250u);
    EXPECT_EQ(write.completionTimeout, 250u);
    std::vector<uint8_t> expected(90, 0);
    // Status 0, the fixed 1, chunk 0, length 5, class 3 and id 1, followed by the five data bytes:
    // 0, LED 4, then red, green and blue.
    const uint8_t head[] = {0, 1, 0, 0, 0, 5, 3, 1, 0, 4, 255, 0, 0};
    std::copy(std::begin(head), std::end(head), expected.begin());
    // 5 ^ 3 ^ 1 ^ 4 ^ 0xFF = 0xFC; the zero bytes don't affect the XOR.
    expected[88] = 0xFC;
    EXPECT_EQ(write.bytes, expected);
    // Three busy answers, then the done one.
    ASSERT_EQ(device_.records.size(), 5u);
    // Record 0 is the write, so the reads start at 1.
    for (size_t i = 1; i < 5; ++i) {
        EXPECT_EQ(device_.records[i].requestType, 0xA1);
        EXPECT_EQ(device_.records[i].request, 1);
        EXPECT_EQ(device_.records[i].value, 0x0300);
    }
    EXPECT_EQ(device_.records[4].bytes[0], 2);
}

TEST_F(DeviceCommandsTest, LongDataGoesInChunksOfEightyHighestFirst) {
    struct Case {
        uint16_t length;
        std::vector<std::pair<int, int>> chunks;  // (number, length) in sending order
    };
    // The lengths sit on the edges of the chunk arithmetic: no data, one exactly full chunk, one
    // byte over, and the largest length allowed. The list for 4096 is empty because its 52 chunks
    // are checked by count and by the two ends instead.
    const std::vector<Case> cases = {
        {0, {{0, 0}}},
        {80, {{0, 80}}},
        {81, {{1, 1}, {0, 80}}},
        {4096, {}},
    };
    for (const Case& c : cases) {
        ScriptedUsbInterface device;
        // A buffer is needed even for no data.
        std::vector<uint8_t> data(std::max<size_t>(c.length, 1));
        // The values count up and wrap after 255, so neighbouring chunks differ: chunk 0 starts
        // with 1 and chunk 1 with 81. A swapped or shifted chunk would show in the comparison.
        std::iota(data.begin(), data.end(), uint8_t(1));
        data.resize(std::max<size_t>(c.length, 1));
        // Kept apart because the command writes its answers over `data`.
        const std::vector<uint8_t> sent = data;
        EXPECT_EQ(TolvaneTXCommand(&device, 3, 9, c.length, data.data()), IOKit::kIOReturnSuccess);
        const auto writes = device.Writes();
        std::vector<std::pair<int, int>> chunks;
        std::vector<uint8_t> reassembled(c.length);
        for (const auto& w : writes) {
            // Both fields are sent high byte first.
            const int number = w.bytes[2] << 8 | w.bytes[3], length = w.bytes[4] << 8 | w.bytes[5];
            chunks.push_back({number, length});
            // Each chunk is placed by its number and not by its arrival, so this ties the number
            // to the right slice of the data. For 4096 bytes, chunk 51 fills bytes 4080 to 4095.
            std::copy(w.bytes.begin() + 8, w.bytes.begin() + 8 + length, reassembled.begin() + 80 * number);
            uint8_t sum = 0;
            for (int i = 2; i <= 87; ++i) sum ^= w.bytes[i];
            EXPECT_EQ(w.bytes[88], sum);
        }
        if (c.length == 4096) {
            // 51 full chunks make 4080 bytes, and the remaining 16 travel in the highest chunk,
            // which is sent first.
            ASSERT_EQ(chunks.size(), 52u);
            EXPECT_EQ(chunks.front(), std::make_pair(51, 16));
            EXPECT_EQ(chunks.back(), std::make_pair(0, 80));
        } else {
            EXPECT_EQ(chunks, c.chunks) << c.length;
        }
        EXPECT_EQ(reassembled, std::vector<uint8_t>(sent.begin(), sent.begin() + c.length)) << c.length;
        // The answer (the echo) comes back into the caller's buffer.
        EXPECT_EQ(data, sent);
    }
    // One byte above the limit. This call and the two after it must be refused before any
    // transfer, which the empty log confirms; a null interface is refused even with length 0.
    std::vector<uint8_t> big(4097);
    EXPECT_EQ(TolvaneTXCommand(&device_, 3, 9, 4097, big.data()), IOKit::kIOReturnBadArgument);
    EXPECT_EQ(TolvaneTXCommand(&device_, 3, 9, 5, nullptr), IOKit::kIOReturnBadArgument);
    EXPECT_EQ(TolvaneTXCommand(nullptr, 3, 9, 0, big.data()), IOKit::kIOReturnBadArgument);
    EXPECT_TRUE(device_.records.empty());
    EXPECT_EQ(IOKit::kIOReturnBadArgument, -536870206);
}

TEST_F(DeviceCommandsTest, FailuresEndTheCommandWithTheirCodes) {
    {
        // Busy for longer than 250 reads: its bytes are copied back, then a device error.
        ScriptedUsbInterface device;
        // More than the 250 reads the command will try, so it never sees a finished answer. The
        // log then holds 1 write and 250 reads.
        device.busyReads = 1000;
        uint8_t data[5] = {1, 4, 0, 0, 0};
        device.colours[4] = {7, 8, 9};
        EXPECT_EQ(TolvaneTXCommand(&device, 3, 0x81, 5, data), IOKit::kIOReturnDeviceError);
        EXPECT_EQ(device.records.size(), 251u);
        // The colour has reached the caller's buffer although the command failed, because the copy
        // comes before the status check.
        EXPECT_EQ(data[2], 7);
        EXPECT_EQ(IOKit::kIOReturnDeviceError, -536870167);
    }
    {
        // Ten failed writes give the last code; nine are survived.
        ScriptedUsbInterface device;
        device.failWrites = 10;
        // Unlike any code TolvaneTXCommand chooses itself, so getting it back shows that the
        // device's own code is passed through.
        device.failCode = int32_t(0xE000404F);
        uint8_t data[3] = {0, 4, 1};
        EXPECT_EQ(TolvaneTXCommand(&device, 3, 0, 3, data), int32_t(0xE000404F));
        // Ten writes and no read: a chunk that can't be written is never polled.
        EXPECT_EQ(device.records.size(), 10u);
        ScriptedUsbInterface survives;
        // The tenth and last try succeeds. `data` can be used again here because the failed
        // command returned before copying anything into it.
        survives.failWrites = 9;
        EXPECT_EQ(TolvaneTXCommand(&survives, 3, 0, 3, data), IOKit::kIOReturnSuccess);
    }
    {
        // 250 failed reads give the read's code; a finished answer other than 2 a device error.
        ScriptedUsbInterface device;
        // Exactly the number of tries, so no read succeeds and the last failure is returned.
        device.failReads = 250;
        uint8_t data[3] = {0, 4, 1};
        EXPECT_EQ(TolvaneTXCommand(&device, 3, 0, 3, data), IOKit::kIOReturnNotResponding);
        ScriptedUsbInterface refuses;
        // Not the busy value 1, so polling ends, and not the done value 2, so the answer is
        // rejected.
        refuses.status = 3;
        EXPECT_EQ(TolvaneTXCommand(&refuses, 3, 0, 3, data), IOKit::kIOReturnDeviceError);
    }
    {
        // A multi-chunk command stops at the first failing chunk.
        ScriptedUsbInterface device;
        device.status = 4;
        // 200 bytes would take three chunks of 80, 80 and 40. The refusal of the first one sent,
        // the 40-byte chunk 2, must keep the other two from going out.
        std::vector<uint8_t> data(200);
        EXPECT_EQ(TolvaneTXCommand(&device, 3, 9, 200, data.data()), IOKit::kIOReturnDeviceError);
        EXPECT_EQ(device.Writes().size(), 1u);
    }
}

TEST_F(DeviceCommandsTest, GetCommandsReadTheStoredStateAndColour) {
    // The state and colour are stored under the LED id that the get commands send in byte 1.
    device_.colours[11] = {10, 20, 30};
    device_.states[11] = true;
    LedColor color;
    bool on = false;
    EXPECT_EQ(TvAPMDornelGetLEDColor(&device_, 11, &color), IOKit::kIOReturnSuccess);
    EXPECT_EQ(color, (LedColor{10, 20, 30}));
    EXPECT_EQ(TvAPMDornelGetLEDState(&device_, 11, &on), IOKit::kIOReturnSuccess);
    EXPECT_TRUE(on);
    // The raw command leaves red, green and blue in bytes 2 to 4 of the caller's buffer.
    uint8_t data[5] = {1, 11, 0, 0, 0};
    EXPECT_EQ(TolvaneTXCommand(&device_, 3, 0x81, 5, data), IOKit::kIOReturnSuccess);
    EXPECT_EQ(data[2], 10);
    EXPECT_EQ(data[3], 20);
    EXPECT_EQ(data[4], 30);
    // A transition's second value is at least 1.
    EXPECT_EQ(TvAPMDornelSetLEDTransitionTime(&device_, 10, 0x1234, 0), IOKit::kIOReturnSuccess);
    // Writes() leaves out the polling reads, so its last entry is the command itself. The slice
    // from byte 4 to 13 holds length 6, class 3, id 7 and the six data bytes, ending in the raised
    // 0, 1.
    const auto last = device_.Writes().back().bytes;
    EXPECT_EQ(std::vector<uint8_t>(last.begin() + 4, last.begin() + 14),
              (std::vector<uint8_t>{0, 6, 3, 7, 0, 10, 0x12, 0x34, 0, 1}));
}

TEST_F(DeviceCommandsTest, HeadsetColourGoesAsAnI2CWriteInOutputReportSix) {
    // Interface number 3 has to reappear as the request's index, unlike the mouse and keyboard
    // commands, which use a fixed 0.
    ScriptedUsbInterface headset(3);
    EXPECT_EQ(TvAPMQuilletSetLEDColor(&headset, 0, {10, 20, 30}), IOKit::kIOReturnSuccess);
    ASSERT_EQ(headset.records.size(), 1u);
    const auto& r = headset.records[0];
    EXPECT_EQ(r.requestType, 0x21);
    EXPECT_EQ(r.request, 9);
    EXPECT_EQ(r.value, 0x0206);
    EXPECT_EQ(r.index, 3);
    EXPECT_EQ(r.length, 36);
    EXPECT_EQ(r.noDataTimeout, 500u);
    std::vector<uint8_t> expected(36, 0);
    // Report id 6, length 3 with no flags, address 0x61 << 1 = 0xC2, register high byte 0, low
    // byte 2 | 0xA0 = 0xA2, then the colour.
    const uint8_t head[] = {6, 3, 0xC2, 0, 0xA2, 10, 20, 30};
    std::copy(std::begin(head), std::end(head), expected.begin());
    EXPECT_EQ(r.bytes, expected);

    // LED 2 has address 0x62, sent as 0xC4, and register 8 becomes 0xA8.
    EXPECT_EQ(TvAPMQuilletSetLEDState(&headset, 2, true), IOKit::kIOReturnSuccess);
    EXPECT_EQ(std::vector<uint8_t>(headset.records[1].bytes.begin(), headset.records[1].bytes.begin() + 6),
              (std::vector<uint8_t>{6, 1, 0xC4, 0, 0xA8, 63}));

    std::vector<uint8_t> bytes(32, 0x55);
    EXPECT_EQ(TvAPMQuilletWriteI2C(&headset, bytes.data(), 32, 0x61, 2), IOKit::kIOReturnBadArgument);
    EXPECT_EQ(TvAPMQuilletWriteI2C(&headset, bytes.data(), 0, 0x61, 2), IOKit::kIOReturnBadArgument);
    // The longest write fills the report exactly: 1 id byte, 4 header bytes and 31 data bytes make
    // 36, so the last data byte lands at index 35. The assertion is fatal because the checks below
    // look at the last record, which would otherwise belong to an earlier call.
    ASSERT_EQ(TvAPMQuilletWriteI2C(&headset, bytes.data(), 31, 0x61, 2), IOKit::kIOReturnSuccess);
    const auto& full = headset.records.back().bytes;
    EXPECT_EQ(full[1], 31);  // 35 payload bytes: length, address, register, then the 31
    EXPECT_EQ(full[35], 0x55);
    // One more than the 35 bytes that fit behind the report id.
    std::vector<uint8_t> tooLong(36, 1);
    EXPECT_EQ(TvAPMQuilletWriteReport(&headset, 6, tooLong.data(), 36), IOKit::kIOReturnBadArgument);
}

TEST_F(DeviceCommandsTest, HeadsetStoredColourIsReadFromInputReportFive) {
    ScriptedUsbInterface headset(2);
    // The leading 5 is the report id and must not end up in the colour.
    headset.inputReports.push_back({5, 40, 50, 60});
    // Differs from the answer in all three channels, so a channel that isn't written would be
    // noticed.
    LedColor color{1, 2, 3};
    EXPECT_TRUE(TvAPMQuilletReadLEDColor(&headset, 1, &color));
    EXPECT_EQ(color, (LedColor{40, 50, 60}));
    ASSERT_EQ(headset.records.size(), 2u);
    // The last byte, 23, is the memory address for LED 1 from gEEPROMLedQuillet.
    EXPECT_EQ(std::vector<uint8_t>(headset.records[0].bytes.begin(), headset.records[0].bytes.begin() + 5),
              (std::vector<uint8_t>{4, 0x20, 3, 0, 23}));
    EXPECT_EQ(headset.records[1].value, 0x0105);
    EXPECT_EQ(headset.records[1].index, 2);
    EXPECT_EQ(headset.records[1].length, 4);

    // An empty answer keeps the colour; so do ten failed reads.
    headset.inputReports.push_back({});
    EXPECT_FALSE(TvAPMQuilletReadLEDColor(&headset, 0, &color));
    EXPECT_EQ(color, (LedColor{40, 50, 60}));
    // Equal to the number of tries, so the report queued next must not reach `color`.
    headset.failReads = 10;
    headset.inputReports.push_back({5, 1, 1, 1});
    EXPECT_FALSE(TvAPMQuilletReadLEDColor(&headset, 0, &color));
    EXPECT_EQ(color, (LedColor{40, 50, 60}));
}

}  // namespace
