/*
 * Watches udev for "hidraw" nodes that come and go and reports them through the caller's
 * callbacks. Start sets up the monitor and an eventfd and hands both to one thread; Stop writes to
 * the eventfd, joins the thread and only then releases them. The vendor and product lists are not
 * changed after construction, so the thread and the callers of Present share them without a lock.
 */
#include "Platform/IOKit/HidMonitor.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <thread>

namespace Vexmoor::Platform::IOKit {

namespace {

class UdevHidSource : public HidDeviceSource {
public:
    UdevHidSource(uint16_t vendor, std::vector<uint16_t> products)
        : vendor_(vendor), products_(std::move(products)) {}
    ~UdevHidSource() override { Stop(); }

    std::vector<HidDeviceInfo> Present() override { return ListHidDevices(vendor_, products_); }
    std::unique_ptr<UsbInterface> Open(const HidDeviceInfo& device) override {
        return OpenHidInterface(device);
    }

    bool Start(Events events) override {
        if (thread_.joinable()) return false;
        udev_ = udev_new();
        if (!udev_) return false;
        // The "udev" group delivers events after the udev daemon has handled them, so without that
        // daemon the monitor may start and stay silent.
        monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (!monitor_ || wake_ < 0 ||
            udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) < 0 ||
            udev_monitor_enable_receiving(monitor_) < 0) {
            Release();
            return false;
        }
        // The callbacks move into the thread's own closure, so they live as long as the loop that
        // calls them.
        thread_ = std::thread([this, events = std::move(events)] { Watch(events); });
        return true;
    }

    // May be called twice or without a Start: the thread is then not joinable and Release finds
    // nothing to free. It must not be called from a callback, which runs on the very thread being
    // joined.
    void Stop() override {
        if (thread_.joinable()) {
            const uint64_t one = 1;
            if (write(wake_, &one, sizeof one) < 0) {
                // The eventfd cannot be full with one write; nothing else can fail here.
            }
            thread_.join();
        }
        Release();
    }

private:
    void Watch(const Events& events) {
        pollfd fds[2] = {{udev_monitor_get_fd(monitor_), POLLIN, 0}, {wake_, POLLIN, 0}};
        while (true) {
            if (poll(fds, 2, -1) < 0) continue;
            // The wake descriptor is looked at first, so a device event that arrives together with
            // the stop is dropped.
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            udev_device* device = udev_monitor_receive_device(monitor_);
            if (!device) continue;
            const char* action = udev_device_get_action(device);
            const char* node = udev_device_get_devnode(device);
            if (action && node) {
                const std::string path = node, what = action;
                if (what == "add" && events.added) {
                    // The event gives only a node path, so the device list is read again to find
                    // its ids; a node of another vendor or product matches nothing and is not
                    // reported.
                    for (const HidDeviceInfo& info : Present())
                        if (info.path == path) events.added(info);
                } else if (what == "remove" && events.removed) {
                    // A removed device can no longer be listed, so this passes on the path of any
                    // hidraw node, including ones never reported as added.
                    events.removed(path);
                }
            }
            udev_device_unref(device);
        }
    }

    // Resetting the fields makes a second call harmless and lets Start run again after a Stop or a
    // failed start.
    void Release() {
        if (monitor_) udev_monitor_unref(monitor_);
        if (udev_) udev_unref(udev_);
        if (wake_ >= 0) close(wake_);
        monitor_ = nullptr;
        udev_ = nullptr;
        wake_ = -1;
    }

    uint16_t vendor_;
    std::vector<uint16_t> products_;
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    int wake_ = -1;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<HidDeviceSource> MakeUdevHidSource(uint16_t vendor, std::vector<uint16_t> products) {
    return std::make_unique<UdevHidSource>(vendor, std::move(products));
}

}  // namespace Vexmoor::Platform::IOKit
