#include "System/String/UTF.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace Vexmoor::String;

TEST(UTF8Test, SequenceLengthsAndValidation) {
    EXPECT_EQ(UTF8SequenceLength(0x00), 0);
    EXPECT_EQ(UTF8SequenceLength('A'), 1);
    EXPECT_EQ(UTF8SequenceLength(0xC3), 2);
    EXPECT_EQ(UTF8SequenceLength(0xE2), 3);
    EXPECT_EQ(UTF8SequenceLength(0xF0), 4);
    EXPECT_EQ(UTF8SequenceLength(0x80), 0);
    EXPECT_EQ(UTF8SequenceLength(0xF8), 0);

    struct Case {
        const char* text;
        ptrdiff_t n;
        bool valid;
        size_t count;
    };
    const Case cases[] = {
        {"abc", -1, true, 3},
        {"gr\xC3\xBC\xC3\x9F", -1, true, 4},  // grüß
        {"\xF0\x9F\x98\x80!", -1, true, 2},
        {"ab\xC3\xBC", 3, false, 2},  // sequence cut by n
        {"ab\xC3\xBC", 4, true, 3},
        {"a\xC3(", -1, false, 1},  // bad continuation
        {"a\x80", -1, false, 1},   // bad lead
        {"abcdef", 2, true, 2},
        {"", -1, true, 0},
    };
    for (const auto& c : cases) {
        size_t count = 99;
        EXPECT_EQ(ValidateUTF8(c.text, c.n, &count), c.valid) << c.text;
        EXPECT_EQ(count, c.count) << c.text;
    }
}

TEST(UTF16ToUTF8Test, ConvertsWithStatus) {
    const char16_t text[] = {u'A', 0x00E9, 0x20AC, 0xD83D, 0xDE00, 0};  // A é € 😀
    EXPECT_EQ(UTF16Length(text), 5u);
    EXPECT_EQ(UTF16Length(nullptr), 0u);
    size_t read = 0;
    EXPECT_EQ(MeasureUTF16AsUTF8(text, -1, &read), 1 + 2 + 3 + 4 + 1);
    EXPECT_EQ(read, 6u);
    EXPECT_EQ(MeasureUTF16AsUTF8(text, 5, &read), -1);  // ends before the terminator
    EXPECT_EQ(MeasureUTF16AsUTF8(text, 0, &read), -1);
    EXPECT_EQ(MeasureUTF16AsUTF8(nullptr, -1, &read), -1);

    char out[16];
    size_t written = 0;
    EXPECT_EQ(ConvertUTF16ToUTF8(out, sizeof out, text, -1, &written, &read), 0);
    EXPECT_STREQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(written, 10u);
    EXPECT_EQ(read, 6u);
    EXPECT_EQ(ConvertUTF16ToUTF8(out, sizeof out, text), 0);
}

TEST(UTF16ToUTF8Test, StopsWithoutWritingWhatDoesNotFit) {
    const char16_t smiley[] = {u'a', u'b', 0xD83D, 0xDE00, 0};
    struct Case {
        size_t size;
        int status;
        size_t written;
        size_t read;
    };
    const Case cases[] = {
        {5, 4, 2, 2},  // three bytes left for a four-byte character
        {6, 1, 6, 4},  // the character fits, the terminator does not
        {7, 0, 6, 5},
        {0, 1, 0, 0},
    };
    for (const auto& c : cases) {
        char out[8];
        std::memset(out, '#', sizeof out);
        size_t written = 99, read = 99;
        EXPECT_EQ(ConvertUTF16ToUTF8(out, c.size, smiley, -1, &written, &read), c.status) << c.size;
        EXPECT_EQ(written, c.written) << c.size;
        EXPECT_EQ(read, c.read) << c.size;
        for (size_t i = c.written + (c.status == 0 ? 1 : 0); i < sizeof out; ++i) EXPECT_EQ(out[i], '#') << i;
    }
}

TEST(UTF16ToUTF8Test, UnitCountsAndSurrogates) {
    char out[16];
    size_t written, read;
    const char16_t pair[] = {u'x', 0xD83D, 0xDE00, 0};
    // The count ends inside the pair, or before the terminator.
    EXPECT_EQ(ConvertUTF16ToUTF8(out, sizeof out, pair, 2, &written, &read), -1);
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(ConvertUTF16ToUTF8(out, sizeof out, pair, 3, &written, &read), -1);
    EXPECT_EQ(written, 5u);
    EXPECT_EQ(ConvertUTF16ToUTF8(out, sizeof out, nullptr, -1, &written, &read), -1);

    // Unpaired surrogates are written as themselves (three bytes each).
    const char16_t lone[] = {0xDC00, 0xD800, u'z', 0};
    EXPECT_EQ(ConvertUTF16ToUTF8(out, sizeof out, lone, -1, &written, &read), 0);
    EXPECT_EQ(std::string(out), "\xED\xB0\x80\xED\xA0\x80z");
    EXPECT_EQ(MeasureUTF16AsUTF8(lone, -1, nullptr), 8);
}

TEST(UTF8ToUTF16Test, DecodeEncodeAndConvert) {
    struct Case {
        uint32_t codePoint;
        const char* bytes;
    };
    const Case cases[] = {
        {0x41, "A"},
        {0xE9, "\xC3\xA9"},
        {0x20AC, "\xE2\x82\xAC"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x200000, "\xF8\x88\x80\x80\x80"},
        {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
    };
    for (const auto& c : cases) {
        char out[7];
        EXPECT_EQ(EncodeUTF8(c.codePoint, out), int(std::strlen(c.bytes)));
        EXPECT_STREQ(out, c.bytes);
        const char* cursor = c.bytes;
        EXPECT_EQ(DecodeUTF8(&cursor), c.codePoint);
        EXPECT_EQ(cursor, c.bytes + std::strlen(c.bytes));
    }
    const char* broken = "\xC3(";
    EXPECT_EQ(DecodeUTF8(&broken), 0xFFFDu);
    EXPECT_EQ(*broken, '(');
    const char* end = "";
    EXPECT_EQ(DecodeUTF8(&end), 0u);

    // Beyond U+10FFFF becomes U+FFFD; astral code points become pairs.
    const char* text = "a\xF0\x9F\x98\x80\xF8\x88\x80\x80\x80";
    EXPECT_EQ(CountUTF16Units(text, -1), 1 + 2 + 1 + 1);
    char16_t units[8];
    EXPECT_EQ(ConvertUTF8ToUTF16(units, 8, text), 4u);
    const char16_t expected[] = {u'a', 0xD83D, 0xDE00, 0xFFFD, 0};
    EXPECT_EQ(std::memcmp(units, expected, sizeof expected), 0);
    // No room for the pair: stops before it, terminated.
    EXPECT_EQ(ConvertUTF8ToUTF16(units, 3, text), 1u);
    EXPECT_EQ(units[1], 0);

    EXPECT_EQ(CountUTF16Units("abc", 3), -1);  // no terminator within the length
    EXPECT_EQ(CountUTF16Units("abc", 4), 4);
    EXPECT_EQ(CountUTF16Units("ab\xE2\x82", -1), 3);  // the cut sequence counts nothing
    EXPECT_EQ(ConvertUTF8ToUTF16(units, 8, "ab\xE2\x82"), 2u);
}

TEST(UTF16TextTest, InlineOrHeap) {
    const std::string small(299, 'q');
    Vexmoor::String::UTF16Text a(small.c_str());
    EXPECT_TRUE(a.IsInline());
    EXPECT_EQ(a.Capacity(), 300);
    EXPECT_EQ(UTF16Length(a.Units()), 299u);

    const std::string large(400, 'r');
    Vexmoor::String::UTF16Text b(large.c_str());
    EXPECT_FALSE(b.IsInline());
    EXPECT_EQ(b.Capacity(), 401);
    EXPECT_EQ(UTF16Length(b.Units()), 400u);
    EXPECT_EQ(b.Units()[399], u'r');

    Vexmoor::String::UTF16Text empty(nullptr);
    EXPECT_EQ(empty.Capacity(), 1);
    EXPECT_EQ(empty.Units()[0], 0);

    Vexmoor::String::UTF16Text mixed("\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(mixed.Units()[0], 0xE9);
    EXPECT_EQ(mixed.Units()[1], 0xD83D);
    EXPECT_EQ(mixed.Units()[2], 0xDE00);
    EXPECT_EQ(mixed.Units()[3], 0);
}

TEST(ShortenMiddleTest, Cases) {
    const char* twenty = "abcdefghijklmnopqrst";
    struct Case {
        const char* text;
        size_t size;
        int maximum;
        const char* expected;  // null: the call answers null
    };
    const Case cases[] = {
        {twenty, 32, 10, "abc...qrst"},
        {twenty, 32, 9, "abc...rst"},
        {twenty, 32, 20, "abcdefghijklmnopqrst"},
        {"short", 32, 10, "short"},
        {twenty, 10, 10, "abc...qrs"},  // size == maximum: cut to fit the terminator
        {twenty, 8, 10, nullptr},
        {twenty, 32, 2, nullptr},
        {nullptr, 32, 10, nullptr},
        // Characters, not bytes: é is two bytes, kept or dropped whole.
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 32, 5, "\xC3\xA9...\xC3\xA9"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 6, 5, "\xC3\xA9..."},
    };
    for (const auto& c : cases) {
        char out[40];
        std::memset(out, '#', sizeof out);
        char* r = ShortenMiddle(c.text, out, c.size, c.maximum);
        if (c.expected == nullptr) {
            EXPECT_EQ(r, nullptr) << c.size << '/' << c.maximum;
            continue;
        }
        ASSERT_EQ(r, out);
        EXPECT_STREQ(out, c.expected) << c.size << '/' << c.maximum;
        EXPECT_EQ(out[c.size], '#');
    }
    EXPECT_EQ(ShortenMiddle(twenty, nullptr, 32, 10), nullptr);
    EXPECT_EQ(ShortenMiddle(twenty, reinterpret_cast<char*>(1), 0, 10), nullptr);
}

}  // namespace
