// What the lights show and when: the user's per-model profiles, the APM colour bands and the
// per-event effects with their built-in defaults, the one change of LED state every lighting
// decision goes through, and the 25 ms effect timer that runs fades, blinking and timed colours.
// The settings are written at start on the caller's thread, before any device thread exists;
// everything else runs on the device's own thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "LedPlugin/DeviceCommands.h"
#include "Platform/CoreFoundation/RunLoop.h"
#include "Platform/Foundation/PropertyList.h"

inline constexpr uint16_t kTolvaneVendor = 0x1532;
inline constexpr uint16_t kProductDornel = 25;
inline constexpr uint16_t kProductGrisholm = 26;
inline constexpr uint16_t kProductQuillet = 27;
inline constexpr int kAPMBandSlots = 10;
inline constexpr int kAPMEffectSlots = 32;
inline constexpr int kQuilletFadeSteps = 40;
inline constexpr double kAPMTransitionInterval = 0.025;

struct APMModelPrefs {
    uint8_t ledstate = 0xFF;
    uint8_t apmstate = 0xFF;
    std::array<uint8_t, 3> enabled = {1, 1, 1};
    std::array<LedColor, 3> colors = {LedColor{0, 0, 255}, LedColor{0, 0, 255}, LedColor{0, 0, 255}};
};

struct APMBand {
    uint16_t upper = 0;
    LedColor color;
    uint8_t spare = 0;
};

struct APMEffect {
    uint8_t enabled = 0;
    uint8_t blink = 0;
    uint8_t change = 0;
    LedColor color;
};

extern std::array<APMModelPrefs, 3> gAPMDevicePrefs;
extern std::array<APMBand, kAPMBandSlots> gAPMBands;
extern int gAPMBandCount;
extern std::array<APMEffect, kAPMEffectSlots> gAPMEffects;
// The event id each position of the settings' "effects" array configures.
extern const std::array<int, kAPMEffectSlots> gAPMEffectTable;
extern bool gSettingsFileFound;
// Set while the service stops: messages and effect ticks then do nothing.
extern std::atomic<bool> gAPMStopFlag;

// Puts the built-in profiles, bands and effects back (they are otherwise kept across starts).
void TvAPMResetLightingDefaults();

// The model index of a product id, or -1 for any other product.
int TvAPMModelIndex(uint16_t productId);

// A run-loop thread: the main device thread or one device's. The loop exists from the start call
// on, so messages posted before the thread runs wait for it.
struct APMThreadContext {
    std::shared_ptr<Vexmoor::Platform::CoreFoundation::RunLoop> runLoop;
    std::thread thread;
    std::atomic<bool> stop{false};
};

// The lighting state of one attached device. Its exchanges with the device go through `lock`, so
// an effect on the device's thread and the stop's restore never interleave their reports.
struct APMDevice {
    Vexmoor::Platform::IOKit::UsbInterface* interface = nullptr;
    std::unique_ptr<Vexmoor::Platform::IOKit::UsbInterface> owned;  // what `interface` points at, when opened
    std::string path;
    uint16_t vendorId = 0, productId = 0, releaseNumber = 0, interfaceNumber = 0;
    std::mutex lock;

    int fadeTotal = 0, fadeStep = 0;
    LedColor fadeFrom, fadeTo;
    LedColor current{128, 128, 128};
    int blinkTarget = 0, blinksDone = 0, blinkPhase = 0, holdCountdown = 0;
    bool on = true;
    LedColor blinkColor, restoreColor;

    // What the LEDs showed at attach; unknown where the read failed.
    std::array<std::optional<bool>, 3> attachStates;
    std::array<std::optional<LedColor>, 3> attachColors;

    // The effect timer runs while this is set; `startTimer` puts it on the device thread's run loop
    // (ticking `TvAPMTransitionTimer` every 25 ms from now on). Without it the caller ticks by hand.
    bool timerActive = false;
    std::function<void(APMDevice&)> startTimer;
    APMThreadContext context;
};

// Reads one model's profile from the settings dictionary; keeps the earlier values when the model,
// its "settings", or the chosen profile is missing.
void TolvaneReadDeviceAPMSettings(const Vexmoor::Platform::Foundation::PlistValue& settings,
                                  const std::string& modelKey, int model);
// Reads the "all" dictionary's bands and effects.
void TolvaneReadAllAPMSettings(const Vexmoor::Platform::Foundation::PlistValue& settings);
// Reads the settings file (all three models and "all"); sets `gSettingsFileFound`.
void TolvaneReadAPMSettingsFile(const std::string& path);
// "Library/Preferences/com.tolvane.tharvex.settings.plist" below the home directory.
std::string TolvaneAPMSettingsPath();

// colour none leaves the colour; state -1 leaves on/off, 0 switches off, above 0 on.
void TvAPMChangeLEDState(APMDevice* device, int time, int value, const LedColor* color, int state);
void TvAPMShowAPMValue(APMDevice* device, int64_t value);
void TvAPMPlayEventEffect(APMDevice* device, int eventId);
void TvAPMStartTransitionTimer(APMDevice* device);
// One tick; false when the timer has ended (then `timerActive` is clear).
bool TvAPMTransitionTimer(APMDevice* device);
