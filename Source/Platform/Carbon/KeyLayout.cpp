#include "Platform/Carbon/KeyLayout.h"

#include <xkbcommon/xkbcommon.h>

#include <cstring>
#include <sstream>

namespace Vexmoor::Platform::Carbon {
namespace {

// The evdev key at each virtual key code's place on the keyboard; 0 where no key corresponds.
constexpr uint16_t kEvdev[127] = {
    30,  31,  32,  33,  35,  34,  44,
    45,  // 0x00 A S D F H G Z X
    46,  47,  86,  48,  16,  17,  18,
    19,  // 0x08 C V section B Q W E R
    21,  20,  2,   3,   4,   5,   7,
    6,  // 0x10 Y T 1 2 3 4 6 5
    13,  10,  8,   12,  9,   11,  27,
    24,  // 0x18 = 9 7 - 8 0 ] O
    22,  26,  23,  25,  28,  38,  36,
    40,  // 0x20 U [ I P Return L J '
    37,  39,  43,  51,  53,  49,  50,
    52,  // 0x28 K ; \ , / N M .
    15,  57,  41,  14,  0,   1,   126,
    125,  // 0x30 Tab Space ` Delete - Escape RightCommand Command
    42,  58,  56,  29,  54,  100, 97,
    0,  // 0x38 Shift CapsLock Option Control RightShift RightOption RightControl Fn
    187, 83,  0,   55,  0,   78,  0,
    69,  // 0x40 F17 KP. - KP* - KP+ - Clear
    115, 114, 113, 98,  96,  0,   74,
    188,  // 0x48 VolUp VolDown Mute KP/ KPEnter - KP- F18
    189, 117, 82,  79,  80,  81,  75,
    76,  // 0x50 F19 KP= KP0 KP1 KP2 KP3 KP4 KP5
    77,  71,  190, 72,  73,  124, 89,
    95,  // 0x58 KP6 KP7 F20 KP8 KP9 Yen Underscore KPComma
    63,  64,  65,  61,  66,  67,  94,
    87,  // 0x60 F5 F6 F7 F3 F8 F9 Eisu F11
    92,  183, 186, 184, 0,   68,  127,
    88,  // 0x68 Kana F13 F16 F14 - F10 Menu F12
    0,   185, 110, 102, 104, 111, 62,
    107,                                // 0x70 - F15 Help Home PageUp ForwardDelete F4 End
    60,  109, 59,  105, 106, 108, 103,  // 0x78 F2 PageDown F1 Left Right Down Up
};

// Evdev keys are XKB keycodes less 8.
constexpr uint32_t kXkbOffset = 8;

std::vector<std::string> Split(const char* text) {
    std::vector<std::string> parts;
    std::stringstream in(text ? text : "");
    std::string part;
    while (std::getline(in, part, ',')) parts.push_back(part);
    if (text && *text && text[std::strlen(text) - 1] == ',') parts.emplace_back();
    return parts;
}

uint32_t TypeOfModel(const std::string& model) {
    if (model.rfind("jp", 0) == 0) return kLayoutJis;
    if (model == "pc102" || model == "pc105" || model.rfind("pc105", 0) == 0) return kLayoutIso;
    return kLayoutAnsi;
}

}  // namespace

uint32_t EvdevKeyForVirtualKey(uint32_t virtualKey) {
    return virtualKey < 127 ? kEvdev[virtualKey] : 0;
}

std::unique_ptr<KeyboardSources> KeyboardSources::FromNames(const char* model, const char* layouts,
                                                            const char* variants) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context) return nullptr;
    xkb_context_set_log_level(context, XKB_LOG_LEVEL_CRITICAL);
    xkb_rule_names names{};
    names.rules = "evdev";
    names.model = model;
    names.layout = layouts;
    names.variant = variants;
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        xkb_context_unref(context);
        return nullptr;
    }
    return FromKeymap(context, keymap, model, layouts, variants);
}

std::unique_ptr<KeyboardSources> KeyboardSources::FromKeymap(xkb_context* context, xkb_keymap* keymap,
                                                             const char* model, const char* layouts,
                                                             const char* variants) {
    std::unique_ptr<KeyboardSources> sources(new KeyboardSources);
    sources->context_ = context;
    sources->keymap_ = keymap;
    sources->state_ = xkb_state_new(keymap);
    if (!sources->state_) return nullptr;
    const std::vector<std::string> layoutNames = Split(layouts), variantNames = Split(variants);
    for (size_t i = 0; i < layoutNames.size(); ++i) {
        std::string id = layoutNames[i];
        if (i < variantNames.size() && !variantNames[i].empty()) id += "(" + variantNames[i] + ")";
        sources->ids_.push_back(id);
    }
    if (sources->ids_.empty()) sources->ids_.push_back("us");
    sources->layoutType_ = TypeOfModel(model ? model : "");
    return sources;
}

KeyboardSources::~KeyboardSources() {
    if (state_) xkb_state_unref(state_);
    if (keymap_) xkb_keymap_unref(keymap_);
    if (context_) xkb_context_unref(context_);
}

bool KeyboardSources::Select(uint32_t index) {
    if (index >= Count() || index >= xkb_keymap_num_layouts(keymap_)) return false;
    selected_ = index;
    return true;
}

std::string KeyboardSources::Language(uint32_t index) const {
    std::string layout = ids_[index].substr(0, ids_[index].find('('));
    if (layout == "us" || layout == "gb") return "en";
    return layout;
}

std::string KeyboardSources::KeyText(uint32_t virtualKey, uint32_t modifiers) const {
    const uint32_t key = EvdevKeyForVirtualKey(virtualKey);
    if (key == 0) return std::string();
    xkb_mod_mask_t depressed = 0, locked = 0;
    auto bit = [&](const char* name) -> xkb_mod_mask_t {
        const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap_, name);
        return index == XKB_MOD_INVALID ? 0 : xkb_mod_mask_t(1) << index;
    };
    if (modifiers & kModifierShift) depressed |= bit(XKB_MOD_NAME_SHIFT);
    if (modifiers & kModifierControl) depressed |= bit(XKB_MOD_NAME_CTRL);
    // The level-3 chooser lives on Mod5 in the keymaps XKB compiles from names.
    if (modifiers & kModifierOption) depressed |= bit("Mod5");
    if (modifiers & kModifierCapsLock) locked |= bit(XKB_MOD_NAME_CAPS);
    xkb_state_update_mask(state_, depressed, 0, locked, 0, 0, selected_);
    char text[64] = {};
    xkb_state_key_get_utf8(state_, key + kXkbOffset, text, sizeof text);
    return text;
}

}  // namespace Vexmoor::Platform::Carbon
