// Path syntax checks in four rule sets: the plain syntax check (no two separators in a row), the
// strict check of portable names (no forbidden characters, reserved device names or trailing dots
// and blanks; one drive prefix), the strict check with network prefixes, and that with '.' and '..'
// components. One pass over the text, nothing allocated, no terminator needed.
#pragma once

#include <cstdint>

enum PathCheckMode : int32_t {
    kPathCheckSyntax = 50,
    kPathCheckStrict = 1,
    kPathCheckNetwork = 4,
    kPathCheckRelative = 26,
};

bool PathMatchRules(const char* first, const char* end, int32_t mode);
bool PathCheckSyntax(const char* first, const char* end);
