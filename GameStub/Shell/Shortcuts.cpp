/*
 * Holds the one shortcut table and tests a key-down event against a numbered entry.
 */
#include "GameStub/Shell/Shortcuts.h"

#include "GameStub/Shell/KeyMapping.h"

namespace {

constexpr uint64_t kModifierBits = 0x1F0000;

GLShortcutTable g_table{};

}  // namespace

GLShortcutTable& TheShortcutTable() {
    return g_table;
}

bool MatchShortcut(uint32_t number, const ShellKeyEvent& event) {
    if (event.type != kEventKeyDown || number >= g_table.count || number >= kShortcutCapacity) return false;
    const GLShortcut& entry = g_table.entries[number];
    if (!(entry.enabled & 1)) return false;
    if (int32_t(OsGameKeyForScanCode(event.keyCode)) != entry.key) return false;
    // The modifiers must match exactly: an extra Shift or Caps Lock fails, while flags outside
    // these bits are ignored.
    return (event.modifierFlags & kModifierBits) == entry.modifierMask;
}
