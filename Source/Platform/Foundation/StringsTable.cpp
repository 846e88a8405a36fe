/*
 * Turns the bytes of a strings file into a key-to-value map and answers lookups of a key in a
 * bundle. ParseStringsTable settles the encoding first, so that Parser works on one plain byte
 * string in a single forward pass. LocalizedString picks a localisation from the folders the
 * bundle has, and LookUp then opens and parses that table afresh on each call, with no cache
 * between calls. The one piece of shared state is the chosen language, which has its own mutex.
 */
#include "Platform/Foundation/StringsTable.h"

#include <dirent.h>
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string_view>

#include "Platform/Foundation/Localization.h"

namespace Vexmoor::Platform::Foundation {

namespace {

// Values above 0x10FFFF become U+FFFD before the length is chosen. Surrogates are not checked
// here, so callers have to pair or replace them first. For example, 0x20AC takes the three-byte
// branch and gives E2 82 AC.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code > 0x10FFFF) code = 0xFFFD;
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// UTF-16 of either order to UTF-8; a lone surrogate becomes U+FFFD and an odd last byte is dropped.
std::string Utf16ToUtf8(const uint8_t* data, size_t size, bool bigEndian) {
    std::string out;
    // Exact for ASCII text, which needs one byte per unit; other text makes the string grow.
    out.reserve(size / 2);
    const auto unit = [&](size_t i) {
        return bigEndian ? uint32_t(data[i] << 8 | data[i + 1]) : uint32_t(data[i + 1] << 8 | data[i]);
    };
    for (size_t i = 0; i + 1 < size; i += 2) {
        const uint32_t u = unit(i);
        // A high surrogate is joined only when a whole second unit follows it and that unit is a
        // low surrogate.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < size) {
            const uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                // Passes the low half; the loop's own step passes the high half.
                i += 2;
                continue;
            }
        }
        // A high surrogate without a partner lands here too. The unit after it is not consumed, so
        // the next turn reads it in its own right.
        AppendUtf8(out, u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
    }
    return out;
}

// '=' and ';' are not in the set, so they end a bare word. '/' is, so "a//b" is one word: comments
// are recognised only where SkipSpace runs, between tokens.
bool IsBareCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_$+/:.-").find(c) != std::string_view::npos;
}

// Returns -1 for a character that is no hex digit; the caller tests for that before it uses the
// value.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A cursor over the text that only moves forward; each method leaves at_ just past what it has
// taken. The text is held by reference, so the string must outlive the parser.
class Parser {
public:
    explicit Parser(const std::string& text) : text_(text) {}

    // Takes one entry per turn and stores it at once, so a false return can leave earlier entries
    // in the table; ParseStringsTable clears them.
    bool Parse(StringsTable* table) {
        for (;;) {
            if (!SkipSpace()) return false;
            // The text may end only here, between two entries. Anywhere else the end shows up as a
            // missing token or a missing ';'.
            if (at_ == text_.size()) return true;
            std::string key, value;
            if (!Token(&key)) return false;
            if (!SkipSpace()) return false;
            if (Peek() == ';') {
                ++at_;
                (*table)[key] = key;
                continue;
            }
            if (Peek() != '=') return false;
            ++at_;
            if (!SkipSpace() || !Token(&value) || !SkipSpace() || Peek() != ';') return false;
            ++at_;
            (*table)[key] = std::move(value);
        }
    }

private:
    // The '\0' at the end of the text matches none of the characters the callers look for, so they
    // need no bounds check of their own.
    char Peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

    // Blanks and comments; false inside an unclosed block comment.
    bool SkipSpace() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
                ++at_;
            } else if (text_.compare(at_, 2, "//") == 0) {
                // A line comment on the last line may lack a line feed; it then runs to the end of
                // the text.
                const size_t end = text_.find('\n', at_);
                at_ = end == std::string::npos ? text_.size() : end + 1;
            } else if (text_.compare(at_, 2, "/*") == 0) {
                const size_t end = text_.find("*/", at_ + 2);
                if (end == std::string::npos) return false;
                at_ = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    // Fails when a bare word would have no characters, as in `"a"=;`. A quoted empty string is
    // still a valid token.
    bool Token(std::string* out) {
        if (Peek() == '"') return Quoted(out);
        const size_t start = at_;
        while (at_ < text_.size() && IsBareCharacter(text_[at_])) ++at_;
        if (at_ == start) return false;
        out->assign(text_, start, at_ - start);
        return true;
    }

    // Appends to the string it is given, so the caller must pass an empty one, as Parse does for
    // each entry.
    bool Quoted(std::string* out) {
        ++at_;  // the opening quote
        // The high half of an escaped pair that waits for its low half. Zero can mean "none"
        // because a high surrogate is at least 0xD800.
        uint32_t pendingHigh = 0;
        // Has to run before anything else is appended, so that the U+FFFD for an unpaired half
        // stands where the half stood.
        const auto flushHigh = [&] {
            if (pendingHigh != 0) AppendUtf8(*out, 0xFFFD);
            pendingHigh = 0;
        };
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') {
                flushHigh();
                return true;
            }
            if (c != '\\') {
                flushHigh();
                *out += c;
                continue;
            }
            if (at_ >= text_.size()) return false;
            const char e = text_[at_++];
            if (e == 'U' || e == 'u') {
                uint32_t code = 0;
                int digits = 0;
                // Reads up to four digits and stops early at the first character that is not hex,
                // so \U41 before a closing quote gives 'A'.
                for (; digits < 4 && at_ < text_.size() && HexValue(text_[at_]) >= 0; ++digits)
                    code = code * 16 + uint32_t(HexValue(text_[at_++]));
                if (digits == 0) return false;
                if (code >= 0xD800 && code <= 0xDBFF) {
                    // Two high halves in a row: the first becomes U+FFFD and the second starts
                    // waiting.
                    flushHigh();
                    pendingHigh = code;
                } else if (code >= 0xDC00 && code <= 0xDFFF) {
                    if (pendingHigh != 0)
                        AppendUtf8(*out, 0x10000 + ((pendingHigh - 0xD800) << 10) + (code - 0xDC00));
                    else
                        AppendUtf8(*out, 0xFFFD);
                    pendingHigh = 0;
                } else {
                    flushHigh();
                    AppendUtf8(*out, code);
                }
                continue;
            }
            // Any other escape also parts a high half from its partner.
            flushHigh();
            if (e >= '0' && e <= '7') {
                uint32_t code = uint32_t(e - '0');
                // The digits form a code point, not a raw byte: \101 is 64 + 0 + 1 = 65, 'A',
                // while \777 is 511 and takes two bytes of UTF-8.
                for (int digits = 1;
                     digits < 3 && at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '7'; ++digits)
                    code = code * 8 + uint32_t(text_[at_++] - '0');
                AppendUtf8(*out, code);
                continue;
            }
            switch (e) {
                case 'n':
                    *out += '\n';
                    break;
                case 't':
                    *out += '\t';
                    break;
                case 'r':
                    *out += '\r';
                    break;
                case 'a':
                    *out += '\a';
                    break;
                case 'b':
                    *out += '\b';
                    break;
                case 'f':
                    *out += '\f';
                    break;
                case 'v':
                    *out += '\v';
                    break;
                default:
                    *out += e;
                    break;  // \\ \" \' and any other character stand for themselves
            }
        }
        return false;  // no closing quote
    }

    const std::string& text_;
    size_t at_ = 0;
};

}  // namespace

// The byte-order mark decides the decoding and is cut off. Text without a mark is taken byte for
// byte, with no check that it is valid UTF-8. The size is tested before each look at the bytes, so
// a size of zero reads nothing.
bool ParseStringsTable(const void* data, size_t size, StringsTable* table) {
    table->clear();
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::string text;
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        text = Utf16ToUtf8(bytes + 2, size - 2, false);
    } else if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        text = Utf16ToUtf8(bytes + 2, size - 2, true);
    } else if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        text.assign(reinterpret_cast<const char*>(bytes) + 3, size - 3);
    } else if (size > 0) {
        text.assign(reinterpret_cast<const char*>(bytes), size);
    }
    if (Parser(text).Parse(table)) return true;
    // Drops the entries stored before the error, so a failed parse never yields half a table.
    table->clear();
    return false;
}

// A folder that cannot be opened gives an empty list, the same as a bundle without localisations.
std::vector<std::string> BundleLocalizations(const std::string& bundlePath) {
    std::vector<std::string> names;
    DIR* folder = opendir((bundlePath + "/Contents/Resources").c_str());
    if (folder == nullptr) return names;
    constexpr std::string_view kSuffix = ".lproj";
    while (const dirent* entry = readdir(folder)) {
        // A view into readdir's own entry, good only until the next call; the stored name is a
        // copy.
        const std::string_view name = entry->d_name;
        // Strictly longer, so a folder named just ".lproj" does not add an empty name.
        if (name.size() > kSuffix.size() && name.ends_with(kSuffix))
            names.emplace_back(name.substr(0, name.size() - kSuffix.size()));
    }
    closedir(folder);
    // readdir promises no order, and the preference rule may fall back to the first name, so
    // sorting keeps the choice stable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string PreferredBundleLocalization(const std::string& bundlePath) {
    return PreferredLocalization(BundleLocalizations(bundlePath), GetPreferredLanguages());
}

namespace {

std::mutex g_chosenLock;
std::string g_chosenLanguage;

// The key's value in one localisation's table; false when the table or the key is missing.
bool LookUp(const std::string& bundlePath, const std::string& localization, const std::string& table,
            const std::string& key, std::string* value) {
    // Without a name there is no folder to look in.
    if (localization.empty()) return false;
    std::ifstream in(bundlePath + "/Contents/Resources/" + localization + ".lproj/" + table + ".strings",
                     std::ios::binary);
    if (!in) return false;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    StringsTable entries;
    // One syntax error hides the whole table, even keys that stand before it.
    if (!ParseStringsTable(bytes.data(), bytes.size(), &entries)) return false;
    const auto found = entries.find(key);
    if (found == entries.end()) return false;
    *value = found->second;
    return true;
}

}  // namespace

void SetChosenLanguage(const std::string& language) {
    std::lock_guard<std::mutex> lock(g_chosenLock);
    g_chosenLanguage = language;
}

// The copy is made under the lock, so a later SetChosenLanguage does not disturb the caller's
// string.
std::string GetChosenLanguage() {
    std::lock_guard<std::mutex> lock(g_chosenLock);
    return g_chosenLanguage;
}

std::string LocalizedString(const std::string& bundlePath, const std::string& key,
                            const std::string& fallback, const std::string& table) {
    // A table name with a '/' could lead out of the localisation's folder.
    if (bundlePath.empty() || table.empty() || table.find('/') != std::string::npos) return fallback;
    std::string value;
    const std::string chosen = GetChosenLanguage();
    if (!chosen.empty()) {
        // The preference rule falls back to the first localisation; a chosen language the bundle
        // lacks must not pick one of another language.
        const std::string pick = PreferredLocalization(BundleLocalizations(bundlePath), {chosen});
        // The pick fits when it equals the choice but for case, or when both have the same
        // language part. The test for an empty language keeps two empty results from counting as a
        // match.
        const bool fits = !pick.empty() && (strcasecmp(pick.c_str(), chosen.c_str()) == 0 ||
                                            (!LocalizationLanguage(chosen).empty() &&
                                             LocalizationLanguage(pick) == LocalizationLanguage(chosen)));
        // A chosen table that lacks the key is no final answer; the user's preference is tried
        // next.
        if (fits && LookUp(bundlePath, pick, table, key, &value)) return value;
    }
    return LookUp(bundlePath, PreferredBundleLocalization(bundlePath), table, key, &value) ? value : fallback;
}

}  // namespace Vexmoor::Platform::Foundation
