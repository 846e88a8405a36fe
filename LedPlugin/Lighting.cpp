/*
 * Turns settings, APM values and event numbers into LED commands for a device. The settings
 * readers fill the global preferences, bands and effects; TvAPMShowAPMValue and
 * TvAPMPlayEventEffect pick a colour from them and either send it through TvAPMChangeLEDState or
 * leave it in the device's fields for TvAPMTransitionTimer to play out tick by tick. These
 * functions share the device's colours and counters, and the service runs them on that device's
 * own thread. Once the stop flag is set they send nothing more, so the restore in
 * DeviceThreads.cpp has the last word.
 */
#include "LedPlugin/Lighting.h"

#include <cstdlib>

namespace Foundation = Vexmoor::Platform::Foundation;
using Foundation::PlistValue;
using Vexmoor::Platform::IOKit::kIOReturnSuccess;

namespace {

// Upper bounds are inclusive and must ascend, because the first band that reaches the value wins:
// 49 falls in the first band, 50 in the second.
std::array<APMBand, kAPMBandSlots> DefaultBands() {
    std::array<APMBand, kAPMBandSlots> bands{};
    const APMBand table[] = {
        {49, {5, 141, 114}, 0},  {99, {0, 192, 0}, 0},    {149, {192, 192, 0}, 0}, {199, {255, 255, 0}, 0},
        {249, {255, 128, 0}, 0}, {299, {222, 61, 14}, 0}, {349, {1, 210, 0}, 0},   {400, {255, 255, 255}, 0},
    };
    for (size_t i = 0; i < std::size(table); ++i) bands[i] = table[i];
    return bands;
}

// Indexed by event number. Events 1 to 3 start enabled with two blinks in a colour of their own;
// the others start disabled.
std::array<APMEffect, kAPMEffectSlots> DefaultEffects() {
    std::array<APMEffect, kAPMEffectSlots> effects{};
    for (int i = 4; i < kAPMEffectSlots; ++i) effects[size_t(i)] = {0, 0, 0, {255, 0, 0}};
    effects[0] = {0, 0, 0, {255, 0, 0}};
    effects[1] = {1, 2, 1, {0, 0, 255}};
    effects[2] = effects[3] = {1, 2, 1, {192, 0, 192}};
    return effects;
}

// Reads a number leniently: a missing key or an unsuitable kind gives 0, and a real loses its
// fraction. Callers have already checked that `dictionary` is one.
int64_t IntegerOf(const PlistValue& dictionary, std::string_view key) {
    const PlistValue* value = dictionary.Find(key);
    if (!value) return 0;
    switch (value->kind()) {
        case PlistValue::Kind::Integer:
            return value->integer();
        case PlistValue::Kind::Boolean:
            return value->boolean() ? 1 : 0;
        case PlistValue::Kind::Real:
            // Out-of-range reals would make the conversion undefined; such a value reads as 0.
            if (value->real() > -9.2e18 && value->real() < 9.2e18) return int64_t(value->real());
            return 0;
        case PlistValue::Kind::String:
            // Takes the leading decimal digits, so "12x" reads as 12 and text without a number as
            // 0.
            return std::strtoll(value->text().c_str(), nullptr, 10);
        default:
            return 0;
    }
}

// Keeps the low eight bits and does not clamp: 300 reads as 44, -1 as 255.
uint8_t ByteOf(const PlistValue& dictionary, std::string_view key) {
    return uint8_t(IntegerOf(dictionary, key) & 0xFF);
}

LedColor ColorOf(const PlistValue& dictionary) {
    if (!dictionary.Is(PlistValue::Kind::Dictionary)) return {};
    return {ByteOf(dictionary, "r"), ByteOf(dictionary, "g"), ByteOf(dictionary, "b")};
}

// Null covers a parent that is no dictionary, a missing key and a value of another kind, so
// callers need a single test.
const PlistValue* Member(const PlistValue& dictionary, std::string_view key, PlistValue::Kind kind) {
    if (!dictionary.Is(PlistValue::Kind::Dictionary)) return nullptr;
    const PlistValue* value = dictionary.Find(key);
    return value && value->Is(kind) ? value : nullptr;
}

// A finished blink effect leaves its target set; counting that as running would keep an old restore
// colour for the next event after APM values had moved the LEDs on.
bool EffectRunning(const APMDevice& device) {
    // After two of two blinks with no hold left this is false, though `blinkTarget` is still 2.
    return device.blinksDone < device.blinkTarget || device.holdCountdown > 0;
}

}  // namespace

std::array<APMModelPrefs, 3> gAPMDevicePrefs;
std::array<APMBand, kAPMBandSlots> gAPMBands = DefaultBands();
int gAPMBandCount = 8;
std::array<APMEffect, kAPMEffectSlots> gAPMEffects = DefaultEffects();
// Maps a position in the settings file's effects array to an event number: position 7 is event 9.
// Events 8, 10, 15 and 29 have no position. The zeros at the end send surplus entries to slot 0,
// which TvAPMPlayEventEffect refuses to play.
const std::array<int, kAPMEffectSlots> gAPMEffectTable = {1,  2,  3,  4,  5,  6,  7,  9,  11, 12, 13,
                                                          14, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                                                          26, 27, 28, 30, 31, 0,  0,  0,  0,  0};
// Also chooses what the stop restores on models 0 and 1: the profile's lights when true, those
// read at attach when false.
bool gSettingsFileFound = false;
std::atomic<bool> gAPMStopFlag{false};

void TvAPMResetLightingDefaults() {
    gAPMDevicePrefs = {};
    gAPMBands = DefaultBands();
    gAPMBandCount = 8;
    gAPMEffects = DefaultEffects();
    gSettingsFileFound = false;
}

// The result indexes `gAPMDevicePrefs`, so callers must rule out -1 before converting it to
// size_t.
int TvAPMModelIndex(uint16_t productId) {
    switch (productId) {
        case kProductDornel:
            return 0;
        case kProductGrisholm:
            return 1;
        case kProductQuillet:
            return 2;
        default:
            return -1;
    }
}

// Copies the chosen profile of one model into its preferences. Any return before the profile is
// found leaves the earlier preferences as they were.
void TolvaneReadDeviceAPMSettings(const PlistValue& settings, const std::string& modelKey, int model) {
    if (model < 0 || model > 2) return;
    const PlistValue* modelDict = Member(settings, modelKey, PlistValue::Kind::Dictionary);
    if (!modelDict) return;
    const PlistValue* chosen = Member(*modelDict, "settings", PlistValue::Kind::Dictionary);
    if (!chosen) return;
    const PlistValue* profiles = Member(*modelDict, "profiles", PlistValue::Kind::Array);
    // `profileid` counts from 1: 1 picks item 0, while a missing id gives -1 and is rejected
    // below.
    const int64_t position = IntegerOf(*chosen, "profileid") - 1;
    if (!profiles || position < 0 || position >= int64_t(profiles->items().size())) return;
    const PlistValue& profile = profiles->items()[size_t(position)];
    if (!profile.Is(PlistValue::Kind::Dictionary)) return;

    APMModelPrefs& prefs = gAPMDevicePrefs[size_t(model)];
    prefs.ledstate = ByteOf(profile, "ledstate");
    prefs.apmstate = ByteOf(profile, "apmstate");
    // An LED follows APM only if its bit is set in both masks: 7 and 5 give 5, so LEDs 0 and 2 are
    // enabled and LED 1 is not.
    const uint8_t both = prefs.ledstate & prefs.apmstate;
    for (size_t i = 0; i < 3; ++i) prefs.enabled[i] = (both >> i) & 1;
    const PlistValue* colors = Member(profile, "ledcolors", PlistValue::Kind::Array);
    if (colors && colors->items().size() >= 3)
        for (size_t i = 0; i < 3; ++i) prefs.colors[i] = ColorOf(colors->items()[i]);
}

// Bands and effects are replaced independently: an array that is absent keeps the current table,
// one that is present clears it first.
void TolvaneReadAllAPMSettings(const PlistValue& settings) {
    const PlistValue* all = Member(settings, "all", PlistValue::Kind::Dictionary);
    if (!all) return;
    if (const PlistValue* apm = Member(*all, "apm", PlistValue::Kind::Array)) {
        gAPMBands = {};
        // An empty array gives a count of 0, after which TvAPMShowAPMValue finds no band and
        // returns. An entry that is no dictionary still counts and keeps the cleared band.
        gAPMBandCount = int(std::min<size_t>(apm->items().size(), kAPMBandSlots));
        for (size_t i = 0; i < size_t(gAPMBandCount); ++i) {
            const PlistValue& entry = apm->items()[i];
            if (!entry.Is(PlistValue::Kind::Dictionary)) continue;
            gAPMBands[i].upper = uint16_t(IntegerOf(entry, "a") & 0xFFFF);
            gAPMBands[i].color = ColorOf(entry);
        }
    }
    if (const PlistValue* effects = Member(*all, "effects", PlistValue::Kind::Array)) {
        gAPMEffects = {};
        const size_t count = std::min<size_t>(effects->items().size(), kAPMEffectSlots);
        for (size_t i = 0; i < count; ++i) {
            const PlistValue& entry = effects->items()[i];
            if (!entry.Is(PlistValue::Kind::Dictionary)) continue;
            APMEffect& effect = gAPMEffects[size_t(gAPMEffectTable[i])];
            effect.enabled = IntegerOf(entry, "enabled") != 0;
            effect.blink = ByteOf(entry, "blink");
            effect.change = IntegerOf(entry, "change") != 0;
            effect.color = ColorOf(entry);
        }
    }
}

// Without a readable dictionary only the flag changes; the tables keep what they held.
void TolvaneReadAPMSettingsFile(const std::string& path) {
    const std::optional<PlistValue> settings = Foundation::ReadPropertyListFile(path);
    gSettingsFileFound = settings && settings->Is(PlistValue::Kind::Dictionary);
    if (!gSettingsFileFound) return;
    TolvaneReadDeviceAPMSettings(*settings, "dornel", 0);
    TolvaneReadDeviceAPMSettings(*settings, "grisholm", 1);
    TolvaneReadDeviceAPMSettings(*settings, "quillet", 2);
    TolvaneReadAllAPMSettings(*settings);
}

std::string TolvaneAPMSettingsPath() {
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/Library/Preferences/com.tolvane.tharvex.settings.plist";
}

// A null `color` leaves the colour alone; a negative `state` leaves on/off alone, 0 is off and
// above 0 is on. Only LEDs enabled in the profile are touched. Takes the device's lock for the
// whole loop.
void TvAPMChangeLEDState(APMDevice* device, int time, int value, const LedColor* color, int state) {
    if (!device) return;
    const int model = TvAPMModelIndex(device->productId);
    if (model < 0) return;
    const APMModelPrefs& prefs = gAPMDevicePrefs[size_t(model)];
    if ((prefs.ledstate & prefs.apmstate) == 0) return;

    std::lock_guard hold(device->lock);
    for (int i = 0; i < 3; ++i) {
        // The stop's restore may have run while this waited for the device: it has the last word.
        // Asked again for each LED, so that a stop waits for one LED's commands, not three.
        if (gAPMStopFlag.load()) return;
        if (!prefs.enabled[size_t(i)]) continue;
        if (model != 2) {
            const uint8_t led = gAPMLedDornel[size_t(i)];
            if (color) {
                TvAPMDornelSetLEDTransitionTime(device->interface, led, uint16_t(time < 0 ? 0 : time),
                                                uint16_t(value < 1 ? 1 : value));
                // The colour we believe the LEDs show follows only what the device took.
                if (TvAPMDornelSetLEDColor(device->interface, led, *color) == kIOReturnSuccess)
                    device->current = *color;
            }
            if (state >= 0) TvAPMDornelSetLEDState(device->interface, led, state > 0);
            continue;
        }
        // Model 2 gets no transition command; the timer plays the fade in steps. The fields are
        // per device, so each enabled LED sets up the same fade again, and the timer starts once.
        if (color && value > 1 && state != 0) {
            device->fadeTotal = kQuilletFadeSteps;
            device->fadeStep = 0;
            device->fadeFrom = device->current;
            device->fadeTo = *color;
            TvAPMStartTransitionTimer(device);
            continue;
        }
        if (color && TvAPMQuilletSetLEDColor(device->interface, i, *color) == kIOReturnSuccess)
            device->current = *color;
        if (state >= 0) TvAPMQuilletSetLEDState(device->interface, i, state > 0);
    }
}

// With the default bands 120 passes 49 and 99 and stops at 149, the third band; 500 exceeds them
// all and keeps the last one.
void TvAPMShowAPMValue(APMDevice* device, int64_t value) {
    if (!device) return;
    int band = gAPMBandCount - 1;
    for (int i = 0; i < gAPMBandCount; ++i) {
        if (int64_t(gAPMBands[size_t(i)].upper) >= value) {
            band = i;
            break;
        }
    }
    if (band < 0 || band >= kAPMBandSlots) return;
    const LedColor color = gAPMBands[size_t(band)].color;
    // A running effect owns the LEDs, so the new colour only becomes the one shown when the effect
    // ends.
    if (EffectRunning(*device)) {
        device->restoreColor = color;
        return;
    }
    TvAPMChangeLEDState(device, 25, 6, &color, -1);
}

void TvAPMPlayEventEffect(APMDevice* device, int eventId) {
    if (!device || eventId < 1 || eventId >= kAPMEffectSlots) return;
    const int model = TvAPMModelIndex(device->productId);
    if (model < 0) return;
    const APMModelPrefs& prefs = gAPMDevicePrefs[size_t(model)];
    const APMEffect& effect = gAPMEffects[size_t(eventId)];
    if ((prefs.ledstate & prefs.apmstate) == 0 || !effect.enabled) return;

    if (effect.blink > 0) {
        // During an effect `current` may be the effect's colour; saving it then would bring that
        // back at the end instead of the APM colour.
        if (!EffectRunning(*device)) device->restoreColor = device->current;
        device->blinksDone = 0;
        device->blinkPhase = 0;
        device->blinkTarget = effect.blink;
        // A blink is two toggles 8 ticks apart, so 16 ticks: two blinks hold for 32 ticks, or 800
        // ms at the 25 ms timer of DeviceThread.
        device->holdCountdown = effect.change ? effect.blink * 16 : 0;
        device->blinkColor = effect.change ? effect.color : device->current;
        TvAPMStartTransitionTimer(device);
        return;
    }
    if (!effect.change) return;
    if (!EffectRunning(*device)) device->restoreColor = device->current;
    device->blinksDone = 0;
    device->blinkTarget = 0;
    // A steady colour for 120 ticks, 3 seconds at 25 ms. The zero `blinkTarget` above also cancels
    // blinks left from an earlier event.
    device->holdCountdown = 120;
    TvAPMChangeLEDState(device, 0, 0, &effect.color, -1);
    TvAPMStartTransitionTimer(device);
}

// `timerActive` keeps a device to one timer; a second would run fades and blinks at double speed.
// TvAPMTransitionTimer clears it whenever it returns false.
void TvAPMStartTransitionTimer(APMDevice* device) {
    if (!device || device->timerActive) return;
    device->timerActive = true;
    if (device->startTimer) device->startTimer(*device);
}

// One tick: advances the fade, the blink and the hold, in that order, and returns whether the
// timer is still needed.
bool TvAPMTransitionTimer(APMDevice* device) {
    if (!device) return false;
    if (gAPMStopFlag.load() || TvAPMModelIndex(device->productId) < 0) {
        device->timerActive = false;
        return false;
    }
    int activity = 0;
    if (device->fadeStep < device->fadeTotal && device->fadeTotal > 0) {
        if (!(device->fadeTo == device->current)) {
            const int step = device->fadeStep + 1, total = device->fadeTotal;
            // Computed in int so that a falling channel can go negative before the division. From
            // 0 to 192, half the steps give 96, and the last step gives `to` exactly.
            auto mix = [&](uint8_t from, uint8_t to) {
                return uint8_t(from + (int(to) - int(from)) * step / total);
            };
            const LedColor next{mix(device->fadeFrom.red, device->fadeTo.red),
                                mix(device->fadeFrom.green, device->fadeTo.green),
                                mix(device->fadeFrom.blue, device->fadeTo.blue)};
            // The zero `value` makes this a direct write; above 1 it would start the fade anew on
            // model 2.
            TvAPMChangeLEDState(device, 0, 0, &next, -1);
            activity = 1;
        }
        ++device->fadeStep;
    }
    if (device->blinksDone < device->blinkTarget && device->blinkTarget > 0) {
        if (--device->blinkPhase <= 0) {
            // Without a hold the last blink must bring the restore colour itself; with one, the
            // end of the hold does.
            const bool last = device->blinksDone == device->blinkTarget - 1 && device->holdCountdown <= 0;
            const LedColor color = last ? device->restoreColor : device->blinkColor;
            device->blinkPhase = 8;
            device->on = !device->on;
            TvAPMChangeLEDState(device, 0, 0, &color, device->on ? 1 : 0);
            // Counted only on the switch to on, so a finished effect leaves the LEDs lit.
            if (device->on) ++device->blinksDone;
        }
        ++activity;
    }
    if (device->holdCountdown > 0) {
        if (--device->holdCountdown == 0) {
            const LedColor color = device->restoreColor;
            TvAPMChangeLEDState(device, 0, 0, &color, 1);
        }
        ++activity;
    }
    if (activity == 0) {
        device->timerActive = false;
        return false;
    }
    return true;
}
