// Hexadecimal digests and small text checks, with the regular expressions they use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// RegexMatchNumbers is declared there, so that the product rules below the Agent use it too.
#include "Shared/Regex/Regex.h"

namespace Agent::Util {

// The first run of 32 hexadecimal digits in the text as 16 bytes.
bool ExtractMD5(const char* text, uint8_t (&out)[16]);
// 32 hexadecimal digits to 16 bytes; a null text leaves the output unchanged.
void HexToBytes(uint8_t (&out)[16], const char* text);
// Patterns that come with downloaded data (a product's "update_regex"...) search under these
// bounds, so that a pattern that backtracks without end costs a bounded time and finds nothing.
inline constexpr Regex::Limits kDownloadedPatternLimits{100000, 5000};
// Searches the text with such a pattern; false when it does not compile or reaches a bound.
bool MatchDownloadedPattern(const std::string& pattern, const std::string& text,
                            std::vector<std::optional<std::string>>* groups = nullptr);
// MD5 of a file in 4096-byte pieces; false when it cannot be read or the digest is all zeros.
bool ComputeFileMD5(uint8_t (&out)[16], const char* path);
bool FileHasMD5(const uint8_t (&expected)[16], uint8_t (&out)[16], const char* path);
// False when the name holds any of  < > | ? * " ; %
bool IsValidFileName(const char* name);

}  // namespace Agent::Util
