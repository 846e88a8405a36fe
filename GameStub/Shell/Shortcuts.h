// The numbered shortcuts that the application's event dispatch matches against every key-down
// event before the menus see it. The game fills the table.
#pragma once

#include <cstdint>

#include "GameStub/Shell/KeyEvent.h"

struct GLShortcut {
    int32_t key;            // a VK, as OsGameKeyForScanCode gives it
    uint64_t modifierMask;  // Caps Lock, Shift, Control, Option and Command (bits 16 to 20)
    uint8_t enabled;        // bit 0
};

inline constexpr uint32_t kShortcutCapacity = 32;

struct GLShortcutTable {
    GLShortcut entries[kShortcutCapacity];
    uint32_t count;
};

GLShortcutTable& TheShortcutTable();

bool MatchShortcut(uint32_t number, const ShellKeyEvent& event);
