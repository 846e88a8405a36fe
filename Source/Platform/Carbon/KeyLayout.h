// Keyboard input sources and their key layouts. A source is one layout of an XKB keymap ("us",
// "fr", "us(dvorak)"), a group of the keymap when it holds several; the keymap is compiled from
// names. A key is named by the platform's virtual key code 0 to 126 and typed with the layouts'
// modifier state: Command 0x01, Shift 0x02, Caps Lock 0x04, Option 0x08 (the level-3 modifier),
// Control 0x10.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace Vexmoor::Platform::Carbon {

inline constexpr uint32_t kModifierCommand = 0x01;
inline constexpr uint32_t kModifierShift = 0x02;
inline constexpr uint32_t kModifierCapsLock = 0x04;
inline constexpr uint32_t kModifierOption = 0x08;
inline constexpr uint32_t kModifierControl = 0x10;

// Four-character layout types of the hardware keyboard.
inline constexpr uint32_t kLayoutAnsi = 0x414E5349;  // 'ANSI'
inline constexpr uint32_t kLayoutIso = 0x49534F20;   // 'ISO '
inline constexpr uint32_t kLayoutJis = 0x4A495320;   // 'JIS '

// The evdev key of a virtual key code; 0 for codes without a key.
uint32_t EvdevKeyForVirtualKey(uint32_t virtualKey);

class KeyboardSources {
public:
    // Compiles the keymap of the model and the comma-separated layouts and variants ("us,fr",
    // ",dvorak"); null when XKB cannot compile it.
    static std::unique_ptr<KeyboardSources> FromNames(const char* model, const char* layouts,
                                                      const char* variants);
    // Takes the context and keymap (read from the server) with the names they were made from.
    static std::unique_ptr<KeyboardSources> FromKeymap(xkb_context* context, xkb_keymap* keymap,
                                                       const char* model, const char* layouts,
                                                       const char* variants);
    ~KeyboardSources();
    KeyboardSources(const KeyboardSources&) = delete;
    KeyboardSources& operator=(const KeyboardSources&) = delete;

    // One per layout of the keymap.
    uint32_t Count() const { return uint32_t(ids_.size()); }
    uint32_t Selected() const { return selected_; }
    bool Select(uint32_t index);
    // "fr", "us(dvorak)".
    const std::string& Id(uint32_t index) const { return ids_[index]; }
    // The primary language of the source ("en" for the English layouts).
    std::string Language(uint32_t index) const;
    // From the keyboard model: pc105 and its kin ISO, jp106 JIS, everything else ANSI.
    uint32_t LayoutType() const { return layoutType_; }

    // The text the key types in the selected source with the modifier state; empty when it
    // types nothing.
    std::string KeyText(uint32_t virtualKey, uint32_t modifiers) const;

private:
    KeyboardSources() = default;

    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
    std::vector<std::string> ids_;
    uint32_t selected_ = 0;
    uint32_t layoutType_ = kLayoutAnsi;
};

}  // namespace Vexmoor::Platform::Carbon
