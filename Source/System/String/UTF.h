// UTF-8 and UTF-16 helpers: validation, measuring and conversion both ways.
// UTF-16 texts are sequences of char16_t units ending in a 0 unit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vexmoor::String {

// Bytes of the UTF-8 sequence a lead byte starts: 1 for 0x01-0x7F, 2, 3 or 4
// for 110xxxxx, 1110xxxx, 11110xxx; 0 for 0 and for anything else.
int UTF8SequenceLength(unsigned char lead);
// True, with the character count, when the text up to its terminator or n
// bytes is whole sequences with continuation bytes 0x80-0xBF; false at the
// first bad byte or a sequence cut by n (count then holds the characters before it).
bool ValidateUTF8(const char* text, ptrdiff_t n, size_t* count);

// Units before the terminator; 0 for null.
size_t UTF16Length(const char16_t* text);
// Bytes the UTF-8 form of a terminated text needs, terminator included; -1
// for null, units 0, or a text whose given units (-1: unbounded) end before a terminator.
ptrdiff_t MeasureUTF16AsUTF8(const char16_t* text, ptrdiff_t units, size_t* unitsRead);
// Converts UTF-16 to UTF-8 (units -1 for a terminated source). Status: 0 done
// and terminated; 1 no room for the terminator; 1-4 no room for a character
// of that many bytes (nothing of it written); -1 the units ran out before a
// terminator or cut a surrogate pair. Unpaired surrogates are encoded as themselves.
int ConvertUTF16ToUTF8(char* destination, size_t size, const char16_t* source, ptrdiff_t units,
                       size_t* bytesWritten, size_t* unitsRead);
int ConvertUTF16ToUTF8(char* destination, size_t size, const char16_t* source);

// UTF-16 units that a zero-terminated UTF-8 text needs, terminator included;
// -1 when no terminator lies within length bytes (-1: unbounded). A sequence
// cut off by the terminator counts nothing, as the conversion writes nothing for it.
ptrdiff_t CountUTF16Units(const char* text, ptrdiff_t length);
// Decodes one code point at *cursor and advances past it; 0xFFFD for a broken
// sequence (the cursor then moves past the bytes examined), 0 at the terminator
// (the cursor stays). Sequences of 5 and 6 bytes are accepted.
uint32_t DecodeUTF8(const char** cursor);
// Encodes one code point (up to 0x7FFFFFFF) as 1 to 6 bytes followed by a 0;
// returns the byte count.
int EncodeUTF8(uint32_t codePoint, char out[7]);
// Converts a terminated UTF-8 text to UTF-16 with surrogate pairs, code points
// above 0x10FFFF becoming 0xFFFD; writes at most capacity units, always
// terminated when capacity > 0. Returns units written, terminator excluded.
size_t ConvertUTF8ToUTF16(char16_t* destination, size_t capacity, const char* source);

// A UTF-16 copy of a UTF-8 text, in inline room of 300 units or, for texts of
// 300 bytes and more, a heap block of length + 1 units.
class UTF16Text {
public:
    static constexpr int32_t kInlineUnits = 300;

    explicit UTF16Text(const char* text);
    ~UTF16Text();
    UTF16Text(const UTF16Text&) = delete;
    UTF16Text& operator=(const UTF16Text&) = delete;

    const char16_t* Units() const { return units_; }
    int32_t Capacity() const { return capacity_; }
    bool IsInline() const { return units_ == inline_; }

private:
    int32_t capacity_;
    char16_t* units_;
    char16_t inline_[kInlineUnits];
};

// Shortens a UTF-8 text to at most maximum characters by keeping its first
// (maximum - 3) / 2 characters, "..." and its last characters (one more when
// maximum is even). Returns destination, or null for a null pointer, size 0,
// maximum <= 2 or size < maximum. The result is cut at a whole character to fit size.
char* ShortenMiddle(const char* text, char* destination, size_t size, int maximum);

}  // namespace Vexmoor::String
