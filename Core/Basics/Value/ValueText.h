// Values as the Core's error, crash and report texts show them: four-character codes as characters
// or as a quoted literal, 64-bit numbers grouped by thousands in a fixed-width field, and the local
// date and time ("2011-05-03 14:07:09.042"). None of them allocates on a fixed string.
#pragma once

#include <cstdint>

class CString;

struct CoreLocalTime {
    int16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    int16_t second;
    int32_t millisecond;
};

struct GroupedNumber {
    uint64_t value;
    uint32_t minimumWidth;
    int32_t negative;  // non-zero: value is a negative number in two's complement
};

// Time format flags.
inline constexpr uint32_t kTimeDate = 0x01;
inline constexpr uint32_t kTimeOfDay = 0x02;
inline constexpr uint32_t kTimeMilliseconds = 0x04;

// The code's four bytes from the most significant, unprintable ones replaced; with trim, leading
// zero bytes left out. Replaces the string's contents.
void FourCCToText(uint32_t code, CString& text, char replacement, bool trim);
// The code as a quoted character literal ('\n', '\x01', '\0' for 0), leading zero bytes left out.
void FourCCToLiteral(uint32_t code, CString& text);
// Appends the number with ',' between groups of three, right-aligned to the width (at most 28).
void CStringAppendGrouped(CString& text, const GroupedNumber& number);

void GetLocalTime(CoreLocalTime* time);
void FormatLocalTime(CString& text, const CoreLocalTime& time, uint32_t flags, char separator);
void AppendCurrentTime(CString& text, uint32_t flags, char separator);

uint64_t GetTickMilliseconds();
// Stores the tick the Core started at (its start-up calls it once).
void RecordStartTick();
uint64_t GetStartTick();
