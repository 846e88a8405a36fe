/*
 * Lists HID devices through hidapi and turns USB-style control requests into report calls on them.
 * An opened interface holds two handles on the same node, hidapi's for feature and input reports
 * and a plain descriptor for output reports. DeviceRequest splits the request into report type and
 * id, picks the matching call and translates between the request's data, which has no id, and
 * buffers that start with one.
 */
#include "Platform/IOKit/UsbHid.h"

#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace Vexmoor::Platform::IOKit {

namespace {

// Listing and opening may each come first and on different threads, so both go through this flag
// and hid_init runs once.
std::once_flag g_init;

void Initialize() {
    std::call_once(g_init, [] { hid_init(); });
}

// Feature reports through hidapi, with the report id in front; output reports through hidraw's
// own request, so the kernel sends a SET_REPORT on the default pipe (hidapi would use an interrupt
// endpoint when the device has one); input reports through GET_REPORT.
class HidInterface : public UsbInterface {
public:
    // Takes ownership of both handles and closes them at the end. The descriptor may be -1, in
    // which case output reports alone are refused.
    HidInterface(hid_device* device, int fd, uint8_t interfaceNumber)
        : device_(device), fd_(fd), interface_(interfaceNumber) {}
    ~HidInterface() override {
        hid_close(device_);
        if (fd_ >= 0) close(fd_);
    }

    IOReturn DeviceRequest(ControlRequest& request) override {
        request.lengthDone = 0;
        if (request.length > 0 && !request.data) return kIOReturnBadArgument;
        // The high byte is the report type and the low byte the id: 0x0305 gives type 3 and id 5.
        const uint8_t type = uint8_t(request.value >> 8);
        const uint8_t id = uint8_t(request.value & 0xFF);
        // One byte more than the data, for the id in front; a request of length 0 still sends or
        // receives that byte.
        std::vector<uint8_t> buffer(size_t(request.length) + 1);
        buffer[0] = id;
        if (request.requestType == 0x21 && request.request == kHidSetReport) {
            if (request.length > 0) std::memcpy(buffer.data() + 1, request.data, request.length);
            int n = -1;
            if (type == kHidReportFeature) {
                n = hid_send_feature_report(device_, buffer.data(), buffer.size());
            } else if (type == kHidReportOutput) {
                if (fd_ < 0) return kIOReturnNoDevice;
                n = ioctl(fd_, HIDIOCSOUTPUT(buffer.size()), buffer.data());
            } else {
                return kIOReturnUnsupported;
            }
            if (n < 0) return kIOReturnNotResponding;
            // The caller's length is reported rather than n, which may count the id byte as well.
            request.lengthDone = request.length;
            return kIOReturnSuccess;
        }
        if (request.requestType == 0xA1 && request.request == kHidGetReport) {
            int n = -1;
            if (type == kHidReportFeature)
                n = hid_get_feature_report(device_, buffer.data(), buffer.size());
            else if (type == kHidReportInput)
                n = hid_get_input_report(device_, buffer.data(), buffer.size());
            else
                return kIOReturnUnsupported;
            if (n < 0) return kIOReturnNotResponding;
            // The answer starts with the report id, which the request's data does not hold.
            const size_t got = n > 0 ? size_t(n) - 1 : 0;
            // An answer of 9 bytes holds 8 of data; with a request length of 4 only 4 are copied,
            // so the caller's buffer is not overrun.
            const size_t copied = std::min<size_t>(got, request.length);
            if (copied > 0) std::memcpy(request.data, buffer.data() + 1, copied);
            request.lengthDone = uint32_t(copied);
            return kIOReturnSuccess;
        }
        return kIOReturnUnsupported;
    }
    uint8_t InterfaceNumber() const override { return interface_; }

private:
    hid_device* device_;
    int fd_;
    uint8_t interface_;
};

}  // namespace

std::vector<HidDeviceInfo> ListHidDevices(uint16_t vendor, const std::vector<uint16_t>& products) {
    Initialize();
    std::vector<HidDeviceInfo> out;
    // Product 0 matches every product of the vendor, and the loop then keeps the wanted ones. An
    // empty product list therefore yields nothing.
    hid_device_info* list = hid_enumerate(vendor, 0);
    for (hid_device_info* d = list; d; d = d->next) {
        if (std::find(products.begin(), products.end(), d->product_id) == products.end()) continue;
        // The path is copied into the entry because the enumeration's own strings are freed below.
        out.push_back({d->path ? d->path : "", d->vendor_id, d->product_id, d->interface_number});
    }
    hid_free_enumeration(list);
    return out;
}

std::unique_ptr<UsbInterface> OpenHidInterface(const HidDeviceInfo& device) {
    Initialize();
    hid_device* handle = hid_open_path(device.path.c_str());
    if (!handle) return nullptr;
    // A failed open does not fail the call: the interface is still returned and can carry feature
    // and input reports.
    const int fd = open(device.path.c_str(), O_RDWR | O_CLOEXEC);
    // A negative interface number, which hidapi gives when it knows none, becomes 0 rather than
    // wrapping to 255.
    return std::make_unique<HidInterface>(handle, fd,
                                          uint8_t(device.interfaceNumber < 0 ? 0 : device.interfaceNumber));
}

}  // namespace Vexmoor::Platform::IOKit
