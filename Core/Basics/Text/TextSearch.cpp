#include "Core/Basics/Text/TextSearch.h"

#include <cstddef>

namespace {

unsigned char Fold(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c ^ 0x20 : c;
}

template <bool Folded>
unsigned char Byte(const char* p) {
    const auto c = static_cast<unsigned char>(*p);
    return Folded ? Fold(c) : c;
}

template <bool Folded>
bool MatchesAt(const char* text, const char* pattern, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (Byte<Folded>(text + i) != Byte<Folded>(pattern + i)) return false;
    return true;
}

template <bool Folded>
int64_t PlainScan(const char* text, size_t length, const char* pattern, size_t n, bool reverse) {
    if (reverse) {
        for (size_t s = length - n + 1; s-- > 0;)
            if (MatchesAt<Folded>(text + s, pattern, n)) return int64_t(s);
    } else {
        for (size_t s = 0; s + n <= length; ++s)
            if (MatchesAt<Folded>(text + s, pattern, n)) return int64_t(s);
    }
    return -1;
}

template <bool Folded, typename Entry>
int64_t Horspool(const char* text, size_t length, const char* pattern, size_t n, bool reverse) {
    Entry table[256];
    for (Entry& entry : table) entry = Entry(n);
    if (!reverse) {
        for (size_t k = 0; k + 1 < n; ++k) table[Byte<Folded>(pattern + k)] = Entry(n - 1 - k);
        for (size_t s = 0; s + n <= length;) {
            size_t i = n;
            while (i > 0 && Byte<Folded>(text + s + i - 1) == Byte<Folded>(pattern + i - 1)) --i;
            if (i == 0) return int64_t(s);
            s += table[Byte<Folded>(text + s + n - 1)];
        }
        return -1;
    }
    for (size_t k = n - 1; k >= 1; --k) table[Byte<Folded>(pattern + k)] = Entry(k);
    for (size_t s = length - n;;) {
        if (MatchesAt<Folded>(text + s, pattern, n)) return int64_t(s);
        const size_t shift = table[Byte<Folded>(text + s)];
        if (s < shift) return -1;
        s -= shift;
    }
}

bool IsBlank(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

}  // namespace

bool TextSearch(TextRange text, TextRange pattern, int64_t* position, int caseSensitive, int reverse) {
    const size_t length = text.Length(), n = pattern.Length();
    int64_t found = -1;
    if (n != 0 && n <= length) {
        const bool exact = caseSensitive == 1;
        if (length >= 2 * n || !exact) {
            if (length < 2 * n)
                found = PlainScan<true>(text.begin, length, pattern.begin, n, reverse);
            else if (exact)
                found = n < 256 ? Horspool<false, uint8_t>(text.begin, length, pattern.begin, n, reverse)
                                : Horspool<false, uint32_t>(text.begin, length, pattern.begin, n, reverse);
            else
                found = n < 256 ? Horspool<true, uint8_t>(text.begin, length, pattern.begin, n, reverse)
                                : Horspool<true, uint32_t>(text.begin, length, pattern.begin, n, reverse);
        } else {
            found = PlainScan<false>(text.begin, length, pattern.begin, n, reverse);
        }
    }
    if (found >= 0) *position = found;
    return found >= 0;
}

TextRange TextFind(TextRange text, TextRange pattern, int caseSensitive, int reverse) {
    if (pattern.Length() == 1) {
        const unsigned char wanted = static_cast<unsigned char>(*pattern.begin);
        const bool fold = caseSensitive != 1;
        const auto hit = [&](const char* p) {
            const auto c = static_cast<unsigned char>(*p);
            return fold ? Fold(c) == Fold(wanted) : c == wanted;
        };
        if (reverse) {
            for (const char* p = text.end; p > text.begin;)
                if (hit(--p)) return {p, p + 1};
        } else {
            for (const char* p = text.begin; p < text.end; ++p)
                if (hit(p)) return {p, p + 1};
        }
        return TextRange::Empty_();
    }
    int64_t position = 0;
    if (!TextSearch(text, pattern, &position, caseSensitive, reverse)) return TextRange::Empty_();
    return {text.begin + position, text.begin + position + pattern.Length()};
}

int64_t TextIndexOf(TextRange text, TextRange pattern, int64_t start, int caseSensitive) {
    if (start < 0 || size_t(start) > text.Length()) return -1;
    const TextRange found = TextFind({text.begin + start, text.end}, pattern, caseSensitive, 0);
    return found.Empty() ? -1 : int64_t(found.begin - text.begin);
}

bool TextParseInt(TextRange text, uint32_t* value) {
    *value = 0;
    const char* p = text.begin;
    const char* end = text.end;
    if (p == end || *p == '\0') return false;
    while (p < end && IsBlank(*p)) ++p;
    if (p < end && *p == '+') ++p;
    if (p == end || *p < '0' || *p > '9') return false;
    uint64_t accumulated = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p)
        accumulated = (accumulated * 10 + uint64_t(*p - '0')) & 0xFFFFFFFF;
    *value = uint32_t(accumulated);
    while (p < end && IsBlank(*p)) ++p;
    return p == end || *p == '\0';
}

bool TextTokenizer::Next(TextRange* token, int quoted) {
    const auto isDelimiter = [this](char c) {
        for (const char* d = delimitersBegin; d < delimitersEnd; ++d)
            if (*d == c) return true;
        return false;
    };
    while (position < end && isDelimiter(*position)) ++position;
    if (position >= end) return false;
    if (quoted == 1 && *position == '"') {
        for (const char* close = position + 1; close < end; ++close) {
            if (*close == '"') {
                *token = {position + 1, close};
                position = close + 1;
                return true;
            }
        }
    }
    const char* start = position;
    while (position < end && !isDelimiter(*position)) ++position;
    *token = {start, position};
    return true;
}
