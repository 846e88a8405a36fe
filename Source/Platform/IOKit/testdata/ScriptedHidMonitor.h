// Test support: a scripted source of HID devices. Devices given before the start are present;
// Plug and Unplug deliver hot-plug events on the calling thread, as the udev watch does on its own.
#pragma once

#include <map>
#include <mutex>

#include "Platform/IOKit/HidMonitor.h"

namespace Vexmoor::Platform::IOKit {

class ScriptedHidSource : public HidDeviceSource {
public:
    // The interface is shared with the test, which keeps it alive and inspects it.
    void AddPresent(const HidDeviceInfo& info, UsbInterface* interface) {
        std::lock_guard lock(mutex_);
        present_.push_back(info);
        interfaces_[info.path] = interface;
    }
    std::vector<HidDeviceInfo> Present() override {
        std::lock_guard lock(mutex_);
        return present_;
    }
    std::unique_ptr<UsbInterface> Open(const HidDeviceInfo& device) override {
        std::lock_guard lock(mutex_);
        auto it = interfaces_.find(device.path);
        if (it == interfaces_.end()) return nullptr;
        return std::make_unique<Borrowed>(it->second);
    }
    bool Start(Events events) override {
        std::lock_guard lock(mutex_);
        events_ = std::move(events);
        watching_ = true;
        return true;
    }
    void Stop() override {
        std::lock_guard lock(mutex_);
        watching_ = false;
        events_ = {};
    }

    // False when nobody watches.
    bool Plug(const HidDeviceInfo& info, UsbInterface* interface) {
        std::lock_guard lock(mutex_);
        present_.push_back(info);
        interfaces_[info.path] = interface;
        if (!watching_ || !events_.added) return false;
        events_.added(info);
        return true;
    }
    bool Unplug(const std::string& path) {
        std::lock_guard lock(mutex_);
        std::erase_if(present_, [&](const HidDeviceInfo& d) { return d.path == path; });
        if (!watching_ || !events_.removed) return false;
        events_.removed(path);
        return true;
    }
    bool Watching() {
        std::lock_guard lock(mutex_);
        return watching_;
    }

private:
    class Borrowed : public UsbInterface {
    public:
        explicit Borrowed(UsbInterface* to) : to_(to) {}
        IOReturn DeviceRequest(ControlRequest& request) override { return to_->DeviceRequest(request); }
        uint8_t InterfaceNumber() const override { return to_->InterfaceNumber(); }

    private:
        UsbInterface* to_;
    };

    std::mutex mutex_;
    std::vector<HidDeviceInfo> present_;
    std::map<std::string, UsbInterface*> interfaces_;
    Events events_;
    bool watching_ = false;
};

}  // namespace Vexmoor::Platform::IOKit
