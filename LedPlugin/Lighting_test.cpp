/*
 * Drives the lighting code against scripted USB interfaces and checks the reports written as well
 * as the colour and on/off state they leave behind. Small helpers build property-list text that
 * goes through the platform's parser, so the settings tests cover parsing and reading together.
 * The fixture owns a mouse and a headset without a `startTimer`, so nothing moves until a test
 * ticks by hand and tick counts are exact. Profiles, bands, effects and the stop flag are globals
 * shared by the tests, which is why the fixture resets them.
 */
#include "LedPlugin/Lighting.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Platform/IOKit/testdata/ScriptedUsbInterface.h"
#include "System/Time/Clock.h"

namespace {

namespace IOKit = Vexmoor::Platform::IOKit;
namespace Foundation = Vexmoor::Platform::Foundation;
using IOKit::ScriptedUsbInterface;

// Text that does not parse fails the test but still yields an empty dictionary, so the reader
// under test gets a valid value and the test runs on.
Foundation::PlistValue Settings(const std::string& body) {
    std::string error;
    auto value = Foundation::ParsePropertyList(
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" + body + "</dict></plist>", &error);
    EXPECT_TRUE(value) << error;
    return value ? *value : Foundation::PlistValue::Dictionary();
}

std::string Color(int r, int g, int b) {
    return "<dict><key>r</key><integer>" + std::to_string(r) + "</integer><key>g</key><integer>" +
           std::to_string(g) + "</integer><key>b</key><integer>" + std::to_string(b) + "</integer></dict>";
}

// The array holds a single profile while `profileId` is free: 1 picks that profile, 0 and 2 point
// outside the list.
std::string Profile(int profileId, int ledstate, int apmstate, const std::vector<std::string>& colors) {
    std::string list;
    for (const auto& c : colors) list += c;
    return "<dict><key>settings</key><dict><key>profileid</key><integer>" + std::to_string(profileId) +
           "</integer></dict><key>profiles</key><array><dict><key>ledstate</key><integer>" +
           std::to_string(ledstate) + "</integer><key>apmstate</key><integer>" + std::to_string(apmstate) +
           "</integer><key>ledcolors</key><array>" + list + "</array></dict></array></dict>";
}

std::string Effect(bool enabled, int blink, bool change, int r, int g, int b) {
    return std::string("<dict><key>enabled</key>") + (enabled ? "<true/>" : "<false/>") +
           "<key>blink</key><integer>" + std::to_string(blink) + "</integer><key>change</key>" +
           (change ? "<true/>" : "<false/>") + "<key>r</key><integer>" + std::to_string(r) +
           "</integer><key>g</key><integer>" + std::to_string(g) + "</integer><key>b</key><integer>" +
           std::to_string(b) + "</integer></dict>";
}

class LightingTest : public ::testing::Test {
protected:
    // The stop flag has to be cleared here because a test may end with it set. `startTimer` stays
    // empty, so an effect sets `timerActive` and then waits for hand ticks.
    LightingTest() {
        TvAPMResetLightingDefaults();
        gAPMStopFlag = false;
        mouse_.interface = &mouseUsb_;
        mouse_.productId = kProductDornel;
        headset_.interface = &headsetUsb_;
        headset_.productId = kProductQuillet;
    }
    ~LightingTest() override { TvAPMResetLightingDefaults(); }

    // What the mouse's LED 0 (id 4) shows: its colour and whether it is on.
    struct Shown {
        LedColor color;
        bool on;
        bool operator==(const Shown&) const = default;
    };
    Shown MouseLed() {
        // Colour and on/off state are read under one lock. An LED that never got an on/off command
        // has no entry in `states` and counts as on.
        std::lock_guard lock(mouseUsb_.mutex);
        const auto c = mouseUsb_.colours[4];
        return {{c[0], c[1], c[2]}, mouseUsb_.states.count(4) ? mouseUsb_.states[4] : true};
    }
    // Ticks the effect timer by hand while it runs, noting what LED 0 shows after each tick.
    std::vector<Shown> Tick(APMDevice& device, int limit = 1000) {
        // Entry i holds what tick i + 1 left. The mouse's LED is noted whichever device is ticked,
        // so the trace says nothing about the headset. The limit keeps an effect that fails to end
        // from hanging the test.
        std::vector<Shown> trace;
        while (device.timerActive && int(trace.size()) < limit) {
            TvAPMTransitionTimer(&device);
            trace.push_back(MouseLed());
        }
        return trace;
    }

    // Declaration order matters: `scoped_` refers to `clock_`, and the devices point at the USB
    // interfaces without owning them. Members are destroyed in reverse order, so each one outlives
    // its user.
    Vexmoor::Time::FakeClock clock_;
    Vexmoor::Time::ScopedClockSource scoped_{clock_};
    ScriptedUsbInterface mouseUsb_{0}, headsetUsb_{3};
    APMDevice mouse_, headset_;
};

// The pairs 49/50 and 349/350 sit on either side of a band's upper limit, which itself still
// belongs to the band. Negative values fall into band 0 and very large ones into band 7, the last
// default.
TEST_F(LightingTest, ApmValuesPickTheFirstBandThatHoldsThemOrTheLast) {
    const struct {
        int64_t value;
        int band;
    } cases[] = {{-5, 0},  {0, 0},   {49, 0},  {50, 1},  {99, 1},
                 {349, 6}, {350, 7}, {400, 7}, {401, 7}, {1 << 30, 7}};
    for (const auto& c : cases) {
        // Neighbouring cases share a band, so without this reset the check of `current` could pass
        // on the colour left by the case before.
        mouse_.current = {1, 2, 3};
        TvAPMShowAPMValue(&mouse_, c.value);
        EXPECT_EQ(mouse_.current, gAPMBands[size_t(c.band)].color) << c.value;
        EXPECT_EQ(MouseLed().color, gAPMBands[size_t(c.band)].color) << c.value;
    }
    // The mouse fades on its own: transition 25 then value 6 goes before the colour.
    const auto writes = mouseUsb_.Writes();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[0].bytes[7], 7);
    // Each value takes two bytes, high byte first: 0, 25 and then 0, 6.
    EXPECT_EQ(std::vector<uint8_t>(writes[0].bytes.begin() + 10, writes[0].bytes.begin() + 14),
              (std::vector<uint8_t>{0, 25, 0, 6}));
    EXPECT_EQ(writes[1].bytes[7], 1);
}

TEST_F(LightingTest, BandsAreReadFromTheAllDictionary) {
    // Twelve bands are offered for ten slots, and their limits start above what 16 bits hold:
    // 70000 is kept as 70000 - 65536 = 4464.
    std::string twelve;
    for (int i = 0; i < 12; ++i)
        twelve += "<dict><key>a</key><integer>" + std::to_string(70000 + i * 10) +
                  "</integer><key>r</key><integer>" + std::to_string(i) + "</integer></dict>";
    TolvaneReadAllAPMSettings(
        Settings("<key>all</key><dict><key>apm</key><array>" + twelve + "</array></dict>"));
    EXPECT_EQ(gAPMBandCount, 10);
    // "a" keeps 16 bits, colours their low 8.
    EXPECT_EQ(gAPMBands[0].upper, 70000 - 65536);
    // The last slot holds the tenth entry, so the two surplus ones did not overwrite it. Its
    // missing green and blue read as 0.
    EXPECT_EQ(gAPMBands[9].color, (LedColor{9, 0, 0}));
    EXPECT_EQ(gAPMEffects[1].enabled, 1) << "effects stay when the file has none";

    // An empty array differs from a missing one: it is taken as a setting and clears the bands.
    // Showing a value then sends nothing to the device.
    TolvaneReadAllAPMSettings(Settings("<key>all</key><dict><key>apm</key><array/></dict>"));
    EXPECT_EQ(gAPMBandCount, 0);
    TvAPMShowAPMValue(&mouse_, 10);
    EXPECT_TRUE(mouseUsb_.records.empty());
    EXPECT_EQ(gAPMBands[0].color, (LedColor{0, 0, 0})) << "device threads start with this colour";

    TolvaneReadAllAPMSettings(Settings("<key>other</key><dict/>"));
    EXPECT_EQ(gAPMBandCount, 0) << "no \"all\": the earlier values stay";
}

TEST_F(LightingTest, ModelProfilesFollowTheChosenProfile) {
    const std::vector<std::string> three = {Color(1, 2, 3), Color(4, 5, 6), Color(7, 8, 9)};
    struct Case {
        const char* name;
        std::string model;
        APMModelPrefs expected;
    };
    // 5 is binary 101 and 3 is 011, so bit 0 is the one they share and LED 0 the one left enabled.
    APMModelPrefs ledZeroOnly;
    ledZeroOnly.ledstate = 5;
    ledZeroOnly.apmstate = 3;
    ledZeroOnly.enabled = {1, 0, 0};
    ledZeroOnly.colors = {LedColor{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    // A colour list of two is not applied in part: all three default colours stay, while the two
    // state bytes and the enabled flags are still taken from the profile.
    APMModelPrefs twoColours = ledZeroOnly;
    twoColours.colors = APMModelPrefs{}.colors;
    // With `apmstate` 0 no LED is enabled, although `ledstate` 7 has all three low bits set. The
    // colours are read all the same.
    APMModelPrefs noApm;
    noApm.ledstate = 7;
    noApm.apmstate = 0;
    noApm.enabled = {0, 0, 0};
    noApm.colors = ledZeroOnly.colors;
    const Case cases[] = {
        {"ledstate 5, apmstate 3", Profile(1, 5, 3, three), ledZeroOnly},
        {"two colours", Profile(1, 5, 3, {Color(1, 2, 3), Color(4, 5, 6)}), twoColours},
        {"profile 0", Profile(0, 5, 3, three), APMModelPrefs{}},
        {"profile past the list", Profile(2, 5, 3, three), APMModelPrefs{}},
        {"no settings", "<dict><key>profiles</key><array/></dict>", APMModelPrefs{}},
        {"low 8 bits", Profile(1, 0x105, 0x303, three), ledZeroOnly},
        {"no apmstate", Profile(1, 7, 0, three), noApm},
    };
    for (const Case& c : cases) {
        // The reader keeps earlier values for whatever is missing, so each case must start from
        // the defaults or it would see the profile of the one before.
        TvAPMResetLightingDefaults();
        TolvaneReadDeviceAPMSettings(Settings("<key>grisholm</key>" + c.model), "grisholm", 1);
        const APMModelPrefs& got = gAPMDevicePrefs[1];
        EXPECT_EQ(got.ledstate, c.expected.ledstate) << c.name;
        EXPECT_EQ(got.apmstate, c.expected.apmstate) << c.name;
        EXPECT_EQ(got.enabled, c.expected.enabled) << c.name;
        EXPECT_EQ(got.colors, c.expected.colors) << c.name;
        // Reading model 1 must leave the profile of model 0 alone.
        EXPECT_EQ(gAPMDevicePrefs[0].ledstate, 0xFF) << c.name;
    }
}

TEST_F(LightingTest, EffectsWithoutAPositionNeverPlayOnceEffectsWereRead) {
    // Collects the event ids that start the timer. Each id gets a fresh device, because a
    // `timerActive` left over from the previous id would count as a hit.
    auto playing = [&] {
        std::vector<int> ids;
        for (int id = 1; id < 32; ++id) {
            APMDevice device;
            device.interface = &mouseUsb_;
            device.productId = kProductDornel;
            TvAPMPlayEventEffect(&device, id);
            if (device.timerActive) ids.push_back(id);
        }
        return ids;
    };
    // With the built-in effects, three events play.
    EXPECT_EQ(playing(), (std::vector<int>{1, 2, 3}));

    std::string all;
    // Every position gets an enabled one-blink effect, so an id that still does not play is one
    // that no position configures.
    for (int i = 0; i < 32; ++i) all += Effect(true, 1, false, 0, 0, 0);
    TolvaneReadAllAPMSettings(
        Settings("<key>all</key><dict><key>effects</key><array>" + all + "</array></dict>"));
    std::vector<int> expected;
    for (int id = 1; id < 32; ++id)
        if (id != 8 && id != 10 && id != 15 && id != 29) expected.push_back(id);
    EXPECT_EQ(playing(), expected);
}

// Each off or on phase lasts 8 ticks: off at 1, on at 9, off at 17, on at 25. The LED then keeps
// the effect colour through tick 31 and returns to the band colour at 32. Tick 33 ends the timer.
TEST_F(LightingTest, BlinksWithAChangeShowTheEffectColourThenRestore) {
    const LedColor band{5, 141, 114}, effect{0, 0, 255};
    TvAPMChangeLEDState(&mouse_, 0, 0, &band, 1);
    TvAPMPlayEventEffect(&mouse_, 1);  // 2 blinks, change, blue
    const auto trace = Tick(mouse_);
    ASSERT_EQ(trace.size(), 33u) << "the tick after the restore finds nothing to do";
    const std::vector<std::pair<int, Shown>> expected = {
        {1, {effect, false}}, {9, {effect, true}},  {17, {effect, false}},
        {25, {effect, true}}, {31, {effect, true}}, {32, {band, true}},
    };
    for (const auto& [tick, shown] : expected) EXPECT_EQ(trace[size_t(tick - 1)], shown) << "tick " << tick;
    EXPECT_FALSE(mouse_.timerActive);
}

TEST_F(LightingTest, BlinksWithoutAChangeUseTheCurrentThenTheRestoreColour) {
    // Enabled, two blinks, no change: the effect's own colour 9, 9, 9 must never show up in the
    // trace.
    gAPMEffects[4] = {1, 2, 0, {9, 9, 9}};
    const LedColor first{10, 20, 30}, later{40, 50, 60};
    TvAPMChangeLEDState(&mouse_, 0, 0, &first, 1);
    TvAPMPlayEventEffect(&mouse_, 4);
    // Stops after 16 ticks, at the end of the first blink, with the timer still active.
    auto trace = Tick(mouse_, 16);
    // An APM value during the effect only moves the colour it returns to.
    gAPMBands[0].color = later;
    TvAPMShowAPMValue(&mouse_, 0);
    // The new value has not reached the LED yet. It appears from tick 17, the first of the second
    // blink.
    EXPECT_EQ(MouseLed(), (Shown{first, true}));
    const auto rest = Tick(mouse_);
    trace.insert(trace.end(), rest.begin(), rest.end());
    ASSERT_GE(trace.size(), 25u);
    EXPECT_EQ(trace[0], (Shown{first, false}));
    EXPECT_EQ(trace[8], (Shown{first, true}));
    EXPECT_EQ(trace[16], (Shown{later, false}));
    EXPECT_EQ(trace[24], (Shown{later, true}));
}

// 120 ticks of 25 ms hold the colour for 3 seconds. Tick 119 still shows it, tick 120 restores the
// earlier one and tick 121 ends the timer.
TEST_F(LightingTest, AChangeWithoutBlinksHoldsForOneHundredTwentyTicks) {
    gAPMEffects[5] = {1, 0, 1, {200, 0, 0}};
    const LedColor before{1, 1, 1};
    TvAPMChangeLEDState(&mouse_, 0, 0, &before, 1);
    TvAPMPlayEventEffect(&mouse_, 5);
    EXPECT_EQ(MouseLed().color, (LedColor{200, 0, 0})) << "shown at once";
    const auto trace = Tick(mouse_);
    ASSERT_EQ(trace.size(), 121u);
    EXPECT_EQ(trace[118].color, (LedColor{200, 0, 0}));
    EXPECT_EQ(trace[119], (Shown{before, true}));

    gAPMEffects[6] = {1, 0, 0, {200, 0, 0}};
    TvAPMPlayEventEffect(&mouse_, 6);
    EXPECT_FALSE(mouse_.timerActive) << "no blinks and no change: nothing to play";
}

// The colour to return to has to be taken again when the second effect starts. One kept from the
// first effect would bring back what the mouse showed before the value 60.
TEST_F(LightingTest, AnEventAfterAFinishedEffectReturnsToTheColourShownSince) {
    TvAPMPlayEventEffect(&mouse_, 1);
    Tick(mouse_);
    TvAPMShowAPMValue(&mouse_, 60);  // band 1
    TvAPMPlayEventEffect(&mouse_, 2);
    Tick(mouse_);
    EXPECT_EQ(MouseLed(), (Shown{gAPMBands[1].color, true}));
}

TEST_F(LightingTest, HeadsetFadesInFortySteps) {
    const LedColor blue{0, 0, 255}, green{0, 192, 0};
    TvAPMChangeLEDState(&headset_, 0, 0, &blue, -1);
    // Drops the reports that set the starting blue, so that what is recorded from here on belongs
    // to the fade.
    headsetUsb_.records.clear();
    TvAPMChangeLEDState(&headset_, 25, 6, &green, -1);
    EXPECT_TRUE(headsetUsb_.records.empty()) << "the fade runs on the timer";
    Tick(headset_);
    std::vector<LedColor> led0;
    for (const auto& r : headsetUsb_.Writes())
        if (r.bytes[2] == 0xC2 && r.bytes[4] == 0xA2) led0.push_back({r.bytes[5], r.bytes[6], r.bytes[7]});
    ASSERT_EQ(led0.size(), 40u);
    // The first of 40 steps: green moves by 192 / 40 = 4.8, cut to 4, and blue by 255 / 40 =
    // 6.375, cut to 6, giving 249. The last step must land on the target exactly, with no rounding
    // left over.
    EXPECT_EQ(led0[0], (LedColor{0, 4, 249}));
    EXPECT_EQ(led0.back(), green);
    EXPECT_EQ(headset_.current, green);
}

// Mouse and headset take different paths to the device, so the rule is checked on both: after
// failed writes `current` still holds the old colour.
TEST_F(LightingTest, TheCurrentColourFollowsOnlyCommandsThatSucceeded) {
    const LedColor was{1, 2, 3}, wanted{9, 9, 9};
    mouse_.current = was;
    mouseUsb_.failWrites = 1000;
    TvAPMChangeLEDState(&mouse_, 0, 0, &wanted, -1);
    EXPECT_EQ(mouse_.current, was);
    headset_.current = was;
    headsetUsb_.failWrites = 1000;
    TvAPMChangeLEDState(&headset_, 0, 0, &wanted, -1);
    EXPECT_EQ(headset_.current, was);
}

TEST_F(LightingTest, NothingLightsForOtherProductsDisabledModelsOrAfterTheStop) {
    const LedColor c{1, 2, 3};
    APMDevice other;
    other.interface = &mouseUsb_;
    other.productId = 99;
    TvAPMChangeLEDState(&other, 0, 0, &c, 1);
    TvAPMPlayEventEffect(&other, 1);
    // `enabled` keeps its default of 1, 1, 1 here, so it is `apmstate` 0 that silences the mouse.
    gAPMDevicePrefs[0].apmstate = 0;
    TvAPMChangeLEDState(&mouse_, 0, 0, &c, 1);
    TvAPMPlayEventEffect(&mouse_, 1);
    EXPECT_TRUE(mouseUsb_.records.empty());

    gAPMDevicePrefs[0] = {};
    TvAPMPlayEventEffect(&mouse_, 1);
    // The effect has to be running before the flag is set, otherwise the tick below would have
    // nothing to end.
    ASSERT_TRUE(mouse_.timerActive);
    gAPMStopFlag = true;
    // Starting the effect may have written reports; what counts is that the tick after the stop
    // adds none.
    mouseUsb_.records.clear();
    EXPECT_FALSE(TvAPMTransitionTimer(&mouse_));
    EXPECT_FALSE(mouse_.timerActive);
    EXPECT_TRUE(mouseUsb_.records.empty());
}

TEST_F(LightingTest, ASettingsFileThatCannotBeReadKeepsWhatWasRead) {
    const std::string dir = ::testing::TempDir() + "/lighting-settings";
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/settings.plist";
    ASSERT_TRUE(Foundation::WritePropertyListFile(
        path,
        Settings("<key>dornel</key>" + Profile(1, 1, 1, {Color(1, 1, 1), Color(2, 2, 2), Color(3, 3, 3)}))));
    TolvaneReadAPMSettingsFile(path);
    EXPECT_TRUE(gSettingsFileFound);
    EXPECT_EQ(gAPMDevicePrefs[0].ledstate, 1);
    std::filesystem::remove(path);
    // The failed read clears the found flag but leaves the profile from the first read in place.
    TolvaneReadAPMSettingsFile(path);
    EXPECT_FALSE(gSettingsFileFound);
    EXPECT_EQ(gAPMDevicePrefs[0].ledstate, 1);
    // The file had no "all" dictionary, so the eight built-in bands are still there.
    EXPECT_EQ(gAPMBandCount, 8);
}

}  // namespace
