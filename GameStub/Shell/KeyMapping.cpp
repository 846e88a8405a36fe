/*
 * Converts between keyboard scan codes, the characters a layout types and the VKs the game uses.
 * Constant US tables answer the questions that don't depend on the layout; OsBuildKeyMapping
 * combines them with an input source to fill a record the caller supplies. It works in a fixed
 * order: scan codes to VKs, then the reverse and US-to-layout tables derived from them, then
 * corrections for particular layouts. OsSetKeyMapping makes a record current through g_mapping;
 * OsGameKeyForScanCode reads its table, while OsGameKeyForCharacter only checks that a record is
 * set and answers from the US tables.
 */
#include "GameStub/Shell/KeyMapping.h"

#include <cstring>

#include "GameStub/Shell/Keyboard.h"
#include "GameStub/Shell/ShellHelpers.h"

namespace {

// The keyboard layer's log channel: fixed at -1 in this program, so it writes nothing.
constexpr int32_t kKeyboardLogChannel = -1;

// Indexed by scan code; 0 means the key has no VK. Scan code 0 is a real key (VK 65), so a missing
// scan code is kNoScanCode instead.
constexpr uint8_t kUsTable[kScanCodeCount] = {
    65,  83,  68,  70,  72,  71,  90,  88,  67,  86,  226, 66,  81,  87,  69,  82,   // 0x00
    89,  84,  49,  50,  51,  52,  54,  53,  187, 57,  55,  189, 56,  48,  221, 79,   // 0x10
    85,  219, 73,  80,  13,  76,  74,  222, 75,  186, 220, 188, 191, 78,  77,  190,  // 0x20
    9,   32,  192, 8,   0,   27,  0,   91,  160, 20,  164, 162, 161, 165, 163, 232,  // 0x30
    128, 110, 0,   106, 0,   107, 0,   12,  175, 174, 173, 111, 136, 0,   109, 129,  // 0x40
    130, 146, 96,  97,  98,  99,  100, 101, 102, 103, 131, 104, 105, 233, 193, 194,  // 0x50
    116, 117, 118, 114, 119, 120, 234, 122, 21,  124, 127, 125, 0,   121, 0,   123,  // 0x60
    0,   126, 47,  36,  33,  46,  115, 35,  113, 34,  112, 37,  39,  40,  38,        // 0x70
};

// VKs the US table does not produce, and the US key that stands for them.
constexpr struct {
    uint8_t vk;
    uint8_t scanCode;
} kUsExtraReverse[] = {{16, 56},  {17, 59}, {18, 58},  {19, 113}, {44, 105},
                       {45, 114}, {92, 55}, {144, 71}, {145, 107}};

// The digit keys are absent, and of the US punctuation keys only 43 is listed; the others keep
// their US VK unless OsBuildKeyMapping corrects them. Codes such as 52 and 66 have 0 in kUsTable,
// so they gain a VK only when the layout types a known character there.
constexpr uint8_t kTranslated[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  11, 12, 13, 14, 15, 16,  17,  31,
                                   32, 34, 35, 37, 38, 40, 43, 45, 46, 52, 54, 66, 68, 70, 77, 108, 110, 112};

// Characters 32 to 126 and the US key that types them, unshifted or with Shift.
constexpr struct {
    char unshifted;
    char shifted;
    uint8_t scanCode;
} kUsKeys[] = {
    {'a', 'A', 0},  {'s', 'S', 1},   {'d', 'D', 2},  {'f', 'F', 3},  {'h', 'H', 4},   {'g', 'G', 5},
    {'z', 'Z', 6},  {'x', 'X', 7},   {'c', 'C', 8},  {'v', 'V', 9},  {'b', 'B', 11},  {'q', 'Q', 12},
    {'w', 'W', 13}, {'e', 'E', 14},  {'r', 'R', 15}, {'y', 'Y', 16}, {'t', 'T', 17},  {'1', '!', 18},
    {'2', '@', 19}, {'3', '#', 20},  {'4', '$', 21}, {'6', '^', 22}, {'5', '%', 23},  {'=', '+', 24},
    {'9', '(', 25}, {'7', '&', 26},  {'-', '_', 27}, {'8', '*', 28}, {'0', ')', 29},  {']', '}', 30},
    {'o', 'O', 31}, {'u', 'U', 32},  {'[', '{', 33}, {'i', 'I', 34}, {'p', 'P', 35},  {'l', 'L', 37},
    {'j', 'J', 38}, {'\'', '"', 39}, {'k', 'K', 40}, {';', ':', 41}, {'\\', '|', 42}, {',', '<', 43},
    {'/', '?', 44}, {'n', 'N', 45},  {'m', 'M', 46}, {'.', '>', 47}, {'`', '~', 50},
};

// Borrowed, not copied: the record must outlive its time as the current one, or be replaced with
// null first.
OsKeyMappingRecord* g_mapping = nullptr;

uint32_t CharacterOf(const OsInputSourceRecord* source, uint32_t scanCode) {
    return source ? OsTranslateKeyToCharacter(source, scanCode, 0) : 0;
}

// Writes both directions together so that they agree for this pair. Other entries naming the same
// scan code or VK are left as they are.
void Pair(OsKeyMappingRecord* record, uint32_t scanCode, uint32_t vk) {
    record->scanCodeToVk[scanCode] = vk;
    record->vkToScanCode[vk] = uint16_t(scanCode);
}

}  // namespace

uint32_t OsUsVkForScanCode(uint32_t scanCode) {
    return scanCode < kScanCodeCount ? kUsTable[scanCode] : 0;
}

// VK 0 is refused first because 0 marks empty entries in kUsTable and would match one of them. The
// extra pairs are a fallback: VK 16 is not in the table and gives 56, whose own VK is 160, so the
// round trip need not return the VK it started from.
uint16_t OsUsScanCodeForVk(uint32_t vk) {
    if (vk == 0 || vk >= kVkCount) return kNoScanCode;
    for (uint32_t s = 0; s < kScanCodeCount; ++s)
        if (kUsTable[s] == vk) return uint16_t(s);
    for (const auto& extra : kUsExtraReverse)
        if (extra.vk == vk) return extra.scanCode;
    return kNoScanCode;
}

uint16_t OsUsScanCodeForCharacter(uint32_t character) {
    switch (character) {
        case 9:
            return 48;
        case 10:
        case 13:
            return 36;
        case 27:
            return 53;
        case ' ':
            return 49;
        case 127:
            return 51;
        default:
            break;
    }
    for (const auto& key : kUsKeys)
        if (uint32_t(uint8_t(key.unshifted)) == character || uint32_t(uint8_t(key.shifted)) == character)
            return key.scanCode;
    return kNoScanCode;
}

bool OsIsTranslatedScanCode(uint32_t scanCode) {
    for (uint8_t s : kTranslated)
        if (s == scanCode) return true;
    return false;
}

// A translated key takes the VK of the US key that types the same character: if scan code 12 types
// 'a', the US key is 0 and the VK is 65. Without a source every character is 0, so the whole table
// becomes the US one.
void OsFillScanCodeToVk(OsKeyMappingRecord* record, const OsInputSourceRecord* source) {
    for (uint32_t s = 0; s < kScanCodeCount; ++s) {
        if (!OsIsTranslatedScanCode(s)) {
            record->scanCodeToVk[s] = kUsTable[s];
            continue;
        }
        const uint32_t character = CharacterOf(source, s);
        if (character == 0) {
            record->scanCodeToVk[s] = kUsTable[s];
            continue;
        }
        // A character that no US key types, such as an accented letter, leaves the key with VK 0
        // rather than its US VK.
        const uint16_t us = character < 128 ? OsUsScanCodeForCharacter(character) : kNoScanCode;
        record->scanCodeToVk[s] = us == kNoScanCode ? 0 : kUsTable[us];
    }
}

void OsBuildKeyMapping(OsKeyMappingRecord* record, const OsInputSourceRecord* source) {
    std::memset(record->scanCodeToVk, 0, sizeof record->scanCodeToVk);
    std::memset(record->usVkToVk, 0, sizeof record->usVkToVk);
    std::memset(record->vkToUsVk, 0, sizeof record->vkToUsVk);
    for (uint16_t& s : record->vkToScanCode) s = kNoScanCode;

    OsFillScanCodeToVk(record, source);

    for (uint32_t vk = 1; vk < kVkCount; ++vk) {
        const uint16_t us = OsUsScanCodeForVk(vk);
        if (us == kNoScanCode) continue;
        // A translated key may have moved, so its VK is searched for in the table just filled, and
        // the lowest scan code wins; a VK the layout doesn't produce stays at kNoScanCode. The
        // other keys keep their US place.
        if (us >= kScanCodeCount || OsIsTranslatedScanCode(us)) {
            for (uint32_t s = 0; s < kScanCodeCount; ++s)
                if (record->scanCodeToVk[s] == vk) {
                    record->vkToScanCode[vk] = uint16_t(s);
                    break;
                }
        } else {
            record->vkToScanCode[vk] = us;
        }
    }

    // Gives the VK that the current layout has at the place where the US layout has k.
    for (uint32_t k = 1; k < kVkCount; ++k) {
        const uint16_t us = OsUsScanCodeForVk(k);
        if (us != kNoScanCode && us < kScanCodeCount) record->usVkToVk[k] = record->scanCodeToVk[us];
    }
    // The inverse of usVkToVk, where the lowest k wins: on a US layout both 16 and 160 lead to
    // 160, so vkToUsVk[160] is 16. Both tables are finished before the corrections below, which
    // change only the scan code tables.
    for (uint32_t j = 0; j < kVkCount; ++j)
        for (uint32_t k = 0; k < kVkCount; ++k)
            if (record->usVkToVk[k] == j) {
                record->vkToUsVk[j] = k;
                break;
            }

    const std::string language = source ? source->language : std::string();
    const auto types = [&](uint32_t scanCode, uint32_t character) {
        return CharacterOf(source, scanCode) == character;
    };
    // French counts only if key 12 types 'a'; Italian has no such condition. Key 41 is not
    // translated and so far holds its US VK 186; here it becomes 77.
    if ((language == "fr" && types(12, 'a')) || language == "it") {
        Pair(record, 41, 77);
        Pair(record, 46, 188);
        Pair(record, 43, 190);
        Pair(record, 47, 191);
        Pair(record, 44, 223);
    }
    // Dvorak is recognised by four characters it types, not by a name. Untranslated keys need the
    // list: 41 types 's' but still holds 186 until it is paired with 83.
    if (types(12, '\'') && types(13, ',') && types(14, '.') && types(41, 's')) {
        const uint8_t dvorak[][2] = {{12, 222}, {13, 188}, {14, 190}, {33, 191}, {30, 187},
                                     {42, 220}, {41, 83},  {39, 189}, {6, 186},  {43, 87},
                                     {47, 86},  {44, 90},  {27, 219}, {24, 221}};
        for (const auto& pair : dvorak) Pair(record, pair[0], pair[1]);
    }
    // Exchanges the US VKs of these two keys, which are 192 for 50 and 226 for 10.
    if (source && source->layoutType == Vexmoor::Platform::Carbon::kLayoutIso) {
        Pair(record, 50, 226);
        Pair(record, 10, 192);
    }
    record->valid = true;
    // The table dump and its consistency check go to the keyboard log channel, which this
    // program never enables: only their headings are written, and nowhere.
    for (const char* heading : {"START OF KEY MAPPINGS", "Begin Key Mapping Validation"}) {
        LogLine line;
        LogLineOpen(&line, nullptr, kKeyboardLogChannel);
        LogLinePrintf(&line, "%s", heading);
        LogLineEmit(&line);
    }
}

OsKeyMappingRecord* OsKeyMapping() {
    return g_mapping;
}

void OsSetKeyMapping(OsKeyMappingRecord* record) {
    g_mapping = record;
}

uint32_t OsGameKeyForScanCode(uint32_t scanCode) {
    if (!g_mapping || !g_mapping->valid || scanCode >= kScanCodeCount) return 0;
    return g_mapping->scanCodeToVk[scanCode];
}

// The US tables alone decide, so a record that isn't built yet is enough: '@' is typed by scan
// code 19 and gives 50.
uint32_t OsGameKeyForCharacter(uint32_t character) {
    if (!g_mapping) return 0xFFFF;
    const uint16_t us = character < 128 ? OsUsScanCodeForCharacter(character) : kNoScanCode;
    return us == kNoScanCode ? 0 : kUsTable[us];
}
