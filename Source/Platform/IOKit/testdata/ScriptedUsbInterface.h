// Test support: a scripted HID device behind the USB interface seam. It records every request
// (its fields and bytes), answers feature reads with the last report written (busy for a set
// number of reads after each write, then with a set status), serves stored LED colours and states
// to the get commands, answers input reports from a queue, and fails writes or reads on cue.
#pragma once

#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "Platform/IOKit/UsbHid.h"

namespace Vexmoor::Platform::IOKit {

class ScriptedUsbInterface : public UsbInterface {
public:
    struct Record {
        uint8_t requestType, request;
        uint16_t value, index, length;
        uint32_t noDataTimeout, completionTimeout;
        std::vector<uint8_t> bytes;  // what was sent (SET) or answered (GET)
    };

    explicit ScriptedUsbInterface(uint8_t interfaceNumber = 0) : interface_(interfaceNumber) {}

    IOReturn DeviceRequest(ControlRequest& r) override {
        std::lock_guard lock(mutex);
        r.lengthDone = 0;
        Record record{r.requestType,   r.request,           r.value, r.index, r.length,
                      r.noDataTimeout, r.completionTimeout, {}};
        IOReturn result = kIOReturnSuccess;
        if (r.requestType == 0x21) {
            record.bytes.assign(r.data, r.data + r.length);
            if (failWrites > 0) {
                --failWrites;
                result = failCode;
            } else if ((r.value >> 8) == kHidReportFeature) {
                last = record.bytes;
                busyLeft = busyReads;
                Serve();
            }
            if (result == kIOReturnSuccess) r.lengthDone = r.length;
        } else {
            if (failReads > 0) {
                --failReads;
                result = failCode;
            } else if ((r.value >> 8) == kHidReportFeature) {
                std::vector<uint8_t> answer = last;
                answer.resize(r.length, 0);
                if (!answer.empty()) answer[0] = busyLeft > 0 ? 1 : status;
                if (busyLeft > 0) --busyLeft;
                std::memcpy(r.data, answer.data(), r.length);
                r.lengthDone = r.length;
                record.bytes = answer;
            } else if (!inputReports.empty()) {
                std::vector<uint8_t> answer = inputReports.front();
                inputReports.pop_front();
                const size_t n = std::min<size_t>(answer.size(), r.length);
                if (n > 0) std::memcpy(r.data, answer.data(), n);
                r.lengthDone = uint32_t(n);
                record.bytes.assign(answer.begin(), answer.begin() + long(n));
            }
        }
        records.push_back(std::move(record));
        return result;
    }
    uint8_t InterfaceNumber() const override { return interface_; }

    std::vector<Record> Writes() {
        std::lock_guard lock(mutex);
        std::vector<Record> out;
        for (const Record& r : records)
            if (r.requestType == 0x21) out.push_back(r);
        return out;
    }

    std::mutex mutex;
    std::vector<Record> records;
    int busyReads = 0;  // answers "busy" this many times after each write
    uint8_t status = 2;
    int failWrites = 0, failReads = 0;
    IOReturn failCode = kIOReturnNotResponding;
    std::map<uint8_t, std::array<uint8_t, 3>> colours;  // by LED id
    std::map<uint8_t, bool> states;
    std::deque<std::vector<uint8_t>> inputReports;

private:
    // The get commands' answers (class 3): the stored state or colour in data bytes 2 to 4.
    void Serve() {
        if (last.size() < 90 || last[6] != 3) return;
        const uint8_t led = last[9];
        if (last[7] == 0x81) {
            const auto c = colours.count(led) ? colours[led] : std::array<uint8_t, 3>{0, 0, 0};
            last[10] = c[0], last[11] = c[1], last[12] = c[2];
        } else if (last[7] == 0x80) {
            last[10] = states.count(led) && states[led] ? 1 : 0;
        } else if (last[7] == 1) {
            colours[led] = {last[10], last[11], last[12]};
        } else if (last[7] == 0) {
            states[led] = last[10] != 0;
        }
    }

    uint8_t interface_;
    std::vector<uint8_t> last;
    int busyLeft = 0;
};

}  // namespace Vexmoor::Platform::IOKit
