// Text search and parsing without allocating and without terminators: a plain scan for short
// texts, Boyer-Moore-Horspool with a byte or a 32-bit skip table otherwise, in both directions and
// with or without case (only A to Z fold); an unsigned decimal reader and a delimiter tokenizer.
#pragma once

#include <cstdint>

#include "Core/Basics/Text/TextRange.h"

// The offset of the first (reverse: the last) occurrence; case-sensitive only when the flag is 1.
// An empty pattern, or one longer than the text, is never found.
bool TextSearch(TextRange text, TextRange pattern, int64_t* position, int caseSensitive, int reverse);
// The match inside the text; an empty range at the shared empty literal when there is none.
TextRange TextFind(TextRange text, TextRange pattern, int caseSensitive, int reverse);
// A forward find from offset start; the match's offset from the text's begin, or -1.
int64_t TextIndexOf(TextRange text, TextRange pattern, int64_t start, int caseSensitive);

// An unsigned decimal number between blanks (tab, line feed, carriage return, space), one '+'
// allowed; kept modulo 2^32. True only when nothing else is there; the digits' value is stored
// even then. A zero byte ends the text.
bool TextParseInt(TextRange text, uint32_t* value);

struct TextTokenizer {
    const char* position;
    const char* end;
    const char* delimitersBegin;
    const char* delimitersEnd;

    // The next token between delimiters; with quoted 1 a token in double quotes may hold them.
    bool Next(TextRange* token, int quoted);
};
