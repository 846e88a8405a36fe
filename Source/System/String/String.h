// Bounded text helpers of the core library. Texts are zero-terminated 8-bit
// strings (UTF-8 where not ASCII); sizes are buffer sizes in bytes including
// the terminator. Every function accepts null pointers, and no function writes
// beyond the size it is given, the terminator included.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Vexmoor::String {

// ---- Copying and length -------------------------------------------------

// Copies at most size - 1 characters and terminates; returns the count copied.
// Size 0 or a null destination copies nothing (0); a null source empties it.
size_t Copy(char* destination, const char* source, size_t size);
// Appends within size to the terminated text in destination; returns the new
// length, or size (appending nothing) when no terminator lies within size.
size_t Append(char* destination, const char* source, size_t size);
// Length of a text, 0 for null.
size_t Length(const char* text);
// Copy of the text in a block from Vexmoor::Memory::Allocate (free it with
// Vexmoor::Memory::Free); null gives null.
char* Duplicate(const char* text);
// Copy() that also stores where the terminator went (null when nothing was written).
size_t CopyEnd(char* destination, size_t size, const char* source, char** end);

// A text holder whose first word points at a zero-terminated text.
struct TextRef {
    const char* text;
    size_t GetLength() const { return Length(text); }
};

// ---- Searching (n bounds the characters looked at; the terminator also ends a search) ----

// First occurrence of character among the first n; null when absent, for a null text or character 0.
const char* FindChar(const char* text, char character, ptrdiff_t n);
const char* FindCharN(const char* text, char character, ptrdiff_t n);
// Last occurrence among the first n, same rules.
const char* ReverseFindN(const char* text, char character, ptrdiff_t n);
// First character among the first n that occurs in set; null for a null/empty text or set or n <= 0.
const char* FindAnyChar(const char* text, const char* set, ptrdiff_t n);
// First position among the first n whose character is not in set; the text's
// start when there is none or for a null/empty text or set or n <= 0.
const char* FindFirstNotOf(const char* text, const char* set, ptrdiff_t n);
// First / last of the first n bytes equal to character after upper-casing both.
const char* FindCharNoCase(const char* text, char character, ptrdiff_t n);
const char* FindLastCharNoCase(const char* text, char character, ptrdiff_t n);
// First occurrence of pattern lying wholly within the first n characters; an
// empty pattern matches at the start; null when either is null or none.
const char* FindN(const char* text, const char* pattern, ptrdiff_t n);
// First ASCII-case-insensitive occurrence starting within the first n; an empty pattern gives the text.
const char* FindNoCaseN(const char* text, const char* pattern, ptrdiff_t n);
// Last ASCII-case-insensitive occurrence starting within the first min(n, length).
const char* ReverseFindNoCaseN(const char* text, const char* pattern, ptrdiff_t n);
// Last exact occurrence of pattern lying wholly within the first min(n, length)
// characters; an empty pattern gives the end of that region; null when either
// is null or there is none.
const char* FindLastN(const char* text, const char* pattern, uint32_t n);
// First whole-word occurrence within the first n (neighbours are neither
// letters, digits nor '_'), ignoring ASCII case / matching exactly.
const char* FindWord(const char* text, const char* word, ptrdiff_t n);
const char* FindWordExact(const char* text, const char* word, ptrdiff_t n);

struct ReplaceResult {
    const char* sourceEnd;  // first source character not consumed
    char* destinationEnd;   // the terminator written (null when nothing was)
};
// Copies source into destination replacing every occurrence of pattern (null
// = empty, which replaces nothing) by replacement (null = empty); the result is
// cut to size - 1 characters and terminated.
ReplaceResult ReplaceAllEx(const char* source, char* destination, size_t size, const char* pattern,
                           const char* replacement, bool caseSensitive, bool wholeWord);
// ReplaceAllEx, case-sensitive and not whole-word.
ReplaceResult ReplaceAll(const char* source, char* destination, size_t size, const char* pattern,
                         const char* replacement);

// ---- Comparing ----------------------------------------------------------

// True only when both are non-null and equal (exactly / ignoring ASCII case; over all or n characters).
bool Equal(const char* a, const char* b);
bool EqualN(const char* a, const char* b, size_t n);
bool EqualsNoCase(const char* a, const char* b);
bool EqualNoCaseN(const char* a, const char* b, size_t n);
// Strict ordering: equal pointers are not less, null is less than any text, else strcmp < 0.
bool LessThan(const char* a, const char* b);
// 0 for equal pointers, -1 when only a is null, 1 when only b is null, else
// the case-insensitive comparison (sign as strcasecmp).
int CompareNoCase(const char* a, const char* b);
// The same over at most n characters.
int CompareNoCaseN(const char* a, const char* b, size_t n);
// CompareNoCase(a, b) < 0: the ordering of maps keyed by names.
bool LessNoCase(const char* a, const char* b);

struct EqualsNoCaseFn {
    bool operator()(const char* a, const char* b) const { return EqualsNoCase(a, b); }
    template <typename Ignored>
    bool operator()(const Ignored&, const char* a, const char* b) const {
        return EqualsNoCase(a, b);
    }
};
struct LessThanFn {
    bool operator()(const char* a, const char* b) const { return LessThan(a, b); }
    bool operator()(const char* const* a, const char* const* b) const { return LessThan(*a, *b); }
};
struct LessNoCaseFn {
    bool operator()(const char* a, const char* b) const { return LessNoCase(a, b); }
    bool operator()(const char* const* a, const char* const* b) const { return LessNoCase(*a, *b); }
    bool operator()(const std::string& a, const std::string& b) const {
        return LessNoCase(a.c_str(), b.c_str());
    }
};

// Lower-cases in place (C library tolower); null is allowed.
void ToLower(char* text);

// ---- Paths --------------------------------------------------------------

// Copies a path turning every '\' into '/', terminated within size; returns buffer.
char* CopyPath(const char* source, char* buffer, size_t size);
// The last '.' after the last '/' or '\', plus skip characters; the
// terminator when there is none; an empty text for null.
const char* GetExtension(const char* path, int skip);
// The first '/' or '\' of the path, '/' when it has none.
char GetPathSeparator(const char* path);

// ---- Formatting ---------------------------------------------------------

// vsnprintf after rewriting every "%I64" to "%ll" in a 2048-byte copy of the
// format (a longer format is cut there). The last byte of the buffer is
// forced to 0. Returns what vsnprintf reports; 0 and an empty buffer for a
// null format.
int VPrintf(char* buffer, size_t size, const char* format, va_list arguments);
// VPrintf with a variable argument list; 0 and nothing done for a null buffer or size 0.
int Printf(char* buffer, size_t size, const char* format, ...);
// VPrintf into a buffer of kFormatSize bytes.
inline constexpr size_t kFormatSize = 1024;
int Format(char* buffer, const char* format, ...);
// Plain bounded vsnprintf (no "%I64" rewriting), for the crash-report writers.
int VPrintfPlain(char* buffer, size_t size, const char* format, va_list arguments);
int PrintfPlain(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// ---- Numbers ------------------------------------------------------------

// Decimal text to integer with C library rules (blanks, sign, digits; 0 when
// none); null gives 0, out-of-range values saturate.
int32_t ToInt(const char* text);
int64_t ToInt64(const char* text);
int32_t ToIntFromString(const std::string& text);
int64_t ToInt64FromString(const std::string& text);
// 0-15 for a hexadecimal digit, 0 for any other character.
int HexDigitValue(char character);
// Hexadecimal text read right to left (non-digits count 0); only the last 16 digits count.
uint64_t ParseHex64(const char* text);
uint64_t ParseHex64(const std::string& text);
// "%lld", "%llx" and "%0.2f"; buffer forms return buffer, or null when the text
// and its terminator do not fit.
std::string FromInt64(int64_t value);
std::string FromHex64(uint64_t value);
std::string FromDouble(double value);
char* FromInt64(int64_t value, char* buffer, size_t size);
char* FromHex64(uint64_t value, char* buffer, size_t size);
char* FromDouble(double value, char* buffer, size_t size);
// "%lld" with ',' between groups of three digits from the right.
std::string FromInt64Grouped(int64_t value);

// ---- Wildcards ----------------------------------------------------------

// '*' matches any run, '?' one character, '\' makes the next pattern character
// literal; letters compare without regard to case. Null matches nothing.
bool WildcardMatch(const char* text, const char* pattern);

}  // namespace Vexmoor::String
