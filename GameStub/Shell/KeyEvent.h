// A key event as the shell's views receive it.
#pragma once

#include <cstdint>

inline constexpr uint32_t kEventKeyDown = 10;
inline constexpr uint32_t kEventKeyUp = 11;

// Modifier flags of an event.
inline constexpr uint64_t kEventFlagCapsLock = 0x10000;
inline constexpr uint64_t kEventFlagShift = 0x20000;
inline constexpr uint64_t kEventFlagControl = 0x40000;
inline constexpr uint64_t kEventFlagOption = 0x80000;
inline constexpr uint64_t kEventFlagCommand = 0x100000;
inline constexpr uint64_t kEventFlagNumericPad = 0x200000;
inline constexpr uint64_t kEventFlagFunction = 0x800000;

struct ShellKeyEvent {
    uint32_t type = kEventKeyDown;
    uint16_t keyCode = 0;  // the virtual key code, the key mapping's scan code
    uint64_t modifierFlags = 0;
    bool isARepeat = false;
};
