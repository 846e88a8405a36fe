// The plug-in as the game drives it, through its exports, with scripted devices behind the HID
// seam: attach, messages, hot plug, the stop's restore, and the start/stop rules.
#include "LedPlugin/Client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "LedPlugin/DeviceThreads.h"
#include "Platform/IOKit/testdata/ScriptedHidMonitor.h"
#include "Platform/IOKit/testdata/ScriptedUsbInterface.h"

namespace {

namespace IOKit = Vexmoor::Platform::IOKit;
namespace Foundation = Vexmoor::Platform::Foundation;
using IOKit::ScriptedUsbInterface;
using namespace std::chrono_literals;

// Waits for a condition the threads bring about; the bound only ends a hung test.
template <typename Predicate>
bool WaitFor(Predicate predicate) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

const IOKit::HidDeviceInfo kMouse{"/dev/hidraw-mouse", kTolvaneVendor, kProductDornel, 0};
const IOKit::HidDeviceInfo kKeyboard{"/dev/hidraw-keyboard", kTolvaneVendor, kProductGrisholm, 2};
const IOKit::HidDeviceInfo kHeadset{"/dev/hidraw-headset", kTolvaneVendor, kProductQuillet, 3};

class ClientTest : public ::testing::Test {
protected:
    ClientTest() {
        home_ = ::testing::TempDir() + "/led-client-home-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_);
        oldHome_ = std::getenv("HOME") ? std::getenv("HOME") : "";
        setenv("HOME", home_.c_str(), 1);
        TvAPMResetLightingDefaults();
        TvAPMSetDeviceSource(source_);
    }
    ~ClientTest() override {
        TvAPMUninitialize();
        TvAPMSetDeviceSource(nullptr);
        TvAPMResetLightingDefaults();
        setenv("HOME", oldHome_.c_str(), 1);
        std::filesystem::remove_all(home_);
    }

    static LedColor Colour(ScriptedUsbInterface& usb, uint8_t led) {
        std::lock_guard lock(usb.mutex);
        const auto c = usb.colours[led];
        return {c[0], c[1], c[2]};
    }
    static std::optional<bool> State(ScriptedUsbInterface& usb, uint8_t led) {
        std::lock_guard lock(usb.mutex);
        if (!usb.states.count(led)) return std::nullopt;
        return usb.states[led];
    }
    static size_t Requests(ScriptedUsbInterface& usb) {
        std::lock_guard lock(usb.mutex);
        return usb.records.size();
    }
    // The headset's last colour and output written to LED i's driver.
    static std::pair<std::optional<LedColor>, std::optional<uint8_t>> Headset(ScriptedUsbInterface& usb,
                                                                              int i) {
        std::pair<std::optional<LedColor>, std::optional<uint8_t>> out;
        for (const auto& r : usb.Writes()) {
            if (r.bytes.size() < 8 || r.bytes[0] != 6 ||
                r.bytes[2] != uint8_t(gAPMLedQuillet[size_t(i)] << 1))
                continue;
            if (r.bytes[4] == 0xA2) out.first = LedColor{r.bytes[5], r.bytes[6], r.bytes[7]};
            if (r.bytes[4] == 0xA8) out.second = r.bytes[5];
        }
        return out;
    }
    void WriteSettings(const std::string& body) {
        const std::string dir = home_ + "/Library/Preferences";
        std::filesystem::create_directories(dir);
        auto value = Foundation::ParsePropertyList("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" +
                                                   body + "</dict></plist>");
        ASSERT_TRUE(value);
        ASSERT_TRUE(Foundation::WritePropertyListFile(dir + "/com.tolvane.tharvex.settings.plist", *value));
    }

    std::string home_, oldHome_;
    std::shared_ptr<IOKit::ScriptedHidSource> source_ = std::make_shared<IOKit::ScriptedHidSource>();
    ScriptedUsbInterface mouse_{0}, keyboard_{2}, headset_{3};
};

const LedColor kBand0{5, 141, 114};

TEST_F(ClientTest, StartAndStopFollowTheirRules) {
    EXPECT_EQ(TvAPMUninitialize(), -536870195);
    EXPECT_EQ(TvAPMControl(0, 0, 0, 0, 0), -536870201);
    EXPECT_EQ(TvAPMControl(0, 6, 0, 0, 0), -536870201);
    EXPECT_EQ(TvAPMSetAPMValue(10), 0) << "before the start: dropped";
    EXPECT_EQ(TvAPMOwnBaseUnderAttack(), 0);

    // Two starts at once: one thread, and the other is told the service runs.
    std::promise<void> go;
    std::shared_future<void> ready = go.get_future().share();
    auto start = [&] {
        ready.wait();
        return TvAPMInitialize();
    };
    auto a = std::async(std::launch::async, start), b = std::async(std::launch::async, start);
    go.set_value();
    const int64_t ra = a.get(), rb = b.get();
    EXPECT_EQ(std::min(ra, rb), -536870203);
    EXPECT_EQ(std::max(ra, rb), 0);
    EXPECT_EQ(TvAPMInitialize(), -536870203);
    EXPECT_EQ(StartAPMThread(nullptr), kAPMThreadRunning);

    EXPECT_EQ(TvAPMUninitialize(), 0);
    EXPECT_EQ(TvAPMUninitialize(), -536870195);
    EXPECT_EQ(TvAPMInitialize(), 0) << "a stopped service starts afresh";
    EXPECT_EQ(TvAPMUninitialize(), 0);
}

TEST_F(ClientTest, DevicesPresentAtTheStartAreLitAndCounted) {
    source_->AddPresent(kMouse, &mouse_);
    source_->AddPresent(kKeyboard, &keyboard_);
    source_->AddPresent(kHeadset, &headset_);
    source_->AddPresent({"/dev/hidraw-other", kTolvaneVendor, kProductDornel, 1}, &mouse_);
    ASSERT_EQ(TvAPMInitialize(), 0);
    // Each LED takes its colour before its state, and LED 10 is the last one the attach lights.
    ASSERT_TRUE(WaitFor([&] {
        return State(mouse_, 10) == true && State(keyboard_, 10) == true && Headset(headset_, 2).second;
    }));
    EXPECT_EQ(Colour(mouse_, 4), kBand0);
    EXPECT_EQ(Colour(keyboard_, 10), kBand0);
    EXPECT_EQ(State(mouse_, 4), true);
    EXPECT_EQ(Headset(headset_, 0).first, kBand0);
    const struct { int64_t kind, count; } cases[] = {{0, 3}, {1, 1}, {2, 1}, {3, 1}, {4, 0}, {-1, 0}};
    for (const auto& c : cases) EXPECT_EQ(TvAPMControl(0, 5, c.kind, 0, 0), c.count) << c.kind;

    std::shared_ptr<APMDevice> first;
    {
        std::lock_guard lock(gAPMDeviceListLock);
        first = gAPMDeviceList.front();
    }
    EXPECT_EQ(StartAPMThread(first), kAPMThreadRunning) << "its thread runs already";
}

TEST_F(ClientTest, MessagesReachEachDeviceInOrderAndOnlyKnownOnesLight) {
    source_->AddPresent(kMouse, &mouse_);
    ASSERT_EQ(TvAPMInitialize(), 0);
    // LED 10 is the last one the attach lights.
    ASSERT_TRUE(WaitFor([&] { return State(mouse_, 10) == true; }));
    const size_t lit = Requests(mouse_);
    EXPECT_EQ(TvAPMDisableWindowsKey(1), 0);
    EXPECT_EQ(TvAPMDisableAltTabKey(1), 0);
    EXPECT_EQ(TvAPMControl(0, 4, 40, 0, 0), 0);
    EXPECT_EQ(TvAPMControl(0, 4, 0, 0, 0), 0);
    // A marker: once it shows, every message before it has been handled.
    EXPECT_EQ(TvAPMSetAPMValue(10), 0);
    ASSERT_TRUE(WaitFor([&] { return Requests(mouse_) > lit; }));
    EXPECT_EQ(TvAPMSetAPMValue(60), 0);
    ASSERT_TRUE(WaitFor([&] { return Colour(mouse_, 10) == gAPMBands[1].color; }));
    // Band 0 again (transition and colour for three LEDs), then band 1: nothing in between.
    std::vector<uint8_t> commands;
    {
        std::lock_guard lock(mouse_.mutex);
        for (size_t i = lit; i < mouse_.records.size(); ++i)
            if (mouse_.records[i].requestType == 0x21) commands.push_back(mouse_.records[i].bytes[7]);
    }
    EXPECT_EQ(commands, (std::vector<uint8_t>{7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1}));

    // An event blinks: the LEDs go off, then on again, and the timer ends.
    EXPECT_EQ(TvAPMOwnBaseUnderAttack(), 0);
    ASSERT_TRUE(WaitFor([&] { return State(mouse_, 4) == false; }));
    ASSERT_TRUE(WaitFor([&] { return State(mouse_, 4) == true && Colour(mouse_, 4) == gAPMBands[1].color; }));

    EXPECT_EQ(TvAPMUninitialize(), 0);
    const size_t stopped = Requests(mouse_);
    EXPECT_EQ(TvAPMSetAPMValue(300), 0);
    EXPECT_EQ(TvAPMOwnBaseUnderAttack(), 0);
    EXPECT_EQ(Requests(mouse_), stopped) << "after the stop nothing is sent";
}

TEST_F(ClientTest, HotPlugGivesADeviceItsThreadAndUnplugLeavesItsLightsAlone) {
    ASSERT_EQ(TvAPMInitialize(), 0);
    ASSERT_TRUE(WaitFor([&] { return source_->Watching(); }));
    EXPECT_EQ(TvAPMControl(0, 5, 0, 0, 0), 0);
    ASSERT_TRUE(source_->Plug(kMouse, &mouse_));
    ASSERT_TRUE(WaitFor([&] { return TvAPMControl(0, 5, 1, 0, 0) == 1 && Colour(mouse_, 4) == kBand0; }));
    ASSERT_TRUE(WaitFor([&] { return State(mouse_, 10) == true; })) << "the attach shows all three LEDs";
    const size_t before = mouse_.Writes().size();
    ASSERT_TRUE(source_->Unplug(kMouse.path));
    ASSERT_TRUE(WaitFor([&] { return TvAPMControl(0, 5, 0, 0, 0) == 0; }));
    EXPECT_EQ(TvAPMUninitialize(), 0);
    EXPECT_EQ(mouse_.Writes().size(), before) << "neither the unplug nor the stop touched the removed device";
}

TEST_F(ClientTest, TheStopRestoresAttachTimeLightsWithoutASettingsFile) {
    mouse_.colours[4] = {1, 2, 3};
    mouse_.states[4] = false;
    mouse_.colours[11] = {4, 5, 6};
    mouse_.states[11] = true;
    headset_.inputReports = {{5, 7, 8, 9}, {5, 10, 11, 12}};  // LED 2's read gets no answer
    source_->AddPresent(kMouse, &mouse_);
    source_->AddPresent(kHeadset, &headset_);
    ASSERT_EQ(TvAPMInitialize(), 0);
    ASSERT_TRUE(WaitFor([&] { return Colour(mouse_, 10) == kBand0 && Headset(headset_, 2).second; }));
    // The mouse's LED 10 read fails: nothing is known to put back there.
    EXPECT_EQ(TvAPMUninitialize(), 0);
    EXPECT_EQ(Colour(mouse_, 4), (LedColor{1, 2, 3}));
    EXPECT_EQ(State(mouse_, 4), false);
    EXPECT_EQ(Colour(mouse_, 11), (LedColor{4, 5, 6}));
    EXPECT_EQ(State(mouse_, 11), true);
    EXPECT_EQ(Headset(headset_, 0).first, (LedColor{7, 8, 9}));
    EXPECT_EQ(Headset(headset_, 1).first, (LedColor{10, 11, 12}));
    EXPECT_EQ(Headset(headset_, 2).first, kBand0) << "an unknown colour is not written back";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Headset(headset_, i).second, 63) << i;
}

TEST_F(ClientTest, TheStopRestoresTheProfileWithASettingsFile) {
    WriteSettings(
        "<key>dornel</key><dict><key>settings</key><dict><key>profileid</key><integer>1</integer></dict>"
        "<key>profiles</key><array><dict><key>ledstate</key><integer>5</integer>"
        "<key>apmstate</key><integer>7</integer><key>ledcolors</key><array>"
        "<dict><key>r</key><integer>11</integer><key>g</key><integer>12</integer><key>b</key><integer>13</"
        "integer></dict>"
        "<dict><key>r</key><integer>21</integer><key>g</key><integer>22</integer><key>b</key><integer>23</"
        "integer></dict>"
        "<dict><key>r</key><integer>31</integer><key>g</key><integer>32</integer><key>b</key><integer>33</"
        "integer></dict>"
        "</array></dict></array></dict>"
        "<key>quillet</key><dict><key>settings</key><dict><key>profileid</key><integer>1</integer></dict>"
        "<key>profiles</key><array><dict><key>ledstate</key><integer>2</integer>"
        "<key>apmstate</key><integer>7</integer></dict></array></dict>");
    headset_.inputReports = {{5, 7, 8, 9}, {5, 10, 11, 12}, {5, 13, 14, 15}};
    source_->AddPresent(kMouse, &mouse_);
    source_->AddPresent(kHeadset, &headset_);
    ASSERT_EQ(TvAPMInitialize(), 0);
    // Only the LEDs the profiles enable take the band's colour: the mouse's 4 and 10, the headset's 1.
    ASSERT_TRUE(WaitFor([&] { return State(mouse_, 10) == true && Headset(headset_, 1).second; }));
    EXPECT_FALSE(State(mouse_, 11).has_value());
    EXPECT_EQ(TvAPMUninitialize(), 0);
    const struct {
        uint8_t led;
        LedColor color;
        bool on;
    } mouse[] = {{4, {11, 12, 13}, true}, {11, {21, 22, 23}, false}, {10, {31, 32, 33}, true}};
    for (const auto& c : mouse) {
        EXPECT_EQ(Colour(mouse_, c.led), c.color) << int(c.led);
        EXPECT_EQ(State(mouse_, c.led), c.on) << int(c.led);
    }
    // The headset: its attach-time colours, its profile's on/off bits.
    const LedColor headset[] = {{7, 8, 9}, {10, 11, 12}, {13, 14, 15}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Headset(headset_, i).first, headset[i]) << i;
        EXPECT_EQ(Headset(headset_, i).second, i == 1 ? 63 : 0) << i;
    }
}

TEST_F(ClientTest, AMessageAfterTheStopBeganIsNotPosted) {
    source_->AddPresent(kMouse, &mouse_);
    ASSERT_EQ(TvAPMInitialize(), 0);
    ASSERT_TRUE(WaitFor([&] { return State(mouse_, 10) == true; }));
    gAPMStopFlag = true;  // what the stop sets first
    EXPECT_FALSE(TvAPMPostMessage({0, 3, 1, 300, 0}));
    EXPECT_EQ(TvAPMUninitialize(), 0);
    EXPECT_NE(Colour(mouse_, 4), gAPMBands[7].color);
}

TEST_F(ClientTest, UnpluggingADeviceInTheMiddleOfItsCommandsEndsItsThread) {
    mouse_.busyReads = 40;  // every command polls a while
    ASSERT_EQ(TvAPMInitialize(), 0);
    ASSERT_TRUE(WaitFor([&] { return source_->Watching(); }));
    ASSERT_TRUE(source_->Plug(kMouse, &mouse_));
    ASSERT_TRUE(WaitFor([&] { return Requests(mouse_) > 3; }));
    ASSERT_TRUE(source_->Unplug(kMouse.path));
    ASSERT_TRUE(WaitFor([&] { return TvAPMControl(0, 5, 0, 0, 0) == 0; }));
    EXPECT_EQ(TvAPMUninitialize(), 0);
}

TEST_F(ClientTest, StoppingDuringAFadeOrAHotPlugEndsEveryThread) {
    source_->AddPresent(kHeadset, &headset_);
    ASSERT_EQ(TvAPMInitialize(), 0);
    ASSERT_TRUE(WaitFor([&] { return Headset(headset_, 2).second.has_value(); }));
    TvAPMSetAPMValue(380);  // a 40-step fade
    ASSERT_TRUE(WaitFor([&] { return Headset(headset_, 0).first != kBand0; }));
    EXPECT_EQ(TvAPMUninitialize(), 0);
    const size_t after = Requests(headset_);
    EXPECT_EQ(Requests(headset_), after);

    ASSERT_EQ(TvAPMInitialize(), 0);
    ASSERT_TRUE(WaitFor([&] { return source_->Watching(); }));
    std::thread plugger([&] {
        for (int i = 0; i < 20; ++i) {
            const IOKit::HidDeviceInfo info{"/dev/hidraw-m" + std::to_string(i), kTolvaneVendor,
                                            kProductDornel, 0};
            if (!source_->Plug(info, &mouse_)) break;
        }
    });
    WaitFor([&] { return TvAPMControl(0, 5, 0, 0, 0) > 0; });
    EXPECT_EQ(TvAPMUninitialize(), 0);
    plugger.join();
    EXPECT_EQ(TvAPMControl(0, 5, 0, 0, 0), 0);
}

// The game posts from its threads while the service starts and stops again and again: a post
// during or after a stop is dropped, and none reaches a loop that is gone. (The sanitizer builds
// are where a fault here shows.)
TEST_F(ClientTest, PostsFromFourThreadsWhileTheServiceStartsAndStops) {
    std::atomic<bool> done{false};
    std::atomic<int64_t> posts{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&, t] {
            while (!done.load()) {
                TvAPMSetAPMValue(50 * t);
                TvAPMControl(0, 4, 1 + t, 0, 0);
                TvAPMControl(0, 5, 0, 0, 0);
                posts += 3;
            }
        });
    }
    const auto rounds = [&](int count) {
        for (int round = 0; round < count; ++round) {
            const int64_t started = TvAPMInitialize();
            const int64_t stopped = TvAPMUninitialize();
            if (started != 0 || stopped != 0) {
                ADD_FAILURE() << "round " << round << ": start " << started << ", stop " << stopped;
                return;
            }
        }
    };
    rounds(1000);
    // With a device, the posts travel on to its thread while the stops end it.
    source_->AddPresent(kMouse, &mouse_);
    rounds(50);
    done = true;
    for (std::thread& t : posters) t.join();
    EXPECT_GT(posts.load(), 0);
    EXPECT_EQ(TvAPMSetAPMValue(1), 0) << "after the last stop: dropped";
}

// Three devices that have stopped answering: the stop restores them side by side, so the game's
// thread waits for one device's commands, not for the sum of all three.
TEST_F(ClientTest, TheStopRestoresDeadDevicesSideBySide) {
    // Once armed, a request waits until a request of each device is pending at the same time,
    // then it and every later one fail as a dead device's do. A stop that restores the devices one
    // after the other never gets there: the first request gives up after the bound, and so does
    // the test.
    struct Rendezvous {
        std::mutex mutex;
        std::condition_variable met;
        bool armed = false, together = false, gaveUp = false;
        int pending = 0;
    };
    class DeadDevice : public ScriptedUsbInterface {
    public:
        DeadDevice(uint8_t interfaceNumber, Rendezvous& rendezvous)
            : ScriptedUsbInterface(interfaceNumber), rendezvous_(rendezvous) {}
        IOKit::IOReturn DeviceRequest(IOKit::ControlRequest& request) override {
            {
                std::unique_lock lock(rendezvous_.mutex);
                if (rendezvous_.armed) {
                    if (!rendezvous_.together && !rendezvous_.gaveUp) {
                        if (++rendezvous_.pending == 3) {
                            rendezvous_.together = true;
                            rendezvous_.met.notify_all();
                        }
                        if (!rendezvous_.met.wait_for(lock, 20s, [&] { return rendezvous_.together; }))
                            rendezvous_.gaveUp = true;
                        --rendezvous_.pending;
                    }
                    request.lengthDone = 0;
                    return IOKit::kIOReturnNotResponding;
                }
            }
            return ScriptedUsbInterface::DeviceRequest(request);
        }

    private:
        Rendezvous& rendezvous_;
    };

    Rendezvous rendezvous;
    DeadDevice mouse(0, rendezvous), keyboard(2, rendezvous), second(0, rendezvous);
    source_->AddPresent(kMouse, &mouse);
    source_->AddPresent(kKeyboard, &keyboard);
    source_->AddPresent({"/dev/hidraw-mouse-2", kTolvaneVendor, kProductDornel, 0}, &second);
    ASSERT_EQ(TvAPMInitialize(), 0);
    // LED 10 is the last one the attach lights: then no device thread sends anything more.
    ASSERT_TRUE(WaitFor([&] {
        return State(mouse, 10) == true && State(keyboard, 10) == true && State(second, 10) == true;
    }));
    {
        std::lock_guard lock(rendezvous.mutex);
        rendezvous.armed = true;
    }
    EXPECT_EQ(TvAPMUninitialize(), 0);
    std::lock_guard lock(rendezvous.mutex);
    EXPECT_TRUE(rendezvous.together) << "the devices were restored one after the other";
    EXPECT_FALSE(rendezvous.gaveUp);
}

}  // namespace
