/*
 * Turns codes, numbers and times into text by building the characters in a stack buffer and
 * handing the range to a CString. Numbers are written backwards from the buffer's end, because
 * division by ten yields the lowest digit first. The four-character code functions replace the
 * string, while the number and time functions append to it. AppendCurrentTime reads the clock
 * through GetLocalTime and passes the result to FormatLocalTime. The only state kept is the start
 * tick.
 */
#include "Core/Basics/Value/ValueText.h"

#include <cctype>

#include "Core/Basics/Text/CString.h"
#include "System/Time/Time.h"

namespace {

// Stays 0 until RecordStartTick runs.
uint64_t g_startTick = 0;

// Appends the number, zero-padded on the left to `digits`.
void AppendPadded(CString& text, int64_t value, uint32_t digits) {
    char buffer[32];
    char* at = buffer + sizeof buffer;
    const bool negative = value < 0;
    // Negating as unsigned also gives the right magnitude for the lowest int64_t, where negating
    // the signed value would overflow.
    uint64_t magnitude = negative ? 0 - uint64_t(value) : uint64_t(value);
    uint32_t count = 0;
    do {
        *--at = char('0' + magnitude % 10);
        magnitude /= 10;
        ++count;
    } while (magnitude != 0);
    // One byte is kept free for the sign, which does not count towards the digits: -5 with 4
    // digits becomes "-0005".
    while (count < digits && at > buffer + 1) {
        *--at = '0';
        ++count;
    }
    if (negative) *--at = '-';
    text.Append({at, buffer + sizeof buffer});
}

}  // namespace

void FourCCToText(uint32_t code, CString& text, char replacement, bool trim) {
    char characters[4];
    int count = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<unsigned char>(code >> shift);
        // Only zero bytes before the first kept character are dropped: 0x0027005C loses its first
        // byte, but the inner zero becomes the replacement. Code 0 gives an empty text.
        if (trim && count == 0 && byte == 0) continue;
        characters[count++] = std::isprint(byte) ? char(byte) : replacement;
    }
    text.Set({characters, characters + count});
}

void FourCCToLiteral(uint32_t code, CString& text) {
    // Worst case: four bytes written as \xNN take 16 characters, and the two quotes make 18.
    char literal[4 * 4 + 2];
    int at = 0;
    literal[at++] = '\'';
    bool started = false;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<unsigned char>(code >> shift);
        // The lowest byte is written even when it is zero, so code 0 still gives '\0' rather than
        // empty quotes.
        if (!started && byte == 0 && shift != 0) continue;
        started = true;
        const char* escape = nullptr;
        switch (byte) {
            case 0:
                escape = "\\0";
                break;
            case 7:
                escape = "\\a";
                break;
            case 8:
                escape = "\\b";
                break;
            case 9:
                escape = "\\t";
                break;
            case 10:
                escape = "\\n";
                break;
            case 11:
                escape = "\\v";
                break;
            case 12:
                escape = "\\f";
                break;
            case 13:
                escape = "\\r";
                break;
            case '\'':
                escape = "\\'";
                break;
            case '\\':
                escape = "\\\\";
                break;
            default:
                break;
        }
        if (escape != nullptr) {
            literal[at++] = escape[0];
            literal[at++] = escape[1];
        } else if (std::isprint(byte)) {
            literal[at++] = char(byte);
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            literal[at++] = '\\';
            literal[at++] = 'x';
            literal[at++] = kHex[byte >> 4];
            literal[at++] = kHex[byte & 15];
        }
    }
    literal[at++] = '\'';
    text.Set({literal, literal + at});
}

void CStringAppendGrouped(CString& text, const GroupedNumber& number) {
    // The longest number has 20 digits, 6 commas and a sign, 27 characters in all, so it fits the
    // field.
    constexpr uint32_t kField = 28;
    char buffer[kField];
    char* at = buffer + kField;
    // Unsigned negation undoes the two's complement: uint64_t(-1234) becomes 1234.
    uint64_t magnitude = number.negative ? 0 - number.value : number.value;
    int inGroup = 0;
    do {
        // The comma is written only when a further digit follows, so 999 gets none and 1000
        // becomes "1,000".
        if (inGroup == 3) {
            *--at = ',';
            inGroup = 0;
        }
        *--at = char('0' + magnitude % 10);
        magnitude /= 10;
        ++inGroup;
    } while (magnitude != 0);
    if (number.negative) *--at = '-';
    // The clamp keeps the padding inside the buffer. The width is a minimum: 123456 with width 3
    // still gives "123,456". The sign is already in place, so spaces come before it.
    const uint32_t width = number.minimumWidth < kField ? number.minimumWidth : kField;
    while (uint32_t(buffer + kField - at) < width) *--at = ' ';
    text.Append({at, buffer + kField});
}

void GetLocalTime(CoreLocalTime* time) {
    Vexmoor::Time::Calendar calendar{};
    Vexmoor::Time::ToCalendar(Vexmoor::Time::UniversalToLocal(Vexmoor::Time::Now()), &calendar);
    time->year = int16_t(calendar.year);
    time->month = uint8_t(calendar.month);
    time->day = uint8_t(calendar.day);
    time->hour = uint8_t(calendar.hour);
    time->minute = uint8_t(calendar.minute);
    time->second = int16_t(calendar.second);
    // The division drops the rest, so 42,999,999 nanoseconds give 42.
    time->millisecond = calendar.nanosecond / 1'000'000;
}

void FormatLocalTime(CString& text, const CoreLocalTime& time, uint32_t flags, char separator) {
    if (flags & kTimeDate) {
        AppendPadded(text, time.year, 4);
        text.Append("-");
        AppendPadded(text, time.month, 2);
        text.Append("-");
        AppendPadded(text, time.day, 2);
        // The space is added only when a time part follows, so a date alone has no trailing blank.
        if (flags & (kTimeOfDay | kTimeMilliseconds)) text.Append(" ");
    }
    // Not null-terminated, so it is passed as a begin and end range.
    const char separatorText[1] = {separator};
    if (flags & kTimeOfDay) {
        AppendPadded(text, time.hour, 2);
        text.Append({separatorText, separatorText + 1});
        AppendPadded(text, time.minute, 2);
        text.Append({separatorText, separatorText + 1});
        AppendPadded(text, time.second, 2);
        // The point belongs between seconds and milliseconds; without the time of day, flags 5
        // give "2011-05-03 042".
        if (flags & kTimeMilliseconds) text.Append(".");
    }
    if (flags & kTimeMilliseconds) AppendPadded(text, time.millisecond, 3);
}

void AppendCurrentTime(CString& text, uint32_t flags, char separator) {
    CoreLocalTime time;
    GetLocalTime(&time);
    FormatLocalTime(text, time, flags, separator);
}

uint64_t GetTickMilliseconds() {
    return Vexmoor::Time::GetMilliseconds64();
}

void RecordStartTick() {
    g_startTick = GetTickMilliseconds();
}

uint64_t GetStartTick() {
    return g_startTick;
}
