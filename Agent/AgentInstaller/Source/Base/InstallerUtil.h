// Small text and path helpers shared by the whole installer. Install scripts
// write paths with backslashes (install-script form); the file layer uses
// slashes (slash form). Copy helpers return a new text; in-place helpers
// change the caller's text and return a copy of the result. None keeps state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace InstallerUtil {

// ---- Paths ----
// Every backslash turned into a slash.
std::string ToPosixPath(std::string_view text);
// Every slash turned into a backslash.
std::string ToInstallerPath(std::string_view text);
// A backslash when the text holds one anywhere, else a slash, unless the text already ends with it.
std::string AddTrailingSeparator(std::string& text);
// Every trailing backslash and slash removed.
std::string RemoveTrailingSeparators(std::string& text);
// The root part of the path in slash form ("/" or "/Volumes/Name/"), "<unknown>" for a relative path.
std::string GetPathVolume(std::string_view path);

// ---- Texts ----
// Field `index` (from 0) between delimiters; empty when the text has fewer delimiters.
std::string GetDelimitedField(const char* text, char delimiter, int index);
// Appends the non-empty pieces between delimiters; returns the list's new length.
size_t SplitString(std::string_view text, char delimiter, std::vector<std::string>& list);
// Appends the character unless the text already ends with it (an empty text always gets it).
std::string AddTrailingCharacter(std::string& text, char character);
// Removes every trailing copy of the character.
std::string RemoveTrailingCharacter(std::string& text, char character);
std::string ReplaceChar(std::string& text, char from, char to);
// Every `from` before the terminator becomes `to`; returns the buffer.
char* ReplaceCharInBuffer(char* buffer, char from, char to);
// Removes every copy of the character; a NUL byte inside the text ends the search.
std::string RemoveChar(std::string& text, char character);
// Left to right, non-overlapping; the search text must not be empty (an empty one changes nothing).
std::string ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement);
bool StartsWith(std::string_view text, std::string_view prefix);
std::string ToUpper(std::string& text);
std::string ToLower(std::string& text);
// '"', '&', '<', '>' as "&quot;", "&amp;", "&lt;", "&gt;"; nothing else.
std::string XMLEscape(std::string& text);
// Bytes 0-32, '"', '%', '<', '>', '{', '}' and 128-255 as '%' and two lower-case hex digits.
std::string EscapeURL(std::string& text);
// Two lower-case hex digits per byte, high nibble first.
std::string HexEncode(std::string_view text);
// One wide character per byte, the byte read as a signed character.
std::wstring ToWide(std::string_view text);
// The low 8 bits of each wide character.
std::string ToNarrow(std::wstring_view text);
// printf into a 4096-byte buffer (so at most 4095 characters), "%I64" taken as "%ll". For
// templates written in code; texts that come from installer data go through FormatLocalized.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "<any>" for the null handle, the open archive's name, or "<unknown>".
std::string GetArchiveDisplayName(uint64_t archive);

}  // namespace InstallerUtil

// The installer's pseudo-random numbers: two steps of x = x * 1103515245 + 12345
// per call, the upper 16 bits of each new state forming the result's halves.
// Seeded from the millisecond clock at start-up; not locked.
uint32_t InstallerRandom();
// Replaces the generator state (start-up and tests).
void SeedInstallerRandom(uint32_t seed);
