// The game names keys by the Windows virtual-key codes (VKs); the keyboard delivers scan codes,
// the virtual key codes 0 to 126, whose meaning depends on the layout. The fixed US tables between
// the two, and the mapping record built for the current input source: letter and punctuation keys
// follow the character they type, number, function, modifier and navigation keys keep their place.
#pragma once

#include <cstdint>

struct OsInputSourceRecord;

inline constexpr uint32_t kScanCodeCount = 127;
inline constexpr uint32_t kVkCount = 235;
inline constexpr uint16_t kNoScanCode = 0xFFFF;

struct OsKeyMappingRecord {
    uint32_t scanCodeToVk[kScanCodeCount];
    uint16_t vkToScanCode[kVkCount];
    uint32_t usVkToVk[kVkCount];
    uint32_t vkToUsVk[kVkCount];
    bool valid;
};

// The US layout's VK of a scan code (0 none; 0 above 126).
uint32_t OsUsVkForScanCode(uint32_t scanCode);
// The US layout's scan code of a VK (kNoScanCode none).
uint16_t OsUsScanCodeForVk(uint32_t vk);
// The scan code of the US key that types the ASCII character, unshifted or with Shift; kNoScanCode.
uint16_t OsUsScanCodeForCharacter(uint32_t character);
// Whether the scan code's VK follows the character it types.
bool OsIsTranslatedScanCode(uint32_t scanCode);

void OsBuildKeyMapping(OsKeyMappingRecord* record, const OsInputSourceRecord* source);
void OsFillScanCodeToVk(OsKeyMappingRecord* record, const OsInputSourceRecord* source);

// The process's mapping record (made by the game's keyboard set-up; null until then).
OsKeyMappingRecord* OsKeyMapping();
void OsSetKeyMapping(OsKeyMappingRecord* record);

// The VK of the scan code in the current layout: 0 without a valid record or above 126.
uint32_t OsGameKeyForScanCode(uint32_t scanCode);
// The US VK of the US key that types the character, 0 for others; 0xFFFF without a mapping record.
uint32_t OsGameKeyForCharacter(uint32_t character);
