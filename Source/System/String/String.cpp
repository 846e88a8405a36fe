/*
 * Implements C-string copying, searching, replacing, comparing, path handling and wildcard
 * matching, with null pointers checked instead of dereferenced. Searches take a limit n and return
 * pointers into the caller's text; they differ in whether a match must end within n or merely
 * start there. Copying functions take the full buffer size and reserve one byte of it for the
 * terminator. Two kinds of case folding are in use: Upper and Lower follow the C locale, while
 * AsciiLower changes A to Z alone, so functions built on different ones can disagree about other
 * letters.
 */
#include "System/String/String.h"

#include <string.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "System/Memory/Memory.h"

namespace Vexmoor::String {

namespace {

// toupper is undefined for negative values other than EOF, so a char that may be signed has to
// pass through unsigned char first. The same holds for the two other ctype wrappers below.
inline int Upper(char c) {
    return std::toupper(static_cast<unsigned char>(c));
}
inline int Lower(char c) {
    return std::tolower(static_cast<unsigned char>(c));
}
inline char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}
inline bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Length of the text, looking at no more than limit bytes.
size_t BoundedLength(const char* text, size_t limit) {
    size_t n = 0;
    while (n < limit && text[n] != '\0') ++n;
    return n;
}

// Converting a negative n directly would give a huge size_t and remove the limit; here it means an
// empty range.
inline size_t Limit(ptrdiff_t n) {
    return n <= 0 ? 0 : size_t(n);
}

// Reads length bytes without looking for a terminator in the case-sensitive branch, so the caller
// must first make sure that many bytes remain at that position.
bool MatchesAt(const char* at, const char* pattern, size_t length, bool caseSensitive) {
    if (caseSensitive) return std::memcmp(at, pattern, length) == 0;
    for (size_t i = 0; i < length; ++i)
        if (AsciiLower(at[i]) != AsciiLower(pattern[i])) return false;
    return true;
}

// Whole-word search over the positions whose match lies within the first n.
const char* FindWholeWord(const char* text, const char* word, ptrdiff_t n, bool caseSensitive) {
    if (text == nullptr || word == nullptr || *word == '\0') return nullptr;
    const size_t wordLength = std::strlen(word);
    const size_t span = BoundedLength(text, Limit(n));
    for (size_t i = 0; i + wordLength <= span; ++i) {
        if (!MatchesAt(text + i, word, wordLength, caseSensitive)) continue;
        const bool startOk = i == 0 || !IsWordChar(text[i - 1]);
        // The following character is read even when it lies beyond n: searching "cats" for "cat"
        // with n = 3 fails because the 's' is seen. Since the match ends no later than the text
        // does, this reads the terminator at the furthest.
        const char after = text[i + wordLength];
        const bool endOk = after == '\0' || !IsWordChar(after);
        if (startOk && endOk) return text + i;
    }
    return nullptr;
}

}  // namespace

size_t Copy(char* destination, const char* source, size_t size) {
    return CopyEnd(destination, size, source, nullptr);
}

// Returns the number of characters copied, without the terminator, and sets end to the terminator
// so that a caller can continue writing there. A null source gives an empty string; a null
// destination or a size of 0 writes nothing and leaves end null.
size_t CopyEnd(char* destination, size_t size, const char* source, char** end) {
    if (end != nullptr) *end = nullptr;
    if (destination == nullptr || size == 0) return 0;
    size_t n = 0;
    if (source != nullptr) {
        // memccpy stops after the terminator in one pass, with no length pre-scan.
        const void* stop = ::memccpy(destination, source, '\0', size - 1);
        // memccpy returns the position after the copied terminator, or null if it met none. With
        // size 4, "ab" gives 3 - 1 = 2, while "abcdef" gives null and n = 3.
        n = stop != nullptr ? size_t(static_cast<const char*>(stop) - destination) - 1 : size - 1;
    }
    destination[n] = '\0';
    if (end != nullptr) *end = destination + n;
    return n;
}

size_t Append(char* destination, const char* source, size_t size) {
    if (destination == nullptr) return 0;
    const size_t length = BoundedLength(destination, size);
    // No terminator within size means there is no end to append to, so the buffer is left as it is
    // and size is returned.
    if (length == size) return size;
    return length + Copy(destination + length, source, size - length);
}

size_t Length(const char* text) {
    return text != nullptr ? std::strlen(text) : 0;
}

// The caller owns the copy, which comes from Vexmoor::Memory::Allocate. A null result can mean
// either null text or a failed allocation.
char* Duplicate(const char* text) {
    if (text == nullptr) return nullptr;
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(Vexmoor::Memory::Allocate(n, 0));
    if (copy != nullptr) std::memcpy(copy, text, n);
    return copy;
}

// Searching for '\0' finds nothing, unlike strchr, which would return the terminator.
const char* FindChar(const char* text, char character, ptrdiff_t n) {
    if (text == nullptr || character == '\0') return nullptr;
    for (size_t i = 0, limit = Limit(n); i < limit && text[i] != '\0'; ++i)
        if (text[i] == character) return text + i;
    return nullptr;
}

const char* FindCharN(const char* text, char character, ptrdiff_t n) {
    return FindChar(text, character, n);
}

const char* ReverseFindN(const char* text, char character, ptrdiff_t n) {
    if (text == nullptr || character == '\0') return nullptr;
    const char* found = nullptr;
    for (size_t i = 0, limit = Limit(n); i < limit && text[i] != '\0'; ++i)
        if (text[i] == character) found = text + i;
    return found;
}

const char* FindAnyChar(const char* text, const char* set, ptrdiff_t n) {
    if (text == nullptr || set == nullptr || *text == '\0' || *set == '\0' || n <= 0) return nullptr;
    // Testing for the end of the text first matters, because strchr would find '\0' at the end of
    // set and report the terminator as a match.
    for (size_t i = 0, limit = Limit(n); i < limit && text[i] != '\0'; ++i)
        if (std::strchr(set, text[i]) != nullptr) return text + i;
    return nullptr;
}

const char* FindFirstNotOf(const char* text, const char* set, ptrdiff_t n) {
    if (text == nullptr || set == nullptr || *text == '\0' || *set == '\0' || n <= 0) return text;
    for (size_t i = 0, limit = Limit(n); i < limit && text[i] != '\0'; ++i)
        if (std::strchr(set, text[i]) == nullptr) return text + i;
    return text;
}

const char* FindCharNoCase(const char* text, char character, ptrdiff_t n) {
    if (text == nullptr || character == '\0') return nullptr;
    const int wanted = Upper(character);
    for (size_t i = 0, limit = Limit(n); i < limit && text[i] != '\0'; ++i)
        if (Upper(text[i]) == wanted) return text + i;
    return nullptr;
}

const char* FindLastCharNoCase(const char* text, char character, ptrdiff_t n) {
    if (text == nullptr || character == '\0') return nullptr;
    const int wanted = Upper(character);
    const char* found = nullptr;
    for (size_t i = 0, limit = Limit(n); i < limit && text[i] != '\0'; ++i)
        if (Upper(text[i]) == wanted) found = text + i;
    return found;
}

// The whole match must lie within the first n characters: "llo" is not found in "hello" with n =
// 4. An empty pattern matches at the start.
const char* FindN(const char* text, const char* pattern, ptrdiff_t n) {
    if (text == nullptr || pattern == nullptr) return nullptr;
    const size_t patternLength = std::strlen(pattern);
    const size_t span = BoundedLength(text, Limit(n));
    for (size_t i = 0; i + patternLength <= span; ++i)
        if (std::memcmp(text + i, pattern, patternLength) == 0) return text + i;
    return nullptr;
}

// Only the start of the match has to lie within n, unlike FindN: "LLO" is found in "hello" with n
// = 4, at index 2.
const char* FindNoCaseN(const char* text, const char* pattern, ptrdiff_t n) {
    if (text == nullptr || pattern == nullptr) return nullptr;
    if (*pattern == '\0') return text;
    const size_t patternLength = std::strlen(pattern);
    const size_t limit = Limit(n);
    for (size_t i = 0; i < limit && text[i] != '\0'; ++i) {
        // The match may run past n but not past the text's end.
        size_t k = 0;
        while (k < patternLength && text[i + k] != '\0' && AsciiLower(text[i + k]) == AsciiLower(pattern[k]))
            ++k;
        if (k == patternLength) return text + i;
    }
    return nullptr;
}

const char* ReverseFindNoCaseN(const char* text, const char* pattern, ptrdiff_t n) {
    if (text == nullptr || pattern == nullptr) return nullptr;
    if (*pattern == '\0') return text;
    const size_t patternLength = std::strlen(pattern);
    const size_t length = std::strlen(text);
    if (patternLength > length) return nullptr;
    // Limits where a match may start: before n, and early enough for the pattern to fit. For
    // "abcabc", "ABC" and n = 4 the search starts at min(3, 3) = 3 and matches there; with n = 3
    // it starts at 2 and ends up at 0.
    size_t start = std::min(Limit(n), length);
    if (start == 0) return nullptr;
    start = std::min(start - 1, length - patternLength);
    // Testing before decrementing lets the unsigned index visit 0 and then stop without wrapping
    // into the loop body.
    for (size_t i = start + 1; i-- > 0;)
        if (MatchesAt(text + i, pattern, patternLength, false)) return text + i;
    return nullptr;
}

// Here the match must end within the first n characters: the last "abc" in "abcabc" with n = 5 is
// the one at index 0.
const char* FindLastN(const char* text, const char* pattern, uint32_t n) {
    if (text == nullptr || pattern == nullptr) return nullptr;
    const size_t patternLength = std::strlen(pattern);
    const size_t region = std::min<size_t>(std::strlen(text), n);
    if (patternLength > region) return nullptr;
    for (size_t i = region - patternLength + 1; i-- > 0;)
        if (std::strncmp(text + i, pattern, patternLength) == 0) return text + i;
    return nullptr;
}

const char* FindWord(const char* text, const char* word, ptrdiff_t n) {
    return FindWholeWord(text, word, n, false);
}

const char* FindWordExact(const char* text, const char* word, ptrdiff_t n) {
    return FindWholeWord(text, word, n, true);
}

// Returns how far the source was consumed and where the terminator was written, so a source
// pointer not at its end tells that the output filled up. Replacing "-" with "+" in "a-b-c" with
// size 4 writes "a+b" and returns the source at "-c". Source and destination must not overlap,
// because the pieces are copied with memcpy.
ReplaceResult ReplaceAllEx(const char* source, char* destination, size_t size, const char* pattern,
                           const char* replacement, bool caseSensitive, bool wholeWord) {
    if (destination == nullptr || size == 0) return {source, nullptr};
    if (source == nullptr) source = "";
    if (pattern == nullptr) pattern = "";
    if (replacement == nullptr) replacement = "";
    const size_t patternLength = std::strlen(pattern);
    const size_t replacementLength = std::strlen(replacement);

    size_t out = 0;
    const size_t room = size - 1;
    const char* in = source;
    auto emit = [&](const char* bytes, size_t count) {
        // Copies as much as still fits and reports whether that was everything. out never exceeds
        // room, so the subtraction cannot wrap.
        const size_t take = std::min(count, room - out);
        std::memcpy(destination + out, bytes, take);
        out += take;
        return take == count;
    };

    while (*in != '\0') {
        const ptrdiff_t remaining = ptrdiff_t(std::strlen(in));
        const char* hit = nullptr;
        // An empty pattern would match everywhere without moving on: it replaces nothing.
        if (patternLength != 0) {
            if (caseSensitive)
                hit = wholeWord ? FindWordExact(in, pattern, remaining) : FindN(in, pattern, remaining);
            else
                hit = wholeWord ? FindWord(in, pattern, remaining) : FindNoCaseN(in, pattern, remaining);
        }
        if (hit == nullptr) {
            const size_t before = out;
            emit(in, size_t(remaining));
            in += out - before;
            break;
        }
        const size_t before = out;
        if (!emit(in, size_t(hit - in))) {
            in += out - before;
            break;
        }
        in = hit;
        // in still points at the match here, so when the replacement does not fit whole, the
        // returned source position is the start of that match, even if part of the replacement was
        // written.
        if (!emit(replacement, replacementLength)) break;
        in += patternLength;
    }
    destination[out] = '\0';
    return {in, destination + out};
}

ReplaceResult ReplaceAll(const char* source, char* destination, size_t size, const char* pattern,
                         const char* replacement) {
    return ReplaceAllEx(source, destination, size, pattern, replacement, true, false);
}

bool Equal(const char* a, const char* b) {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

bool EqualN(const char* a, const char* b, size_t n) {
    return a != nullptr && b != nullptr && std::strncmp(a, b, n) == 0;
}

// Two null pointers do not count as equal here, whereas CompareNoCase returns 0 for them.
bool EqualsNoCase(const char* a, const char* b) {
    return a != nullptr && b != nullptr && EqualNoCaseN(a, b, SIZE_MAX);
}

bool EqualNoCaseN(const char* a, const char* b, size_t n) {
    if (a == nullptr || b == nullptr) return false;
    for (size_t i = 0; i < n; ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
        // The characters are already known to match, so a terminator in a is one in b too.
        // Returning here keeps a limit of SIZE_MAX from running past the end.
        if (a[i] == '\0') return true;
    }
    return true;
}

// Null sorts before any text, including an empty one, and two nulls are equivalent, which keeps
// the ordering consistent for sorting.
bool LessThan(const char* a, const char* b) {
    if (a == b) return false;
    if (a == nullptr) return true;
    if (b == nullptr) return false;
    return std::strcmp(a, b) < 0;
}

int CompareNoCaseN(const char* a, const char* b, size_t n) {
    if (a == b) return 0;
    if (a == nullptr) return -1;
    if (b == nullptr) return 1;
    for (size_t i = 0; i < n; ++i) {
        const int ca = Lower(a[i]), cb = Lower(b[i]);
        // Both values come from unsigned chars, so the difference cannot overflow and its sign
        // gives the order.
        if (ca != cb) return ca - cb;
        if (ca == 0) break;
    }
    return 0;
}

int CompareNoCase(const char* a, const char* b) {
    return CompareNoCaseN(a, b, SIZE_MAX);
}

bool LessNoCase(const char* a, const char* b) {
    return CompareNoCase(a, b) < 0;
}

void ToLower(char* text) {
    if (text == nullptr) return;
    for (; *text != '\0'; ++text) *text = char(Lower(*text));
}

// Copies with each backslash turned into a slash, cutting the path at size - 1 characters.
char* CopyPath(const char* source, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return buffer;
    size_t n = 0;
    if (source != nullptr)
        for (; n + 1 < size && source[n] != '\0'; ++n) buffer[n] = source[n] == '\\' ? '/' : source[n];
    buffer[n] = '\0';
    return buffer;
}

// The result points into path at the last dot of the final component, moved on by skip: "a.txt"
// gives ".txt" with skip 0 and "txt" with skip 1. A separator discards earlier dots, so
// "dir.d/file" yields the empty string at its end.
const char* GetExtension(const char* path, int skip) {
    if (path == nullptr) return "";
    const char* dot = nullptr;
    const char* p = path;
    for (; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\')
            dot = nullptr;
        else if (*p == '.')
            dot = p;
    }
    if (dot == nullptr) return p;
    // Never step past the terminator, whatever skip says.
    const size_t tail = std::strlen(dot);
    return dot + std::min<size_t>(skip < 0 ? 0 : size_t(skip), tail);
}

char GetPathSeparator(const char* path) {
    if (path != nullptr)
        for (; *path != '\0'; ++path)
            if (*path == '/' || *path == '\\') return *path;
    return '/';
}

// Matches the whole text, ignoring case: '*' stands for any run, including none, and '?' for one
// character. A backslash makes the next character literal, so "\*" matches an asterisk; a
// backslash at the end of the pattern stands for itself.
bool WildcardMatch(const char* text, const char* pattern) {
    if (text == nullptr || pattern == nullptr) return false;
    // Iterative match with one back-track point: the last '*' seen.
    const char* starPattern = nullptr;
    // Remembering the latest star is enough, because whatever an earlier star could still absorb
    // can be absorbed by the later one.
    const char* starText = nullptr;
    while (*text != '\0') {
        if (*pattern == '*') {
            starPattern = ++pattern;
            starText = text;
            continue;
        }
        if (*pattern != '\0') {
            bool literal = false;
            const char* p = pattern;
            if (*p == '\\' && p[1] != '\0') {
                literal = true;
                ++p;
            }
            if ((!literal && *p == '?') || Lower(*p) == Lower(*text)) {
                pattern = p + 1;
                ++text;
                continue;
            }
        }
        if (starPattern == nullptr) return false;
        // Lets the star take one more character and retries. For "aXbc" against "a*bc", 'X' fails
        // against 'b', so the text restarts at "bc" and matches.
        pattern = starPattern;
        text = ++starText;
    }
    while (*pattern == '*') ++pattern;
    // Once the text is used up, trailing stars match nothing, and any other pattern left over
    // means failure.
    return *pattern == '\0';
}

}  // namespace Vexmoor::String
