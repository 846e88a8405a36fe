/*
 * Checks how argument text becomes values and how some arguments print. The parsing tests work on
 * writable strings, since a constant name lookup briefly writes a zero into the text, and compare
 * result, value and cursor. The string test sets the shared pool's fill level itself to reach the
 * edges. Two commands made here, with a registry of their own, are then taken through
 * GLPrintQueued and ParseText.
 */
#include "GameStub/GLCommands/GLParse.h"

#include <gtest/gtest.h>

#include <string>

#include "GameStub/GLCommands/GLCommand.h"
#include "GameStub/GLCommands/GLTestBench.h"

namespace {

// Takes the text by value, so literals can be passed while the parser gets a writable copy;
// consumed is an offset because the copy is gone after the return.
template <class T>
bool Parse(std::string text, T& value, size_t* consumed = nullptr) {
    char* c = text.data();
    bool const ok = ParseValue(c, value);
    if (consumed) *consumed = static_cast<size_t>(c - text.data());
    return ok;
}

TEST(GLParse, NumberRule) {
    int i = 7;
    EXPECT_TRUE(Parse("0x1F", i));
    EXPECT_EQ(31, i);
    // Set back to 7 so that an unchanged i shows a refused parse leaves its target alone.
    i = 7;
    EXPECT_FALSE(Parse("-0x1F", i));
    EXPECT_EQ(7, i);
    EXPECT_TRUE(Parse("12.9", i));
    EXPECT_EQ(12, i);
    EXPECT_TRUE(Parse("-12.9", i));
    EXPECT_EQ(-12, i);
    float f = 0;
    EXPECT_TRUE(Parse("12.9", f));
    EXPECT_FLOAT_EQ(12.9f, f);
    unsigned int u = 0;
    EXPECT_TRUE(Parse("-3", u));
    EXPECT_EQ(4294967293u, u);
    double d = 0;
    EXPECT_TRUE(Parse("-1", d));
    EXPECT_EQ(-1.0, d);
    bool b = false;
    // Cut to an integer first, 0.5 would be 0 and so false; the fraction keeps it true.
    EXPECT_TRUE(Parse("0.5", b));
    EXPECT_TRUE(b);
    EXPECT_FALSE(Parse("   ", i));
    size_t used = 0;
    EXPECT_TRUE(Parse("(42, 5)", i, &used));
    EXPECT_EQ(42, i);
    // The bracket and two digits are consumed; the comma is left for the next read.
    EXPECT_EQ(3u, used);
}

TEST(GLParse, NamesGoThroughTheConstantMap) {
    for (char const* text : {"GL_TEXTURE_2D", "gl_texture_2d", "Gl_Texture_2D"}) {
        unsigned int u = 0;
        EXPECT_TRUE(Parse(text, u)) << text;
        EXPECT_EQ(0x0DE1u, u) << text;
    }
    std::string text = "GL_NO_SUCH_NAME)";
    char* c = text.data();
    int i = 5;
    EXPECT_FALSE(ParseValue(c, i));
    EXPECT_EQ(text.data(), c);
    EXPECT_EQ("GL_NO_SUCH_NAME)", text) << "the zero put in for the lookup is taken out again";
    EXPECT_EQ(5, i);
    float f = 0;
    EXPECT_TRUE(Parse("GL_TRIANGLES", f));
    EXPECT_EQ(4.0f, f);
}

// 0x4000 | 0x100 gives 0x4100, with or without spaces round the bar; one unknown name fails the
// whole expression.
TEST(GLParse, UnsignedTermsJoinedByBar) {
    struct Case {
        char const* text;
        bool ok;
        unsigned int value;
    } const cases[] = {
        {"GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT", true, 0x4100},
        {"GL_COLOR_BUFFER_BIT|GL_DEPTH_BUFFER_BIT", true, 0x4100},
        {"1 | 2 | 4)", true, 7},
        {"1 | GL_NOPE", false, 0},
    };
    for (Case const& k : cases) {
        std::string text = k.text;
        char* c = text.data();
        unsigned int v = 0;
        EXPECT_EQ(k.ok, ParseUnsignedTerms(c, v)) << k.text;
        if (k.ok) {
            EXPECT_EQ(k.value, v) << k.text;
        }
    }
}

TEST(GLParse, FixedArrays) {
    std::string text = "{1.0, 0.5, 0.25, 1}";
    char* c = text.data();
    float v[4] = {};
    EXPECT_TRUE(ParseFixedArray(c, v));
    EXPECT_EQ(0.25f, v[2]);
    EXPECT_EQ(1.0f, v[3]);
    EXPECT_EQ(text.data() + text.size(), c);
    std::string open = "{1.0, 0.5, 0.25, 1";
    c = open.data();
    // Four values are read, yet without a closing brace the array still fails.
    EXPECT_FALSE(ParseFixedArray(c, v));
    std::string bits = "{GL_COLOR_BUFFER_BIT | 1, 2}";
    c = bits.data();
    unsigned int u[2] = {};
    EXPECT_TRUE(ParseFixedArray(c, u));
    EXPECT_EQ(0x4001u, u[0]);
}

TEST(GLParse, StringPool) {
    // The pool is shared by the whole process, so the offsets below need a known start.
    GLTextPoolFill() = 0;
    std::string first = "\"abc\"";
    char* c = first.data();
    char const* s = nullptr;
    ASSERT_TRUE(ParseString(c, s));
    EXPECT_STREQ("abc", s);
    EXPECT_EQ('"', *c);
    EXPECT_EQ(4u, GLTextPoolFill());

    // Exactly up to the end of the pool, then one byte more.
    std::string fits(kGLTextPoolSize - 4 - 1, 'x');
    c = fits.data();
    ASSERT_TRUE(ParseString(c, s));
    EXPECT_EQ(GLTextPool() + 4, s);
    EXPECT_EQ(kGLTextPoolSize, GLTextPoolFill());
    // With 4 bytes taken, size - 4 letters and a terminator need one byte too many, so the fill
    // wraps to 0.
    GLTextPoolFill() = 4;
    std::string longer(kGLTextPoolSize - 4, 'y');
    c = longer.data();
    ASSERT_TRUE(ParseString(c, s));
    EXPECT_EQ(GLTextPool(), s);
    // Even an empty pool has no room left for the terminator.
    std::string tooLong(kGLTextPoolSize, 'z');
    c = tooLong.data();
    EXPECT_FALSE(ParseString(c, s));

    std::string printed = ", \"text\")";
    c = printed.data();
    ASSERT_TRUE(ParseString(c, s));
    EXPECT_STREQ("text", s);
}

struct glcChars {};
struct glcFlags {};
using CharsCmd = GLCommand1<glcChars, GLVariableArray<char const, true>, void, GLCommandModeAsynchronous>;
using FlagsCmd = GLCommand2<glcFlags, unsigned char, bool, void, GLCommandModeAsynchronous>;

// A function-local static is built on first use, so it exists before the global commands below are
// handed it.
GLCommandRegistry& Registry() {
    static GLCommandRegistry r;
    return r;
}
CharsCmd gChars(Registry(), "glChars");
FlagsCmd gFlags(Registry(), "glFlags");

// Up to 32 characters print whole; a longer array prints its first 32 and an ellipsis.
TEST(GLPrint, CharacterArraysAndBytes) {
    struct Case {
        uint32_t length;
        std::string line;
    } const cases[] = {
        {40, "glChars({abcdefghijklmnopqrstuvwxyzABCDEF, ...})\n"},
        {32, "glChars({abcdefghijklmnopqrstuvwxyzABCDEF})\n"},
        {3, "glChars({abc})\n"},
        {0, "glChars({})\n"},
    };
    std::string const letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
    for (Case const& k : cases) {
        // Eight bytes of null pointer, a four-byte length, then the letters inline; 40 is the
        // longest case.
        uint8_t block[12 + 40] = {};
        std::memcpy(block + 8, &k.length, 4);
        std::memcpy(block + 12, letters.data(), k.length);
        EXPECT_EQ(k.line, GLPrintQueued(gChars, block)) << k.length;
    }
    // The unsigned char prints as the raw character 1, the bool as a digit.
    uint8_t flags[2] = {1, 1};
    EXPECT_EQ(std::string("glFlags(\x01, 1)\n"), GLPrintQueued(gFlags, flags));
}

TEST(GLParse, ParseTextOfACommand) {
    std::string good = "(1, 0)";
    char* c = good.data();
    EXPECT_TRUE(gFlags.ParseText(c));
    std::string bad = "(1, GL_NOPE)";
    c = bad.data();
    EXPECT_FALSE(gFlags.ParseText(c));
    std::string chars = "({abc})";
    c = chars.data();
    EXPECT_FALSE(gChars.ParseText(c)) << "variable arrays have no text form";
}

}  // namespace
