// Conversions between 64-bit numbers and text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Numeric {

// Hexadecimal digits of any case; any other character counts as 0, an empty text gives 0. Only the
// last 16 characters count.
uint64_t HexToUInt64(const std::string& text);
uint64_t HexToUInt64(const char* text);
// atoll / atoi of the text (null reads as 0).
int64_t ToInt64(const char* text);
int64_t ToInt64(const char* const* text);
int32_t ToInt32(const char* text);
int32_t ToInt32(const char* const* text);
int32_t ToInt32(const std::string& text);
// The build number of a version folder or an archived build: decimal digits only, the empty text
// counting as 0. False for any other character and for a number past INT64_MAX, which must not
// wrap into some other build.
bool ParseBuildNumber(std::string_view digits, int64_t* out);
// "%llx" and "%lld".
std::string ToHexString(int64_t value);
std::string ToDecimalString(int64_t value);
// Decimal with "," between groups of three digits: 1234567 "1,234,567", -1234 "-1,234".
std::string ToGroupedDecimalString(int64_t value);
// The decimal or hexadecimal text copied into the buffer (at most length - 1 characters and a
// zero) and the buffer answered; a text longer than the length is an assertion, answered with
// null and the buffer left as it was.
char* FormatDecimal(int64_t value, char* buffer, size_t length);
char* FormatHex(int64_t value, char* buffer, size_t length);

}  // namespace Numeric
