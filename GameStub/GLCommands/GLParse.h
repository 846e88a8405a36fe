/*
 * Reads argument text into typed values: GLReadNumber scans one number or name into a GLNumber,
 * ParseValue converts that to the target type, and ParseFixedArray repeats the step for a braced
 * list. A failed ParseValue leaves its value and the cursor as they were. ParseFixedArray gives no
 * such promise.
 */
#pragma once

#include <cstdint>
#include <type_traits>

#include "GameStub/GLCommands/GLKinds.h"

// One value read by the number rule, before it is converted to its kind.
struct GLNumber {
    bool negative = false;
    bool fraction = false;
    uint64_t whole = 0;  // integer part, or the hexadecimal bits, or a name's value
    uint64_t numerator = 0;
    uint64_t denominator = 1;
};

bool GLReadNumber(char*& cursor, GLNumber& number);

template <class T>
bool ParseValue(char*& cursor, T& value) {
    GLNumber n;
    if (!GLReadNumber(cursor, n)) return false;
    double const real =
        (static_cast<double>(n.whole) +
         (n.fraction ? static_cast<double>(n.numerator) / static_cast<double>(n.denominator) : 0.0)) *
        (n.negative ? -1.0 : 1.0);
    if constexpr (std::is_floating_point_v<T>) {
        value = static_cast<T>(real);
    } else if constexpr (std::is_same_v<T, bool>) {
        value = n.fraction ? real != 0.0 : n.whole != 0;
    } else if constexpr (std::is_pointer_v<T>) {
        value = reinterpret_cast<T>(static_cast<uintptr_t>(n.negative ? 0 - n.whole : n.whole));
    } else {
        using U = std::make_unsigned_t<T>;
        // A fraction is cut toward zero, so -12.9 gives -12; a whole negative wraps, so -3 in 32
        // unsigned bits is 4294967293.
        if (n.fraction)
            value = static_cast<T>(static_cast<U>(static_cast<int64_t>(real)));
        else
            value = static_cast<T>(static_cast<U>(n.negative ? 0 - n.whole : n.whole));
    }
    return true;
}

// Unsigned int elements may be terms joined by bars. On failure, earlier elements may already hold
// new values and the cursor may have moved.
template <class T, uint32_t N>
bool ParseFixedArray(char*& cursor, T (&values)[N]) {
    while (*cursor && *cursor != '{') ++cursor;
    if (!*cursor) return false;
    ++cursor;
    for (uint32_t i = 0; i < N; ++i) {
        bool ok;
        if constexpr (std::is_same_v<T, unsigned int>)
            ok = ParseUnsignedTerms(cursor, values[i]);
        else
            ok = ParseValue(cursor, values[i]);
        if (!ok) return false;
    }
    while (*cursor && *cursor != '}') ++cursor;
    if (!*cursor) return false;
    ++cursor;
    return true;
}
