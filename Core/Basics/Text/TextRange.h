// A piece of text taken without copying: begin and end (exclusive).
#pragma once

#include <cstddef>
#include <cstring>

struct TextRange {
    const char* begin;
    const char* end;

    size_t Length() const { return size_t(end - begin); }
    bool Empty() const { return begin == end; }
    static TextRange Of(const char* text) {
        return text ? TextRange{text, text + std::strlen(text)} : Empty_();
    }
    static TextRange Of(const char* text, size_t length) { return {text, text + length}; }

    // The Core's shared empty literal, where failed searches point.
    static const char* EmptyLiteral();
    static TextRange Empty_() { return {EmptyLiteral(), EmptyLiteral()}; }
};
