/*
 * Checks path text by walking it with pointers and splitting it at either kind of slash.
 * PathMatchRules() turns away null and empty ranges, then picks the rule set. Network() peels off
 * a '//server/share' start and hands text without one to Strict(), which peels off a drive prefix
 * and one leading separator; both leave the remaining components to ComponentsAreValid(). The dots
 * flag reaches those components unchanged, but the server name is checked without it.
 */
#include "Core/Basics/Path/PathRules.h"

#include <strings.h>

#include <cstddef>

namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Takes unsigned char so that bytes from 0x80 up pass; as negative chars they would count as below
// 0x20.
bool IsForbidden(unsigned char c) {
    return c < 0x20 || c == '"' || c == '*' || c == '<' || c == '>' || c == '?' || c == '|';
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A device name alone or before '.' and an extension.
bool IsReserved(const char* c, size_t length) {
    static const struct {
        const char* name;
        size_t length;
    } kNames[] = {{"AUX", 3}, {"CON", 3}, {"NUL", 3}, {"PRN", 3}, {"CLOCK$", 6}};
    // True when the device name is the whole component or a '.' follows: 'con.txt' is reserved,
    // 'conx' and 'con .txt' are not. Callers check length >= n first, which keeps c[n] inside the
    // component.
    const auto matches = [&](size_t n) { return length == n || c[n] == '.'; };
    for (const auto& name : kNames)
        if (length >= name.length && strncasecmp(c, name.name, name.length) == 0 && matches(name.length))
            return true;
    if (length >= 4 && (strncasecmp(c, "COM", 3) == 0 || strncasecmp(c, "LPT", 3) == 0) && c[3] >= '1' &&
        c[3] <= '9' && matches(4))
        return true;
    return false;
}

bool AllDots(const char* c, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (c[i] != '.') return false;
    return true;
}

// One component of the strict rules; with `dots`, '.' and '..' pass too.
bool ComponentIsValid(const char* c, size_t length, bool dots) {
    if (length == 0) return false;
    for (size_t i = 0; i < length; ++i)
        if (IsForbidden(static_cast<unsigned char>(c[i])) || c[i] == ':') return false;
    // Must come before the trailing-dot test, which would refuse '.' and '..'.
    if (dots && length <= 2 && AllDots(c, length)) return true;
    if (c[length - 1] == ' ' || c[length - 1] == '.') return false;
    return !IsReserved(c, length);
}

// Components from p to end, separated by single separators; a trailing one allowed.
bool ComponentsAreValid(const char* p, const char* end, bool dots) {
    while (p < end) {
        const char* stop = p;
        while (stop < end && !IsSeparator(*stop)) ++stop;
        if (!ComponentIsValid(p, size_t(stop - p), dots)) return false;
        if (stop == end) return true;
        p = stop + 1;  // past the separator; an empty component after it is invalid unless at the end
        if (p < end && IsSeparator(*p)) return false;
    }
    // Reached for an empty range too, so '/' and 'C:' pass once their prefix is peeled off.
    return true;
}

bool Strict(const char* first, const char* end, bool dots) {
    const char* p = first;
    // Any letter counts, so 'a:b' is drive 'a:' with file 'b', while 'ab:c' fails later on its
    // colon.
    if (end - p >= 2 && IsLetter(p[0]) && p[1] == ':') p += 2;  // a drive prefix
    if (p < end && IsSeparator(*p)) ++p;                        // one leading separator
    if (p < end && IsSeparator(*p)) return false;
    return ComponentsAreValid(p, end, dots);
}

bool Network(const char* first, const char* end, bool dots) {
    if (!(end - first >= 2 && IsSeparator(first[0]) && IsSeparator(first[1])))
        return Strict(first, end, dots);
    const char* server = first + 2;
    const char* serverEnd = server;
    while (serverEnd < end && !IsSeparator(*serverEnd)) ++serverEnd;
    // The server follows the strict component rules, '.' and '..' never allowed.
    if (!ComponentIsValid(server, size_t(serverEnd - server), false) || serverEnd == end) return false;
    const char* share = serverEnd + 1;
    const char* shareEnd = share;
    while (shareEnd < end && !IsSeparator(*shareEnd)) ++shareEnd;
    const size_t shareLength = size_t(shareEnd - share);
    if (shareLength == 0) return false;
    // The share has looser rules than a component: device names are not looked up, so '//srv/con'
    // passes.
    for (const char* c = share; c < shareEnd; ++c)
        if (IsForbidden(static_cast<unsigned char>(*c)) || *c == ':') return false;
    const char last = shareEnd[-1];
    if (last == ' ') return false;
    // With dots, a share may end in one or two dots after other text: 'share..' passes, 'share...'
    // and a bare '..' do not.
    if (last == '.') {
        if (!dots || AllDots(share, shareLength)) return false;
        size_t trailing = 0;
        for (const char* c = shareEnd; c > share && c[-1] == '.'; --c) ++trailing;
        if (trailing > 2) return false;
    }
    if (shareEnd == end) return true;
    const char* rest = shareEnd + 1;
    if (rest < end && IsSeparator(*rest)) return false;
    return ComponentsAreValid(rest, end, dots);
}

}  // namespace

bool PathMatchRules(const char* first, const char* end, int32_t mode) {
    if (first == nullptr || first >= end) return false;
    switch (mode) {
        case kPathCheckSyntax:
            // Starts at the second character so that p[-1] exists; a lone '/' passes, a leading
            // '//' does not.
            for (const char* p = first + 1; p < end; ++p)
                if (IsSeparator(p[-1]) && IsSeparator(*p)) return false;
            return true;
        case kPathCheckStrict:
            return Strict(first, end, false);
        case kPathCheckNetwork:
            return Network(first, end, false);
        case kPathCheckRelative:
            return Network(first, end, true);
        default:
            return false;
    }
}

bool PathCheckSyntax(const char* first, const char* end) {
    return PathMatchRules(first, end, kPathCheckSyntax);
}
