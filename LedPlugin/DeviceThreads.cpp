#include "LedPlugin/DeviceThreads.h"

#include <algorithm>
#include <system_error>

namespace IOKit = Vexmoor::Platform::IOKit;
using Vexmoor::Platform::CoreFoundation::RunLoop;

// Never destroyed: a game may end without stopping the service, and its threads must not meet a
// destroyed context, list or thread object while the process's exit runs (the library's own
// teardown stops them, Client.cpp).
APMThreadContext& gAPMThread = *new APMThreadContext;
std::vector<std::shared_ptr<APMDevice>>& gAPMDeviceList = *new std::vector<std::shared_ptr<APMDevice>>;
std::mutex gAPMDeviceListLock;

namespace {

std::mutex gSourceLock;
// Guards gAPMThread's loop pointer: the game's threads post while a start or stop swaps it.
std::mutex gMainLoopLock;

std::shared_ptr<RunLoop> MainLoop() {
    std::lock_guard lock(gMainLoopLock);
    return gAPMThread.runLoop;
}
std::shared_ptr<IOKit::HidDeviceSource>& gSource = *new std::shared_ptr<IOKit::HidDeviceSource>;

struct Match {
    uint16_t product;
    int interfaceNumber;
};
constexpr Match kMatches[] = {{kProductDornel, 0}, {kProductGrisholm, 2}, {kProductQuillet, 3}};

bool Matches(const IOKit::HidDeviceInfo& info) {
    if (info.vendor != kTolvaneVendor) return false;
    return std::any_of(std::begin(kMatches), std::end(kMatches), [&](const Match& m) {
        return m.product == info.product && m.interfaceNumber == info.interfaceNumber;
    });
}

void APMThreadHandleMessage(APMDevice* device, const APMMessage& message) {
    if (gAPMStopFlag.load() || device->context.stop.load()) return;
    if (TvAPMModelIndex(device->productId) < 0) return;
    if (message.type == 3 && message.kind == 1) {
        TvAPMShowAPMValue(device, message.data);
    } else if (message.type == 4 && message.kind >= 1 && message.kind <= 31) {
        TvAPMPlayEventEffect(device, int(message.kind));
    }
    // The keyboard's key requests (type 3, kinds 2 and 3) have no device command.
}

void ReadAttachLights(APMDevice* device) {
    const int model = TvAPMModelIndex(device->productId);
    if (model < 0) return;
    std::lock_guard hold(device->lock);
    for (size_t i = 0; i < 3; ++i) {
        // A stop waits for this: a slow device must not hold it for all three LEDs.
        if (gAPMStopFlag.load()) return;
        // A read that failed leaves the LED unknown, so the stop writes nothing back for it.
        if (model != 2) {
            bool on = false;
            if (TvAPMDornelGetLEDState(device->interface, gAPMLedDornel[i], &on) == IOKit::kIOReturnSuccess)
                device->attachStates[i] = on;
            LedColor color;
            if (TvAPMDornelGetLEDColor(device->interface, gAPMLedDornel[i], &color) ==
                IOKit::kIOReturnSuccess)
                device->attachColors[i] = color;
        } else {
            LedColor color;
            if (TvAPMQuilletReadLEDColor(device->interface, int(i), &color)) device->attachColors[i] = color;
        }
    }
}

void DeviceThread(std::shared_ptr<APMDevice> device) {
    const std::shared_ptr<RunLoop> loop = device->context.runLoop;
    APMDevice* raw = device.get();
    raw->startTimer = [loop](APMDevice& d) {
        APMDevice* target = &d;
        loop->AddTimer(std::chrono::milliseconds(25), [target] { return TvAPMTransitionTimer(target); });
    };
    ReadAttachLights(raw);
    const LedColor first = gAPMBands[0].color;
    TvAPMChangeLEDState(raw, 0, 0, &first, 1);
    loop->Run();
    raw->startTimer = nullptr;
}

// A device that appeared: a matching interface gets its record and its thread.
void APMDeviceAdded(IOKit::HidDeviceSource& source, const IOKit::HidDeviceInfo& info) {
    if (!Matches(info)) return;
    {
        std::lock_guard lock(gAPMDeviceListLock);
        for (const auto& d : gAPMDeviceList)
            if (d->path == info.path) return;
    }
    std::unique_ptr<IOKit::UsbInterface> usb = source.Open(info);
    if (!usb) return;
    auto device = std::make_shared<APMDevice>();
    device->owned = std::move(usb);
    device->interface = device->owned.get();
    device->path = info.path;
    device->vendorId = info.vendor;
    device->productId = info.product;
    device->interfaceNumber = uint16_t(info.interfaceNumber);
    {
        std::lock_guard lock(gAPMDeviceListLock);
        gAPMDeviceList.push_back(device);
    }
    if (StartAPMThread(device) != 0) {
        std::lock_guard lock(gAPMDeviceListLock);
        std::erase(gAPMDeviceList, device);
    }
}

// The lights of a removed device are left as they are.
void APMDeviceRemoved(const std::string& path) {
    std::shared_ptr<APMDevice> device;
    {
        std::lock_guard lock(gAPMDeviceListLock);
        auto it = std::find_if(gAPMDeviceList.begin(), gAPMDeviceList.end(),
                               [&](const auto& d) { return d->path == path; });
        if (it == gAPMDeviceList.end()) return;
        device = *it;
        gAPMDeviceList.erase(it);
    }
    StopAPMThread(device);
}

void MainThread() {
    std::shared_ptr<IOKit::HidDeviceSource> source;
    {
        std::lock_guard lock(gSourceLock);
        source = gSource;
    }
    if (!source)
        source =
            IOKit::MakeUdevHidSource(kTolvaneVendor, {kProductDornel, kProductGrisholm, kProductQuillet});
    const std::shared_ptr<RunLoop> loop = MainLoop();
    IOKit::HidDeviceSource* s = source.get();
    // The watch goes first so that a device plugged in during the first pass is not missed (one
    // seen twice is attached once). Without a watch the thread still runs: messages are taken, no
    // device arrives later.
    source->Start(
        {[loop, s](const IOKit::HidDeviceInfo& info) { loop->Post([s, info] { APMDeviceAdded(*s, info); }); },
         [loop](const std::string& path) { loop->Post([path] { APMDeviceRemoved(path); }); }});
    for (const IOKit::HidDeviceInfo& info : source->Present()) APMDeviceAdded(*source, info);
    loop->Run();
    source->Stop();
    std::vector<std::shared_ptr<APMDevice>> devices;
    {
        std::lock_guard lock(gAPMDeviceListLock);
        devices.swap(gAPMDeviceList);
    }
    for (const auto& device : devices) StopAPMThread(device);
}

void ForwardToDevices(const APMMessage& message) {
    if (gAPMStopFlag.load()) return;
    std::lock_guard lock(gAPMDeviceListLock);
    for (const auto& device : gAPMDeviceList) {
        if (!device->context.runLoop) continue;
        APMDevice* raw = device.get();
        device->context.runLoop->Post([raw, message] { APMThreadHandleMessage(raw, message); });
    }
}

void RestoreLights(APMDevice* device) {
    const int model = TvAPMModelIndex(device->productId);
    if (model < 0) return;
    const APMModelPrefs& prefs = gAPMDevicePrefs[size_t(model)];
    std::lock_guard hold(device->lock);
    for (size_t i = 0; i < 3; ++i) {
        const bool profileOn = (prefs.ledstate >> i) & 1;
        if (model == 2) {
            if (device->attachColors[i])
                TvAPMQuilletSetLEDColor(device->interface, int(i), *device->attachColors[i]);
            TvAPMQuilletSetLEDState(device->interface, int(i), profileOn);
            continue;
        }
        const uint8_t led = gAPMLedDornel[i];
        TvAPMDornelSetLEDTransitionTime(device->interface, led, 0, 1);
        if (gSettingsFileFound) {
            TvAPMDornelSetLEDColor(device->interface, led, prefs.colors[i]);
            TvAPMDornelSetLEDState(device->interface, led, profileOn);
        } else {
            if (device->attachColors[i])
                TvAPMDornelSetLEDColor(device->interface, led, *device->attachColors[i]);
            if (device->attachStates[i])
                TvAPMDornelSetLEDState(device->interface, led, *device->attachStates[i]);
        }
    }
}

// Each device on a thread of its own: a slow or dead device holds the stop for its own commands
// only, not for the sum of every device's.
void RestoreAllLights() {
    std::vector<std::shared_ptr<APMDevice>> devices;
    {
        std::lock_guard lock(gAPMDeviceListLock);
        for (const auto& d : gAPMDeviceList)
            if (TvAPMModelIndex(d->productId) >= 0) devices.push_back(d);
    }
    std::vector<std::thread> restores;
    for (const auto& d : devices) {
        try {
            restores.emplace_back([d] { RestoreLights(d.get()); });
        } catch (const std::system_error&) {
            RestoreLights(d.get());
        }
    }
    for (std::thread& t : restores) t.join();
}

}  // namespace

void TvAPMSetDeviceSource(std::shared_ptr<IOKit::HidDeviceSource> source) {
    std::lock_guard lock(gSourceLock);
    gSource = std::move(source);
}

int StartAPMThread(const std::shared_ptr<APMDevice>& device) {
    APMThreadContext& context = device ? device->context : gAPMThread;
    {
        std::unique_lock lock(gMainLoopLock, std::defer_lock);
        if (!device) lock.lock();
        if (context.runLoop) return kAPMThreadRunning;
        // Cleared before the thread exists, so its first messages are not taken for a stop.
        context.stop = false;
        if (!device) gAPMStopFlag = false;
        context.runLoop = std::make_shared<RunLoop>();
    }
    try {
        if (device)
            context.thread = std::thread(DeviceThread, device);
        else
            context.thread = std::thread(MainThread);
    } catch (const std::system_error& error) {
        std::unique_lock lock(gMainLoopLock, std::defer_lock);
        if (!device) lock.lock();
        context.runLoop.reset();
        return error.code().value() ? error.code().value() : -1;
    }
    return 0;
}

void StopAPMThread(const std::shared_ptr<APMDevice>& device) {
    APMThreadContext& context = device ? device->context : gAPMThread;
    context.stop = true;
    if (!device) {
        gAPMStopFlag = true;
        RestoreAllLights();
    }
    // The main context's loop is read by every post: it changes only under the lock they take.
    std::unique_lock lock(gMainLoopLock, std::defer_lock);
    if (!device) lock.lock();
    const std::shared_ptr<RunLoop> loop = context.runLoop;
    if (lock.owns_lock()) lock.unlock();
    if (loop) loop->Stop();
    if (context.thread.joinable() && context.thread.get_id() != std::this_thread::get_id())
        context.thread.join();
    if (!device) lock.lock();
    context.runLoop.reset();
}

bool TvAPMServiceRunning() {
    return MainLoop() != nullptr;
}

bool TvAPMPostMessage(const APMMessage& message) {
    const std::shared_ptr<RunLoop> loop = MainLoop();
    if (!loop || gAPMStopFlag.load()) return false;
    return loop->Post([message] { ForwardToDevices(message); });
}

int64_t TvAPMCountDevices(int64_t kind) {
    std::lock_guard lock(gAPMDeviceListLock);
    int64_t count = 0;
    for (const auto& device : gAPMDeviceList) {
        const int model = TvAPMModelIndex(device->productId);
        if (model >= 0 && (kind == 0 || kind == model + 1)) ++count;
    }
    return count;
}
