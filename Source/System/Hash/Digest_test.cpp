#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "System/Hash/MD5.h"
#include "System/Hash/SHA1.h"

namespace {

std::string Hex(const uint8_t* bytes, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

std::string Md5Hex(const std::string& text) {
    uint8_t digest[16];
    MD5Digest(text.data(), text.size(), digest);
    return Hex(digest, 16);
}

std::string Sha1Hex(const std::string& text) {
    uint8_t digest[20];
    SHA1Digest(text.data(), text.size(), digest);
    return Hex(digest, 20);
}

struct Vector {
    std::string input;
    const char* expected;
};

// RFC 1321, appendix A.5.
TEST(MD5Test, MatchesRfc1321TestSuite) {
    const Vector vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& v : vectors) EXPECT_EQ(Md5Hex(v.input), v.expected) << '"' << v.input << '"';
}

// FIPS 180-1 appendices A and B, plus the million-'a' message of appendix C.
TEST(SHA1Test, MatchesFips180Vectors) {
    const Vector vectors[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& v : vectors) EXPECT_EQ(Sha1Hex(v.input), v.expected) << v.input.substr(0, 60);
}

// The same message fed in pieces of every awkward size must give the one-shot
// digest: the block buffer is where streaming digests go wrong.
TEST(DigestTest, PiecewiseUpdatesMatchOneShot) {
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 131 + 7);

    uint8_t md5Whole[16], sha1Whole[20];
    MD5Digest(data.data(), data.size(), md5Whole);
    SHA1Digest(data.data(), data.size(), sha1Whole);

    for (size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 127u, 999u}) {
        MD5Context md5;
        SHA1Context sha1;
        MD5Init(&md5);
        SHA1Init(&sha1);
        for (size_t at = 0; at < data.size(); at += piece) {
            const size_t n = std::min(piece, data.size() - at);
            MD5Update(&md5, data.data() + at, n);
            MD5Update(&md5, nullptr, 0);
            SHA1Update(&sha1, data.data() + at, n);
        }
        uint8_t md5Parts[16], sha1Parts[20];
        MD5Final(md5Parts, &md5);
        SHA1Final(sha1Parts, &sha1);
        EXPECT_EQ(Hex(md5Parts, 16), Hex(md5Whole, 16)) << "piece " << piece;
        EXPECT_EQ(Hex(sha1Parts, 20), Hex(sha1Whole, 20)) << "piece " << piece;
    }
}

// Padding crosses into a second block when 56 or more bytes are pending.
TEST(DigestTest, LengthsAroundThePaddingBoundary) {
    const Vector md5[] = {
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
    };
    for (const auto& v : md5) EXPECT_EQ(Md5Hex(v.input), v.expected) << v.input.size();
    const Vector sha1[] = {
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
    };
    for (const auto& v : sha1) EXPECT_EQ(Sha1Hex(v.input), v.expected) << v.input.size();
}

TEST(DigestTest, TextFormsTreatNullAsEmpty) {
    uint8_t md5[16], sha1[20];
    MD5DigestString(nullptr, md5);
    EXPECT_EQ(Hex(md5, 16), "d41d8cd98f00b204e9800998ecf8427e");
    MD5DigestString("abc", md5);
    EXPECT_EQ(Hex(md5, 16), "900150983cd24fb0d6963f7d28e17f72");
    SHA1DigestString(nullptr, sha1);
    EXPECT_EQ(Hex(sha1, 20), "da39a3ee5e6b4b0d3255bfef95601890afd80709");

    MD5Context context;
    MD5Init(&context);
    MD5UpdateString(&context, "ab");
    MD5UpdateString(&context, nullptr);
    MD5UpdateString(&context, "c");
    MD5Final(md5, &context);
    EXPECT_EQ(Hex(md5, 16), "900150983cd24fb0d6963f7d28e17f72");

    SHA1Context s;
    SHA1Init(&s);
    SHA1UpdateString(&s, "a");
    SHA1UpdateString(&s, "bc");
    SHA1Final(sha1, &s);
    EXPECT_EQ(Hex(sha1, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

}  // namespace
