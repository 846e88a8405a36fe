// The shell's keyboard layer: the selected input source and the hardware keyboard's layout type,
// key texts for a key and its modifiers with a cache for the usual combinations, cycling through
// the input sources, and the rebuild of the cache and the key mapping when the source or the
// layout type changes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "GameStub/Shell/KeyEvent.h"
#include "Platform/Carbon/KeyLayout.h"
#include "Platform/Carbon/ServerKeyboard.h"

// Made by the game's keyboard set-up. Every XKB layout is a Unicode key layout, and the selected
// one also serves as the ASCII-capable layout.
struct OsInputSourceRecord {
    Vexmoor::Platform::Carbon::KeyboardSources* sources = nullptr;
    std::string language;
    uint32_t layoutType = 0;
};

uint32_t OsKeyboardLayoutType();
// "ANSI", "ISO", "JIS" or "Unknown".
const char* OsKeyboardLayoutTypeName(const OsInputSourceRecord* record);
OsInputSourceRecord* OsCurrentInputSource();
void OsSetCurrentInputSource(OsInputSourceRecord* record);
// Empty without a source.
std::string OsInputSourceId(const OsInputSourceRecord* record);

// Event flags as the layouts' modifier state.
uint32_t OsModifiersForFlags(uint64_t flags);
// One UTF-16 unit of the key's text (0 when it types none).
uint16_t OsTranslateKeyToCharacter(const OsInputSourceRecord* record, uint32_t keyCode, uint64_t flags);
// The key's text; empty (none) when it types nothing.
std::string OsTranslateKey(const OsInputSourceRecord* record, uint32_t keyCode, uint64_t flags);
std::string OsTranslateKeyUnicode(const OsInputSourceRecord* record, uint32_t keyCode, uint64_t flags);
// The text of a key event: null above 126; translated on the spot when the flags carry any bit of
// 0xFFC40000, else the cached slot.
const std::string* OsCachedKeyText(uint32_t keyCode, uint64_t flags);
// The cache slot of the flags: Caps Lock 8, Option 4, Shift 2, Command 1.
uint32_t OsCacheSlot(uint64_t flags);

bool OsSelectAdjacentInputSource(bool backward);
using OsInputSourceChangedCallback = void (*)(void* argument);
void OsSetInputSourceChangedCallback(OsInputSourceChangedCallback callback, void* argument);
void OsSetLayoutTracking(bool on);
void OsSetCommandClickEmulation(bool on);
bool OsCommandClickEmulation();
// For every key down and key up (null: none).
void OsCheckKeyboardLayoutType(const ShellKeyEvent* event);
void OsInputSourceChanged();
void OsRebuildCharacterCache();
// Empties every slot of the cache.
void OsClearCharacterCache();

// Test seam: where the hardware keyboard's layout type is read (null: the current source's model).
void OsSetKeyboardLayoutTypeSource(uint32_t (*source)());

// Follows the X server's keyboard: the current input source record is the server's, and a change
// of the server's keymap takes the new sources and runs the change handling.
class OsServerKeyboardWatch {
public:
    // Null without a server; otherwise the record is made current.
    static std::unique_ptr<OsServerKeyboardWatch> Open(const char* display);
    ~OsServerKeyboardWatch();
    OsInputSourceRecord* Record() { return &record_; }
    // Waits up to the time for a change; true when one came and was handled.
    bool HandleChanges(int milliseconds);

private:
    OsServerKeyboardWatch() = default;
    bool Take();

    std::unique_ptr<Vexmoor::Platform::Carbon::ServerKeyboard> server_;
    std::unique_ptr<Vexmoor::Platform::Carbon::KeyboardSources> sources_;
    OsInputSourceRecord record_;
};
