/*
 * Checks the hashes against published values and against each other. Where several entry points
 * should agree, the same input goes through each and the results are compared, which covers null
 * text, case folding, start values and alignment. The RC4 key schedule yields no hash, so its test
 * generates a key stream from the finished state and compares that.
 */
#include "System/Hash/Hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace Vexmoor::String;
using namespace Vexmoor::Hash;

// Published FNV test values (the FNV reference test suite).
TEST(FNVTest, ReferenceValues) {
    struct Case {
        const char* text;
        uint32_t fnv1a32, fnv1_32;
        uint64_t fnv1a64;
    };
    const Case cases[] = {
        {"", 0x811c9dc5u, 0x811c9dc5u, 0xcbf29ce484222325ull},
        {"a", 0xe40c292cu, 0x050c5d7eu, 0xaf63dc4c8601ec8cull},
        {"foobar", 0xbf9cf968u, 0x31f0b262u, 0x85944171f73967e8ull},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HashFNV32(c.text), c.fnv1a32) << c.text;
        EXPECT_EQ(HashFNV32From(c.text, kFNV32OffsetBasis), c.fnv1a32) << c.text;
        EXPECT_EQ(HashFNV1From(c.text, kFNV32OffsetBasis), c.fnv1_32) << c.text;
        EXPECT_EQ(HashFNV64(c.text), c.fnv1a64) << c.text;
        // The functor forms must match HashFNV32; the 0 in the third call is the leading argument
        // that the hash ignores.
        EXPECT_EQ(FNVHash()(c.text), c.fnv1a32);
        EXPECT_EQ(FNVHash()(std::string(c.text)), c.fnv1a32);
        EXPECT_EQ(FNVHash()(0, c.text), c.fnv1a32);
    }
    // A start value continues a hash: hashing "foo" then "bar" equals "foobar".
    EXPECT_EQ(HashFNV32From("bar", HashFNV32("foo")), HashFNV32("foobar"));
    EXPECT_EQ(HashFNV64From("bar", HashFNV64("foo")), HashFNV64("foobar"));
    EXPECT_EQ(HashFNV32(nullptr), kFNV32OffsetBasis);
    // Null adds nothing, so the start value 7 comes straight back.
    EXPECT_EQ(HashFNV64From(nullptr, 7), 7u);
    const char* pointer = "a";
    // The functor follows this pointer once to reach the text, so the result is the hash of "a".
    EXPECT_EQ(FNVHash()(&pointer), 0xe40c292cu);
}

TEST(FNVTest, NoCaseHashesUpperCaseFirst) {
    EXPECT_EQ(HashNoCase64("foobar"), HashFNV64("FOOBAR"));
    EXPECT_EQ(HashNoCase64Text("Agent.Update"), HashNoCase64Text("AGENT.update"));
    EXPECT_EQ(HashNoCase64Text(nullptr), kFNV64OffsetBasis);
    // The count ends the hash after "abc", although the text goes on.
    EXPECT_EQ(HashNoCase64N("abcdef", 3), HashFNV64("ABC"));
    EXPECT_EQ(HashNoCase32N("foobar", 6), HashFNV32("FOOBAR"));
    EXPECT_NE(HashNoCase64("a"), HashNoCase64("b"));

    // Equality looks at the hash alone, so the two spellings match, while name keeps the spelling
    // it was given.
    Vexmoor::Util::HashedName a("GameList"), b("gamelist"), c("Update");
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a == c);
    EXPECT_EQ(a.name, "GameList");
    EXPECT_EQ(a.value, 0u);
}

// The values printed by lookup3.c's own self-test (driver5).
TEST(Lookup3Test, ReferenceValues) {
    uint32_t c = 0, b = 0;
    hashlittle2("", 0, &c, &b);
    EXPECT_EQ(c, 0xdeadbeefu);
    EXPECT_EQ(b, 0xdeadbeefu);
    // An empty key returns its start values, so these results can be worked out by hand. With
    // seeds 0 and 0xdeadbeef, c is 0xdeadbeef added twice, which wraps to 0xbd5b7dde, and b stays
    // 0xdeadbeef. The seeds are set again before each call because hashlittle2 overwrites them.
    c = 0, b = 0xdeadbeef;
    hashlittle2("", 0, &c, &b);
    EXPECT_EQ(c, 0xbd5b7ddeu);
    EXPECT_EQ(b, 0xdeadbeefu);
    c = 0xdeadbeef, b = 0xdeadbeef;
    hashlittle2("", 0, &c, &b);
    EXPECT_EQ(c, 0x9c093ccdu);
    EXPECT_EQ(b, 0xbd5b7ddeu);

    const char* text = "Four score and seven years ago";
    c = 0, b = 0;
    // The 30 bytes make two full blocks and a tail of 6.
    hashlittle2(text, 30, &c, &b);
    EXPECT_EQ(c, 0x17770551u);
    EXPECT_EQ(b, 0xce7226e6u);
    c = 0, b = 1;
    hashlittle2(text, 30, &c, &b);
    EXPECT_EQ(c, 0xe3607caeu);
    EXPECT_EQ(b, 0xbd371de4u);
    c = 1, b = 0;
    hashlittle2(text, 30, &c, &b);
    EXPECT_EQ(c, 0xcd628161u);
    EXPECT_EQ(b, 0x6cbea4b3u);
    // hashlittle returns the first of the two hashes with the second seed at 0, so it must repeat
    // the c values above.
    EXPECT_EQ(hashlittle(text, 30, 0), 0x17770551u);
    EXPECT_EQ(hashlittle(text, 30, 1), 0xcd628161u);
}

// hashword is hashlittle on little-endian words; the byte-wise reader must
// agree for every length and alignment.
TEST(Lookup3Test, WordAndByteFormsAgreeAtAnyAlignment) {
    std::vector<uint32_t> words(40);
    for (size_t i = 0; i < words.size(); ++i) words[i] = uint32_t(i * 0x9E3779B9u + 17);
    // The 3 extra bytes make room for the largest shift.
    std::vector<uint8_t> bytes(words.size() * 4 + 3);
    for (size_t n = 0; n <= words.size(); ++n) {
        for (size_t shift : {0u, 1u, 3u}) {
            // Writes each word low byte first whatever the host's byte order: 17 becomes 11 00 00
            // 00 in hex. Shifts of 1 and 3 then place the words at odd addresses.
            for (size_t i = 0; i < n; ++i)
                for (int k = 0; k < 4; ++k) bytes[shift + 4 * i + k] = uint8_t(words[i] >> (8 * k));
            EXPECT_EQ(hashword(words.data(), n, 7), hashlittle(bytes.data() + shift, 4 * n, 7)) << n;
            // Two different seeds are used so that mixing up pc and pb would show.
            uint32_t c1 = 3, b1 = 9, c2 = 3, b2 = 9;
            hashword2(words.data(), n, &c1, &b1);
            hashlittle2(bytes.data() + shift, 4 * n, &c2, &b2);
            EXPECT_EQ(c1, c2);
            EXPECT_EQ(b1, b2);
        }
    }
}

TEST(Lookup2Test, TextFormsAndFolding) {
    // The text has 27 characters, as each doubled backslash is one, so it covers two blocks and a
    // tail of 3.
    const char* text = "Interface\\Glue\\Mainmenu.blp";
    EXPECT_EQ(Lookup2Text(text, 0), Lookup2(text, std::strlen(text), 0));
    EXPECT_EQ(Lookup2Text(nullptr, 5), Lookup2("", 0, 5));
    EXPECT_EQ(Lookup2TextLower(text, 0), Lookup2Text("interface\\glue\\mainmenu.blp", 0));
    EXPECT_NE(Lookup2Text(text, 0), Lookup2Text(text, 1));
    // Every byte of a tail counts: changing the 11th of 11 bytes changes the hash.
    EXPECT_NE(Lookup2("abcdefghijk", 11, 0), Lookup2("abcdefghijl", 11, 0));
    // Dropping the last byte changes both the tail and the length that is added in.
    EXPECT_NE(Lookup2("abcdefghijk", 11, 0), Lookup2("abcdefghijk", 10, 0));
}

// Key schedule checked through the RC4 key stream of well-known test keys.
TEST(RC4Test, KeyScheduleGivesTheKnownKeyStream) {
    struct Case {
        const char* key;
        std::vector<uint8_t> stream;
    };
    const Case cases[] = {
        {"Key", {0xEB, 0x9F, 0x77, 0x81, 0xB7, 0x34, 0xCA, 0x72, 0xA7, 0x19}},
        {"Wiki", {0x60, 0x44, 0xDB, 0x6D, 0x41, 0xB7}},
        {"Secret", {0x04, 0xD4, 0x6B, 0x05, 0x3C, 0xA8, 0x7B, 0x59}},
    };
    for (const auto& c : cases) {
        RC4State s;
        RC4SetKey(&s, reinterpret_cast<const uint8_t*>(c.key), std::strlen(c.key));
        // Key stream generation starts from these indices, so the schedule must leave both at 0.
        EXPECT_EQ(s.i, 0);
        EXPECT_EQ(s.j, 0);
        std::vector<uint8_t> out;
        uint8_t i = s.i, j = s.j;
        for (size_t n = 0; n < c.stream.size(); ++n) {
            // i moves on before its first use, so the stream starts at s[1]. Each step also swaps
            // two entries, so the state changes as bytes are drawn.
            i = uint8_t(i + 1);
            j = uint8_t(j + s.s[i]);
            std::swap(s.s[i], s.s[j]);
            // The sum of the two entries is cut to 8 bits to stay inside the 256-entry table.
            out.push_back(s.s[uint8_t(s.s[i] + s.s[j])]);
        }
        EXPECT_EQ(out, c.stream) << c.key;
    }
}

}  // namespace
