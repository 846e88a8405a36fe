/*
 * Converts paths between slash and backslash form, edits and escapes texts, and supplies the
 * installer's pseudo-random numbers. The in-place helpers change the caller's string and also
 * return a copy, so they can stand inside an expression. Text is handled byte by byte, without
 * regard to multi-byte characters. The text helpers share no state; the random generator at the
 * end keeps its own, and seeds itself from the clock if nobody has done so.
 */
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"

#include <cctype>
#include <cstdarg>

#include "Packages/Pakvane/SFile.h"
#include "System/File/File.h"
#include "System/String/String.h"
#include "System/String/XmlEscape.h"
#include "System/Time/Time.h"

namespace InstallerUtil {

std::string ToPosixPath(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

std::string ToInstallerPath(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

std::string AddTrailingSeparator(std::string& text) {
    // "a\b" becomes "a\b\", while "a/b", and a text with no separator at all, get a slash; an
    // empty text becomes "/".
    return AddTrailingCharacter(text, text.find('\\') != std::string::npos ? '\\' : '/');
}

// A text made only of separators, such as "/", ends up empty.
std::string RemoveTrailingSeparators(std::string& text) {
    while (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.pop_back();
    return text;
}

std::string GetPathVolume(std::string_view path) {
    std::string posix = ToPosixPath(path);
    const int64_t n = Vexmoor::File::GetRootLength(posix.c_str());
    if (n <= 0) return "<unknown>";
    return posix.substr(0, size_t(n));
}

std::string GetDelimitedField(const char* text, char delimiter, int index) {
    if (!text) return {};
    const char* p = text;
    // Each round steps over one delimiter. In "a,,c" field 1 is empty, field 2 is "c", and field 3
    // is empty because the text ends first.
    for (int passed = 0; passed < index; ++passed) {
        while (*p && *p != delimiter) ++p;
        if (!*p) return {};
        ++p;
    }
    const char* end = p;
    while (*end && *end != delimiter) ++end;
    return std::string(p, end);
}

size_t SplitString(std::string_view text, char delimiter, std::vector<std::string>& list) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(delimiter, start);
        if (end == std::string_view::npos) end = text.size();
        // Empty pieces are skipped, so "a,,b" adds "a" and "b". The list is not cleared first, and
        // the returned length includes what it held before.
        if (end > start) list.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return list.size();
}

std::string AddTrailingCharacter(std::string& text, char character) {
    if (text.empty() || text.back() != character) text.push_back(character);
    return text;
}

std::string RemoveTrailingCharacter(std::string& text, char character) {
    while (!text.empty() && text.back() == character) text.pop_back();
    return text;
}

std::string ReplaceChar(std::string& text, char from, char to) {
    for (char& c : text)
        if (c == from) c = to;
    return text;
}

char* ReplaceCharInBuffer(char* buffer, char from, char to) {
    if (!buffer) return buffer;
    for (char* p = buffer; *p; ++p)
        if (*p == from) *p = to;
    return buffer;
}

std::string RemoveChar(std::string& text, char character) {
    const size_t nul = text.find('\0');
    const size_t limit = nul == std::string::npos ? text.size() : nul;
    std::string out;
    out.reserve(text.size());
    // Everything from the NUL on is copied unchanged: removing '-' from "a-b", NUL, "-c" gives
    // "ab", NUL, "-c".
    for (size_t i = 0; i < text.size(); ++i)
        if (i >= limit || text[i] != character) out.push_back(text[i]);
    text = std::move(out);
    return text;
}

std::string ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement) {
    if (search.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        // Near the end compare sees a shorter piece, which cannot match. The replacement is not
        // searched again: "aaa" with "aa" replaced by "b" gives "ba".
        if (text.compare(i, search.size(), search) == 0) {
            out.append(replacement);
            i += search.size();
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    // A text shorter than the prefix gives a shorter piece and so compares unequal; an empty
    // prefix matches every text.
    return text.substr(0, prefix.size()) == prefix;
}

std::string ToUpper(std::string& text) {
    // The cast is needed because toupper is undefined for negative values other than EOF, which a
    // plain char above 127 can be.
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string ToLower(std::string& text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string XMLEscape(std::string& text) {
    text = Vexmoor::String::XmlEscaped(text);
    return text;
}

std::string EscapeURL(std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        // '%' is escaped as well, so the call must be made once per text: "a b" becomes "a%20b",
        // and a second call would make it "a%2520b".
        const bool escape =
            b <= 32 || b >= 128 || c == '"' || c == '%' || c == '<' || c == '>' || c == '{' || c == '}';
        if (escape) {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 15]);
        } else {
            out.push_back(c);
        }
    }
    text = std::move(out);
    return text;
}

std::string HexEncode(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

std::wstring ToWide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    // Bytes from 128 up are sign-extended, so 0xE9 becomes -23. ToNarrow keeps the low 8 bits and
    // gets 0xE9 back, so the pair restores every byte.
    for (char c : text) out.push_back(wchar_t(static_cast<signed char>(c)));
    return out;
}

std::string ToNarrow(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) out.push_back(char(static_cast<uint32_t>(c) & 0xFF));
    return out;
}

std::string FormatString(const char* format, ...) {
    char buffer[4096];
    va_list arguments;
    va_start(arguments, format);
    Vexmoor::String::VPrintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    return buffer;
}

std::string GetArchiveDisplayName(uint64_t archive) {
    if (!archive) return "<any>";
    char name[1024] = {};
    if (!Vexmoor::Pakvane::SFileGetArchiveName(archive, name, sizeof name)) return "<unknown>";
    return name;
}

}  // namespace InstallerUtil

namespace {
// Seeded from the clock on first use unless start-up or a test seeded it.
uint32_t g_randomState = 0;
// A flag of its own, because 0 is a valid seed and could not mark an unseeded generator.
bool g_randomSeeded = false;
}  // namespace

uint32_t InstallerRandom() {
    if (!g_randomSeeded) SeedInstallerRandom(Vexmoor::Time::GetMilliseconds());
    // The unsigned arithmetic wraps at 32 bits, which the generator relies on. From seed 0 the two
    // states are 12345 and 3554416254; their upper halves are 0 and 0xD3DC, so the result is
    // 0x0000D3DC.
    const uint32_t first = g_randomState * 1103515245u + 12345u;
    const uint32_t second = first * 1103515245u + 12345u;
    // The second state is kept, so the next call goes on from there and the same seed gives the
    // same series again.
    g_randomState = second;
    return (first & 0xFFFF0000u) | (second >> 16);
}

void SeedInstallerRandom(uint32_t seed) {
    g_randomState = seed;
    g_randomSeeded = true;
}
