// Fuzzes the Core's path normalisation and path rules on arbitrary bytes: normalising twice gives
// what normalising once gave, never more than 260 characters; each rule set agrees with a plain
// reference written from the rules over split components.
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Core/Basics/Path/CPath.h"
#include "Core/Basics/Path/PathRules.h"

namespace {

// Holds a second, slower statement of the path rules and compares it with the Core's answer for
// four modes. Reference sorts a path into server and share, drive, or neither, then hands the
// split parts to Components, which judges them one by one through Component, Plain and Reserved.
// The normalisation check is separate: it works on a copy cut to the path capacity, while the
// rules see the raw input.
bool Sep(char c) {
    return c == '/' || c == '\\';
}

std::vector<std::string> Split(const std::string& text) {
    // Starting with one part means that empty text gives one empty part; "a//b" gives "a", "" and
    // "b", so a doubled separator shows up as an empty component.
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (Sep(c))
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

bool Reserved(const std::string& c) {
    // Only the text before the first dot counts, so "nul.txt" is reserved; COM1 is too, but COM0
    // and COM10 are not.
    std::string base = c.substr(0, c.find('.'));
    for (char& ch : base) ch = char(toupper(static_cast<unsigned char>(ch)));
    if (base == "AUX" || base == "CON" || base == "NUL" || base == "PRN" || base == "CLOCK$") return true;
    return base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) && base[3] >= '1' &&
           base[3] <= '9';
}

bool Plain(const std::string& c) {  // no forbidden character and no ':'
    for (unsigned char ch : c)
        if (ch < 0x20 || std::string("\"*<>?|:").find(char(ch)) != std::string::npos) return false;
    return true;
}

bool Component(const std::string& c, bool dots) {
    if (c.empty() || !Plain(c)) return false;
    // Must come before the last test, which refuses any name that ends in a dot.
    if (dots && (c == "." || c == "..")) return true;
    return c.back() != ' ' && c.back() != '.' && !Reserved(c);
}

// Components after a possible drive and one leading separator; the last may be empty.
bool Components(const std::vector<std::string>& parts, size_t from, bool dots) {
    for (size_t i = from; i < parts.size(); ++i) {
        // An empty last part is a trailing separator, as in "a/"; it needs a part before it.
        if (i + 1 == parts.size() && parts[i].empty() && i > from) return true;
        if (!Component(parts[i], dots)) return false;
    }
    return true;
}

bool Reference(std::string text, int mode) {
    if (text.empty()) return false;
    if (mode == 50) {
        for (size_t i = 1; i < text.size(); ++i)
            if (Sep(text[i - 1]) && Sep(text[i])) return false;
        return true;
    }
    const bool dots = mode == 26;
    // In mode 1 such a text falls through to the drive rules, where one separator is dropped and
    // the other leaves an empty first component, so it is refused.
    if (mode != 1 && text.size() >= 2 && Sep(text[0]) && Sep(text[1])) {
        const std::vector<std::string> parts = Split(text.substr(2));
        if (parts.size() < 2 || !Component(parts[0], false)) return false;
        const std::string& share = parts[1];
        if (share.empty() || !Plain(share) || share.back() == ' ') return false;
        // With dots allowed, a share "a.." passes, but ".." and "a..." do not.
        if (share.back() == '.') {
            if (!dots || share.find_first_not_of('.') == std::string::npos) return false;
            if (share.size() >= 3 && share.compare(share.size() - 3, 3, "...") == 0) return false;
        }
        if (parts.size() == 2) return true;
        // Components would refuse an empty part at its starting index, so "//server/share/" is
        // accepted here.
        if (parts.size() == 3 && parts[2].empty()) return true;
        return Components(parts, 2, dots);
    }
    std::string rest = text;
    // The drive's colon is taken off first because Plain refuses any other; "c:", "c:/" and
    // "c:name" all pass this way.
    if (rest.size() >= 2 && isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':')
        rest = rest.substr(2);
    if (rest.empty()) return true;
    if (Sep(rest[0])) rest = rest.substr(1);
    if (rest.empty()) return true;
    return Components(Split(rest), 0, dots);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 600) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    CStringN<kPathMaxLength + 1> once(TextRange::Of(text.data(), text.size()));
    PathParseInfo info{int32_t(once.Length()), -1, -1, -1};
    PathNormalize(&info, once);
    if (once.Length() > uint32_t(kPathMaxLength) || info.length != int32_t(once.Length())) __builtin_trap();
    CStringN<kPathMaxLength + 1> twice(once.Range());
    PathParseInfo again{int32_t(twice.Length()), -1, -1, -1};
    PathNormalize(&again, twice);
    if (std::string(once.Text(), once.Length()) != std::string(twice.Text(), twice.Length()))
        __builtin_trap();
    for (int mode : {50, 1, 4, 26})
        if (PathMatchRules(text.data(), text.data() + text.size(), mode) != Reference(text, mode))
            __builtin_trap();
    return 0;
}
