// The Core's UTF-8 decoder: one character at a time, U+FFFD for what is not a character.
#pragma once

#include <cstdint>

// Decodes the character at p (p < end) into *code; the position of the next character. A broken
// sequence gives U+FFFD: a stray continuation byte or a lead byte without room for its sequence
// moves one byte on, a sequence cut short by a byte that does not continue it moves to that byte,
// so that the next character is still read. Values in U+FDD0 to U+FDEF, above U+10FFFF or ending in
// FFFE or FFFF give U+FFFD too; overlong forms and surrogates are taken as they are.
const char* Utf8Decode(const char* p, const char* end, uint32_t* code);
// Steps back from p over continuation bytes, not below `bound`.
const char* Utf8FindLeadByte(const char* p, const char* bound);

struct Utf8Iterator {
    const char* position;
    const char* end;
    uint32_t code;
};
// False at the end; else decodes the next character into `code` and moves past it.
bool Utf8Next(Utf8Iterator* iterator);
