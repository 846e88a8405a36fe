// Fuzzes the Core's text readers on arbitrary bytes: the number parser, the tokenizer and the UTF-8
// decoder may refuse but never read outside the text; the four search variants agree with a naive
// search. The first byte chooses where the input splits into text and pattern.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Core/Basics/Text/TextSearch.h"
#include "Core/Basics/Text/Utf8.h"

namespace {

int64_t Naive(const std::string& text, const std::string& pattern, bool fold, bool reverse) {
    const auto f = [fold](char c) { return fold && c >= 'A' && c <= 'Z' ? char(c ^ 0x20) : c; };
    if (pattern.empty() || pattern.size() > text.size()) return -1;
    int64_t hit = -1;
    for (size_t s = 0; s + pattern.size() <= text.size(); ++s) {
        size_t i = 0;
        while (i < pattern.size() && f(text[s + i]) == f(pattern[i])) ++i;
        if (i == pattern.size()) {
            hit = int64_t(s);
            if (!reverse) break;
        }
    }
    return hit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 8192) return 0;
    // Copies of exactly the input's length, so that a read past them is caught.
    const std::string all(reinterpret_cast<const char*>(data) + 1, size - 1);
    const TextRange text{all.data(), all.data() + all.size()};
    uint32_t value = 0;
    (void)TextParseInt(text, &value);
    TextTokenizer tokenizer{text.begin, text.end, " ,\"", " ,\"" + 3};
    TextRange token;
    for (int quoted = 0; quoted < 2; ++quoted) {
        tokenizer.position = text.begin;
        while (tokenizer.Next(&token, quoted))
            if (token.begin < text.begin || token.end > text.end || token.begin > token.end) __builtin_trap();
    }
    for (const char* p = text.begin; p < text.end;) {
        uint32_t code = 0;
        const char* next = Utf8Decode(p, text.end, &code);
        if (next <= p || next > text.end || code > 0x10FFFF) __builtin_trap();
        p = next;
    }
    const size_t split = all.empty() ? 0 : data[0] % (all.size() + 1);
    const std::string pattern = all.substr(0, split % 300);
    const std::string haystack = all.substr(split);
    for (int caseSensitive : {0, 1})
        for (int reverse : {0, 1}) {
            int64_t position = -1;
            const bool found = TextSearch({haystack.data(), haystack.data() + haystack.size()},
                                          {pattern.data(), pattern.data() + pattern.size()}, &position,
                                          caseSensitive, reverse);
            if ((found ? position : -1) != Naive(haystack, pattern, caseSensitive != 1, reverse))
                __builtin_trap();
        }
    return 0;
}
