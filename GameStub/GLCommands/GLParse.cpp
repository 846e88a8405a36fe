/*
 * Turns the text of GL command arguments back into values. GLReadNumber finds and reads one number
 * or constant name, ParseValue converts it, and ParseUnsignedTerms ORs several together. On
 * success each moves the caller's cursor past what it read, so calls can be chained along one
 * line. The text must be writable, and parsed strings are copied into one shared pool, where a
 * later string can overwrite an earlier one.
 */
#include "GameStub/GLCommands/GLParse.h"

#include <cctype>
#include <cstring>
#include <ostream>

#include "GameStub/GLWorker/GLConstants.h"

namespace {
// The cast matters: isalpha is undefined for a negative char, which a byte above 127 can be.
bool IsNameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}
bool IsDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

char gPool[kGLTextPoolSize];
// Offset of the first free byte; it equals kGLTextPoolSize when the pool is exactly full.
uint32_t gPoolFill = 0;
}  // namespace

char* GLTextPool() {
    return gPool;
}
uint32_t& GLTextPoolFill() {
    return gPoolFill;
}

// Digits are added onto the fields of n, so n must arrive freshly constructed. On failure the
// cursor stays put.
bool GLReadNumber(char*& cursor, GLNumber& n) {
    char* p = cursor;
    while (*p && !(IsNameChar(*p) || *p == '-' || *p == '.')) ++p;
    if (!*p) return false;
    if (*p == '-') {
        n.negative = true;
        ++p;
    }
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        if (n.negative) return false;
        p += 2;
        for (int d; (d = HexDigit(*p)) >= 0; ++p) n.whole = n.whole * 16 + static_cast<uint64_t>(d);
        cursor = p;
        return true;
    }
    if (IsNameStart(*p)) {
        char* end = p;
        while (IsNameChar(*end)) ++end;
        // The lookup needs a zero-terminated name, so the byte after it is replaced and put back
        // before either return.
        char const saved = *end;
        *end = 0;
        uint32_t value = 0;
        bool const known = GLLookupConstantName(p, value);
        *end = saved;
        if (!known) return false;
        n.whole = value;
        cursor = end;
        return true;
    }
    for (; IsDigit(*p); ++p) n.whole = n.whole * 10 + static_cast<uint64_t>(*p - '0');
    if (*p == '.') {
        n.fraction = true;
        // 0.25 gives 25 over 100; further dots are skipped, so 1.2.3 reads as 1.23.
        for (++p; IsDigit(*p) || *p == '.'; ++p) {
            if (*p == '.') continue;
            n.numerator = n.numerator * 10 + static_cast<uint64_t>(*p - '0');
            n.denominator *= 10;
        }
    }
    cursor = p;
    return true;
}

bool ParseUnsignedTerms(char*& cursor, unsigned int& value) {
    unsigned int result = 0;
    unsigned int term = 0;
    if (!ParseValue(cursor, term)) return false;
    result |= term;
    for (;;) {
        while (*cursor == ' ') ++cursor;
        if (*cursor != '|') break;
        ++cursor;
        if (!ParseValue(cursor, term)) return false;
        result |= term;
    }
    value = result;
    return true;
}

bool ParseString(char*& cursor, char const*& value) {
    if (!cursor) return false;
    char* p = cursor;
    // Printed lines put ", " before a string that follows another argument; step over it too, so
    // they parse back.
    while (*p == '"' || *p == '(' || *p == ',' || *p == ' ') ++p;
    char* end = p;
    while (*end && *end != '"') ++end;
    size_t const length = static_cast<size_t>(end - p);
    if (length + 1 > kGLTextPoolSize) return false;
    // Wrapping to the start ends the life of the strings stored there.
    if (gPoolFill + length + 1 > kGLTextPoolSize) gPoolFill = 0;
    char* stored = gPool + gPoolFill;
    std::memcpy(stored, p, length);
    stored[length] = 0;
    gPoolFill += static_cast<uint32_t>(length + 1);
    value = stored;
    cursor = end;
    return true;
}

void GLPrintText(std::ostream& out, char const* text) {
    // A null text prints nothing: failing the stream would lose the thread's later lines.
    if (text) out << text;
}
