#include "Core/Basics/Text/CString.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/Basics/Memory/Mem.h"
#include "Core/Basics/Text/Utf8.h"

namespace {

std::string Of(const CString& text) {
    return std::string(text.Text(), text.Length());
}

TextRange R(const char* text) {
    return TextRange::Of(text);
}

TEST(CString, FixedStringsCutAtTheirCapacity) {
    CStringN<8> text("hello");
    text.Append(R("abc"));
    EXPECT_EQ(Of(text), "helloab");
    text.Append(R("z"));  // full: unchanged
    EXPECT_EQ(Of(text), "helloab");
    EXPECT_EQ(text.Text()[7], '\0');
    CStringN<4> small;
    small.Prepend(R("abcdef"));
    EXPECT_EQ(Of(small), "abc");
    CStringN<32> wide;
    wide.Set(std::string(100, 'x').c_str());
    EXPECT_EQ(wide.Length(), 31u);
    EXPECT_FALSE(wide.OwnsHeapBuffer());
    EXPECT_EQ(wide.Reserve(100), 32);
}

TEST(CString, ADefaultStringMovesToAZeroFilledHeapBufferOfTheNextMultipleOfSixteen) {
    CString text;
    EXPECT_EQ(text.Flags(), 67u);
    EXPECT_EQ(text.Capacity(), 8u);
    text.Set(R("abcdefghijklmnopqrst"));
    EXPECT_EQ(Of(text), "abcdefghijklmnopqrst");
    EXPECT_TRUE(text.OwnsHeapBuffer());
    EXPECT_EQ(text.Capacity(), 32u);
    for (uint32_t i = 20; i < 32; ++i) EXPECT_EQ(text.Text()[i], '\0') << i;
    text.Clear();
    EXPECT_EQ(text.Capacity(), 32u);  // shrinking gives nothing back
    EXPECT_EQ(text.Length(), 0u);
    uint32_t available = 0;
    EXPECT_EQ(text.Reserve(1000, &available), 1000);
    EXPECT_EQ(available, 1000u);
    EXPECT_EQ(text.Capacity(), 1008u);
}

TEST(CString, EditsGiveTheirTexts) {
    const struct {
        const char* name;
        const char* start;
        std::string (*edit)(CString&);
        const char* expected;
    } cases[] = {
        {"prepend", "world",
         [](CString& s) {
             s.Prepend(R("hello "));
             return std::string();
         },
         "hello world"},
        {"replace middle", "abcdef",
         [](CString& s) {
             s.Replace(2, 4, R("XYZ"));
             return std::string();
         },
         "abXYZef"},
        {"replace to shorter", "abcdef",
         [](CString& s) {
             s.Replace(1, 5, R("-"));
             return std::string();
         },
         "a-f"},
        {"replace end clamped", "abcdef",
         [](CString& s) {
             s.Replace(4, 99, R("!"));
             return std::string();
         },
         "abcd!"},
        {"insert", "abc",
         [](CString& s) {
             s.Replace(3, 3, R("def"));
             return std::string();
         },
         "abcdef"},
        {"append int", "n=",
         [](CString& s) {
             s.AppendInt(-2147483647 - 1);
             return std::string();
         },
         "n=-2147483648"},
        {"append uint", "",
         [](CString& s) {
             s.AppendUInt32(4294967295u).AppendUInt8(7);
             return std::string();
         },
         "42949672957"},
        {"fourcc", "",
         [](CString& s) {
             s.AppendFourCC(0x00006162);
             return std::string();
         },
         "ab"},
        {"fourcc control", "",
         [](CString& s) {
             s.AppendFourCC(0x61016263);
             return std::string();
         },
         "a?bc"},
        {"lower", "ABC[x]Z\xC3\x89",
         [](CString& s) {
             s.ToLower();
             return std::string();
         },
         "abc[x]z\xC3\x89"},
        {"printf I64", "", [](CString& s) { return std::to_string(s.Printf("%I64d", int64_t(1) << 40)); },
         "1099511627776"},
        {"append own text", "abcdefghij",
         [](CString& s) {
             s.Append({s.Text() + 2, s.Text() + 9});
             return std::string();
         },
         "abcdefghijcdefghi"},
        {"prepend own text", "abcdefghij",
         [](CString& s) {
             s.Prepend({s.Text() + 5, s.Text() + 10});
             return std::string();
         },
         "fghijabcdefghij"},
        {"replace with own text", "abcdefghij",
         [](CString& s) {
             s.Replace(0, 2, {s.Text() + 6, s.Text() + 10});
             return std::string();
         },
         "ghijcdefghij"},
    };
    for (const auto& c : cases) {
        CString text(c.start);
        const std::string answer = c.edit(text);
        EXPECT_EQ(Of(text), c.expected) << c.name;
        EXPECT_EQ(text.Text()[text.Length()], '\0') << c.name;
        if (!answer.empty()) {
            EXPECT_EQ(answer, std::to_string(text.Length())) << c.name;
        }
    }
}

TEST(CString, ReplaceAllNeverSearchesWhatItPutIn) {
    const struct {
        const char* text;
        const char* pattern;
        const char* replacement;
        int caseSensitive;
        int maxCount;
        bool answer;
        const char* expected;
    } cases[] = {
        {"aaa", "a", "aa", 1, 0, true, "aaaaaa"},
        {"aaa", "a", "aa", 1, 2, true, "aaaaa"},
        {"a.b.c", ".", "", 1, 0, true, "abc"},
        {"Path/PATH", "path", "x", 0, 0, true, "x/x"},
        {"Path/PATH", "path", "x", 1, 0, false, "Path/PATH"},
        {"abc", "", "x", 1, 0, false, "abc"},
        {"one two one", "one", "three", 1, 0, true, "three two three"},
    };
    for (const auto& c : cases) {
        CString text(c.text);
        EXPECT_EQ(text.ReplaceAll(R(c.pattern), R(c.replacement), c.caseSensitive, c.maxCount), c.answer)
            << c.text;
        EXPECT_EQ(Of(text), c.expected) << c.text;
    }
}

TEST(CString, ComparesSearchesAndCounts) {
    EXPECT_EQ(TextCompare(R("abc"), R("abcd"), 1), -1);
    EXPECT_EQ(TextCompare(R("abc"), R("abcd"), 0), -1);
    EXPECT_EQ(TextCompare(R("abcd"), R("abc"), 1), 1);
    EXPECT_EQ(TextCompare(R("ABC"), R("abc"), 0), 0);
    EXPECT_LT(TextCompare(R("ABC"), R("abc"), 1), 0);
    CString path("a/b/c");
    EXPECT_EQ(path.FindLastChar('/', path.Length() + 5), 3);
    EXPECT_EQ(path.FindLastChar('/', 3), 1);
    EXPECT_EQ(path.FindLastChar('x', 100), -1);
    EXPECT_EQ(CString("a\xC3\xA9\xE2\x82\xAC").CountCharacters(), 3u);
    EXPECT_EQ(CString("\x82\xAC"
                      "ab")
                  .CountCharacters(),
              2u);  // leading continuation bytes skipped
}

TEST(CString, AnExternalBufferOverItsOwnTextIsTakenWithoutCopying) {
    char buffer[16] = "hello, world";
    CString text(buffer, sizeof buffer, {buffer, buffer + 5});
    EXPECT_EQ(text.Length(), 5u);
    EXPECT_EQ(text.Text(), buffer);
    EXPECT_EQ(buffer[5], ',');  // not terminated, not copied
    EXPECT_EQ(text.Flags(), 16u * 8 + 5);
    text.Append(R("1234567890123"));
    EXPECT_EQ(std::string(buffer), "hello1234567890");
    char other[8];
    CString copied(other, sizeof other, R("abcdefghij"));
    EXPECT_EQ(std::string(other), "abcdefg");
}

TEST(CString, ADestroyedStringIsRecognisable) {
    alignas(CString) unsigned char storage[sizeof(CString)];
    auto* text = new (storage) CString("a text longer than eight");
    text->~CString();
    uint32_t words[2];
    std::memcpy(words, storage, sizeof words);
    void* pointer = nullptr;
    std::memcpy(&pointer, storage + 8, sizeof pointer);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[1], 20u);
    EXPECT_EQ(pointer, reinterpret_cast<void*>(0xBAD));
}

TEST(Utf8, DecodesAndReplacesWhatIsNotACharacter) {
    const struct {
        std::string bytes;
        uint32_t code;
        size_t advance;
    } cases[] = {
        {"a", 'a', 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xC3", 0xFFFD, 1},
        {"\xEF\xBF\xBE", 0xFFFD, 3},
        {"\xF8\x88\x80\x80\x80", 0xFFFD, 1},
        {"\x80", 0xFFFD, 1},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xEF\xB7\x90", 0xFFFD, 3},      // U+FDD0
        {"\xF4\x90\x80\x80", 0xFFFD, 4},  // above U+10FFFF
        {"\xC0\x80", 0, 2},               // overlong forms are taken
        {"\xFE", 0xFFFD, 1},
        {"\xE2\x82"
         "a",
         0xFFFD, 2},  // cut short: the next character is still read
    };
    for (const auto& c : cases) {
        uint32_t code = 0;
        const char* next = Utf8Decode(c.bytes.data(), c.bytes.data() + c.bytes.size(), &code);
        EXPECT_EQ(code, c.code) << c.bytes.size();
        EXPECT_EQ(size_t(next - c.bytes.data()), c.advance) << c.bytes.size();
    }
    const std::string text =
        "x\xE2\x82"
        "ab";
    Utf8Iterator it{text.data(), text.data() + text.size(), 0};
    std::vector<uint32_t> codes;
    while (Utf8Next(&it)) codes.push_back(it.code);
    EXPECT_EQ(codes, (std::vector<uint32_t>{'x', 0xFFFD, 'a', 'b'}));
    const char* middle = text.data() + 2;
    EXPECT_EQ(Utf8FindLeadByte(middle, text.data()), text.data() + 1);
}

}  // namespace
