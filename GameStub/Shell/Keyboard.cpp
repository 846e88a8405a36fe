/*
 * Turns key codes and event flags into text through the current input source, and keeps the usual
 * texts in a table. The free functions share one process-wide State holding a borrowed pointer to
 * the current record, which OsServerKeyboardWatch can supply from the X server. A detected change
 * ends in OsInputSourceChanged, which refreshes the cache, then the key mapping, and then runs the
 * callback. Making another record current or cycling to another source does not refresh the cache,
 * so a rebuild has to follow.
 */
#include "GameStub/Shell/Keyboard.h"

#include <array>
#include <memory>

#include "GameStub/Shell/KeyMapping.h"

namespace Carbon = Vexmoor::Platform::Carbon;

namespace {

constexpr uint32_t kCachedKeys = 127;
// One slot for each combination of four modifiers, so the 0 to 15 that OsCacheSlot yields is in
// range.
constexpr uint32_t kCacheSlots = 16;
// Control, the numeric keypad's neighbours, help, the function keys and above are never cached.
constexpr uint64_t kUncachedFlags = 0xFFC40000;

struct State {
    // Borrowed, not owned: the record has to stay alive for as long as it is current.
    OsInputSourceRecord* current = nullptr;
    // A null entry means that the key types nothing with those modifiers, or that the cache has
    // not been filled since it was cleared.
    std::array<std::array<std::unique_ptr<const std::string>, kCacheSlots>, kCachedKeys> cache;
    bool layoutTracking = false;
    bool commandClick = false;
    OsInputSourceChangedCallback callback = nullptr;
    void* callbackArgument = nullptr;
    uint32_t (*layoutTypeSource)() = nullptr;
};

State& TheState() {
    static State state;
    return state;
}

// The flags each cache slot stands for.
uint64_t FlagsOfSlot(uint32_t slot) {
    // The inverse of OsCacheSlot: slot 6 gives Option and Shift, which map back to 4 + 2. The two
    // must agree bit for bit, or lookups would return the text of other modifiers.
    uint64_t flags = 0;
    if (slot & 8) flags |= kEventFlagCapsLock;
    if (slot & 4) flags |= kEventFlagOption;
    if (slot & 2) flags |= kEventFlagShift;
    if (slot & 1) flags |= kEventFlagCommand;
    return flags;
}

}  // namespace

uint32_t OsKeyboardLayoutType() {
    State& s = TheState();
    if (s.layoutTypeSource) return s.layoutTypeSource();
    return s.current && s.current->sources ? s.current->sources->LayoutType() : 0;
}

const char* OsKeyboardLayoutTypeName(const OsInputSourceRecord* record) {
    switch (record ? record->layoutType : 0) {
        case Carbon::kLayoutAnsi:
            return "ANSI";
        case Carbon::kLayoutIso:
            return "ISO";
        case Carbon::kLayoutJis:
            return "JIS";
        default:
            return "Unknown";
    }
}

OsInputSourceRecord* OsCurrentInputSource() {
    return TheState().current;
}

void OsSetCurrentInputSource(OsInputSourceRecord* record) {
    TheState().current = record;
}

std::string OsInputSourceId(const OsInputSourceRecord* record) {
    if (!record || !record->sources) return std::string();
    return record->sources->Id(record->sources->Selected());
}

uint32_t OsModifiersForFlags(uint64_t flags) {
    uint32_t state = 0;
    if (flags & kEventFlagCapsLock) state |= 0x400;
    if (flags & kEventFlagShift) state |= 0x200;
    if (flags & kEventFlagOption) state |= 0x800;
    if (flags & kEventFlagControl) state |= 0x1000;
    if (flags & kEventFlagCommand) state |= 0x100;
    return state;
}

std::string OsTranslateKeyUnicode(const OsInputSourceRecord* record, uint32_t keyCode, uint64_t flags) {
    if (!record || !record->sources) return std::string();
    // The modifier bits start at bit 8 and KeyText takes them shifted down: Shift and Option make
    // 0xA00, passed as 0x0A.
    return record->sources->KeyText(keyCode, OsModifiersForFlags(flags) >> 8);
}

std::string OsTranslateKey(const OsInputSourceRecord* record, uint32_t keyCode, uint64_t flags) {
    // Every XKB layout is a Unicode layout: the old-style translation has nothing to do here.
    return OsTranslateKeyUnicode(record, keyCode, flags);
}

uint16_t OsTranslateKeyToCharacter(const OsInputSourceRecord* record, uint32_t keyCode, uint64_t flags) {
    const std::string text = OsTranslateKeyUnicode(record, keyCode, flags);
    if (text.empty()) return 0;
    // The first UTF-16 unit of the first character.
    const auto* b = reinterpret_cast<const uint8_t*>(text.data());
    uint32_t c = b[0];
    // The lead byte tells how many continuation bytes follow: 0xE2 means two.
    size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // Strips the length marker from the lead byte: with two extra bytes the mask is 0x0F, so 0xE2
    // leaves 2.
    if (extra) c &= 0x3F >> extra;
    // Each continuation byte adds six bits, so E2 82 AC runs 2, 0x82, 0x20AC. The size check stops
    // at the end of the text.
    for (size_t i = 1; i <= extra && i < text.size(); ++i) c = (c << 6) | (b[i] & 0x3F);
    // A character beyond 16 bits yields its high surrogate alone: 0x1F600 gives 0xD83D.
    if (c > 0xFFFF) return uint16_t(0xD800 + ((c - 0x10000) >> 10));
    return uint16_t(c);
}

uint32_t OsCacheSlot(uint64_t flags) {
    return ((flags & kEventFlagCapsLock) ? 8 : 0) | ((flags & kEventFlagOption) ? 4 : 0) |
           ((flags & kEventFlagShift) ? 2 : 0) | ((flags & kEventFlagCommand) ? 1 : 0);
}

const std::string* OsCachedKeyText(uint32_t keyCode, uint64_t flags) {
    if (keyCode >= kCachedKeys) return nullptr;
    State& s = TheState();
    // OsCacheSlot ignores Control, so without this branch a key with Control would get the text of
    // the key without it.
    if (flags & kUncachedFlags) {
        // Translated on the spot; kept per thread until the next such key.
        thread_local std::string spot;
        spot = OsTranslateKey(s.current, keyCode, flags);
        return spot.empty() ? nullptr : &spot;
    }
    return s.cache[keyCode][OsCacheSlot(flags)].get();
}

void OsRebuildCharacterCache() {
    State& s = TheState();
    for (uint32_t key = 0; key < kCachedKeys; ++key)
        for (uint32_t slot = 0; slot < kCacheSlots; ++slot) {
            const std::string text = OsTranslateKey(s.current, key, FlagsOfSlot(slot));
            // A slot whose text is unchanged keeps its string object, so a pointer from
            // OsCachedKeyText survives a rebuild unless that slot's text changed.
            auto& held = s.cache[key][slot];
            if (text.empty())
                held.reset();
            else if (!held || *held != text)
                held = std::make_unique<const std::string>(text);
        }
}

void OsClearCharacterCache() {
    for (auto& key : TheState().cache)
        for (auto& slot : key) slot.reset();
}

bool OsSelectAdjacentInputSource(bool backward) {
    State& s = TheState();
    Carbon::KeyboardSources* sources = s.current ? s.current->sources : nullptr;
    const uint32_t count = sources ? sources->Count() : 0;
    if (count < 2) return true;
    const uint32_t selected = sources->Selected();
    // Going back is a step of count - 1, which keeps the unsigned index from dropping below zero:
    // from 0 of 3, (0 + 2) % 3 is 2.
    const uint32_t step = backward ? count - 1 : 1;
    uint32_t at = selected;
    for (uint32_t tried = 0; tried < count; ++tried) {
        at = (at + step) % count;
        // A full turn found only sources with the "com." prefix, so the selection stays and the
        // result is false.
        if (at == selected) break;
        if (sources->Id(at).rfind("com.", 0) == 0) continue;
        if (!sources->Select(at)) return false;
        s.current->language = sources->Language(at);
        return true;
    }
    return false;
}

void OsSetInputSourceChangedCallback(OsInputSourceChangedCallback callback, void* argument) {
    TheState().callback = callback;
    TheState().callbackArgument = argument;
}

void OsSetLayoutTracking(bool on) {
    TheState().layoutTracking = on;
}

void OsSetCommandClickEmulation(bool on) {
    TheState().commandClick = on;
}

bool OsCommandClickEmulation() {
    return TheState().commandClick;
}

void OsCheckKeyboardLayoutType(const ShellKeyEvent* event) {
    State& s = TheState();
    // These tests come before the type is read, so the type source is not called for repeats or
    // with tracking off. A null event is still checked.
    if (!s.layoutTracking || (event && event->isARepeat) || !s.current) return;
    const uint32_t type = OsKeyboardLayoutType();
    if (type == s.current->layoutType) return;
    // Stored before the notification, so the mapping rebuild gets the record with the new type and
    // the next check finds no difference.
    s.current->layoutType = type;
    OsInputSourceChanged();
}

void OsInputSourceChanged() {
    OsRebuildCharacterCache();
    State& s = TheState();
    if (OsKeyMappingRecord* mapping = OsKeyMapping()) OsBuildKeyMapping(mapping, s.current);
    if (s.callback) s.callback(s.callbackArgument);
}

void OsSetKeyboardLayoutTypeSource(uint32_t (*source)()) {
    TheState().layoutTypeSource = source;
}

std::unique_ptr<OsServerKeyboardWatch> OsServerKeyboardWatch::Open(const char* display) {
    std::unique_ptr<OsServerKeyboardWatch> watch(new OsServerKeyboardWatch);
    watch->server_ = Carbon::ServerKeyboard::Open(display);
    if (!watch->server_ || !watch->Take()) return nullptr;
    OsSetCurrentInputSource(&watch->record_);
    return watch;
}

OsServerKeyboardWatch::~OsServerKeyboardWatch() {
    // A record that someone else has made current since then is left in place.
    if (OsCurrentInputSource() == &record_) OsSetCurrentInputSource(nullptr);
}

bool OsServerKeyboardWatch::Take() {
    std::unique_ptr<Carbon::KeyboardSources> sources = server_->Sources();
    // Failing here leaves the record and the old sources as they were.
    if (!sources) return false;
    record_.sources = sources.get();
    record_.language = sources->Language(sources->Selected());
    record_.layoutType = sources->LayoutType();
    // Replacing the member frees the old sources, so it comes after the record points to the new
    // ones.
    sources_ = std::move(sources);
    return true;
}

bool OsServerKeyboardWatch::HandleChanges(int milliseconds) {
    if (!server_->WaitForChange(milliseconds) || !Take()) return false;
    OsInputSourceChanged();
    return true;
}
