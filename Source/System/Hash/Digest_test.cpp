/*
 * Checks MD5 and SHA-1 against known digests and checks the library calls against the portable
 * code. Md5Hex and Sha1Hex take a message through one chosen Path and return the digest as hex
 * text, which the vector tests compare with literals. The remaining tests drive contexts directly,
 * to cover split input, null text, copying and restarting. A context goes through Init, then any
 * number of updates, then Final, and needs another Init before it takes a new message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "System/Hash/DigestBlocks.h"
#include "System/Hash/MD5.h"
#include "System/Hash/SHA1.h"

namespace {

// Writes two lower-case digits per byte, high half first, so 0xd4 becomes "d4". The expected
// literals are lower-case too, and the comparison is by exact text.
std::string Hex(const uint8_t* bytes, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

namespace Portable = Vexmoor::Hash::Detail;

// The digests run on libcrypto, with portable code where libcrypto lacks
// one; every published vector goes through the one-shot call, the streamed
// calls and the portable code.
enum class Path { kOneShot, kStreamed, kPortable };
// The vector loops run over this array, so a new Path value is tested once it is listed here. Name
// gives "portable" for whatever is neither of the first two, so it would need an arm of its own as
// well.
const Path kPaths[] = {Path::kOneShot, Path::kStreamed, Path::kPortable};
const char* Name(Path path) {
    return path == Path::kOneShot ? "one-shot" : path == Path::kStreamed ? "streamed" : "portable";
}

// Passes text.size() rather than a terminated string, so zero bytes in a message would count as
// data. The one-shot route leaves the context unused. The default path lets other tests ask for a
// reference digest of a short text.
std::string Md5Hex(const std::string& text, Path path = Path::kOneShot) {
    uint8_t digest[16];
    MD5Context context;
    switch (path) {
        case Path::kOneShot:
            MD5Digest(text.data(), text.size(), digest);
            break;
        case Path::kStreamed:
            MD5Init(&context);
            MD5Update(&context, text.data(), text.size());
            MD5Final(digest, &context);
            break;
        case Path::kPortable:
            Portable::PortableMD5Init(&context);
            Portable::PortableMD5Update(&context, text.data(), text.size());
            Portable::PortableMD5Final(digest, &context);
            break;
    }
    return Hex(digest, 16);
}

// Follows Md5Hex with a 20-byte digest, so the result has 40 hex digits instead of 32.
std::string Sha1Hex(const std::string& text, Path path = Path::kOneShot) {
    uint8_t digest[20];
    SHA1Context context;
    switch (path) {
        case Path::kOneShot:
            SHA1Digest(text.data(), text.size(), digest);
            break;
        case Path::kStreamed:
            SHA1Init(&context);
            SHA1Update(&context, text.data(), text.size());
            SHA1Final(digest, &context);
            break;
        case Path::kPortable:
            Portable::PortableSHA1Init(&context);
            Portable::PortableSHA1Update(&context, text.data(), text.size());
            Portable::PortableSHA1Final(digest, &context);
            break;
    }
    return Hex(digest, 20);
}

// The input is a std::string so that long messages can be built by repetition. The expected digest
// can stay a plain literal, because the other side of the comparison is a std::string and the text
// is compared, not the address.
struct Vector {
    std::string input;
    const char* expected;
};

// RFC 1321, appendix A.5.
TEST(MD5Test, MatchesRfc1321TestSuite) {
    // The last two inputs need two blocks. The 62-byte one gets 120 - 62 = 58 bytes of padding and
    // 8 of length, 128 in all. The 80-byte one fills a block and leaves 16 bytes, padded with 40
    // more before the length.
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
    for (Path path : kPaths)
        for (const auto& v : vectors)
            EXPECT_EQ(Md5Hex(v.input, path), v.expected) << Name(path) << " \"" << v.input << '"';
}

// FIPS 180-1 appendices A and B, plus the million-'a' message of appendix C.
TEST(SHA1Test, MatchesFips180Vectors) {
    // The third input is exactly 56 bytes, so its length no longer fits in the first block. A
    // million bytes is 15625 whole blocks, so nothing is pending at the end and the padding forms
    // a block by itself.
    const Vector vectors[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (Path path : kPaths)
        for (const auto& v : vectors)
            EXPECT_EQ(Sha1Hex(v.input, path), v.expected) << Name(path) << ' ' << v.input.substr(0, 60);
}

// The same message fed in pieces of every awkward size must give the one-shot
// digest: the block buffer is where streaming digests go wrong.
TEST(DigestTest, PiecewiseUpdatesMatchOneShot) {
    std::vector<uint8_t> data(1000);
    // The multiplier is odd, so the byte values repeat only after 256 positions and neighbouring
    // 64-byte blocks differ. A block that was dropped, repeated or swapped with its neighbour
    // would therefore change the input to the digest.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 131 + 7);

    uint8_t md5Whole[16], sha1Whole[20];
    MD5Digest(data.data(), data.size(), md5Whole);
    SHA1Digest(data.data(), data.size(), sha1Whole);

    // 64 keeps the buffer empty between calls, while 63 and 65 shift the fill level by one each
    // time. A first piece of 127 is one direct block and 63 buffered bytes; the second tops up the
    // buffer with 1 byte, runs another block directly and leaves 62.
    for (size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 127u, 999u}) {
        MD5Context md5;
        SHA1Context sha1;
        MD5Init(&md5);
        SHA1Init(&sha1);
        MD5Context portableMd5;
        SHA1Context portableSha1;
        Portable::PortableMD5Init(&portableMd5);
        Portable::PortableSHA1Init(&portableSha1);
        for (size_t at = 0; at < data.size(); at += piece) {
            // The last piece may be shorter: pieces of 3 reach 999 and leave a single byte.
            const size_t n = std::min(piece, data.size() - at);
            MD5Update(&md5, data.data() + at, n);
            // An empty update with a null pointer between pieces must leave the running digest as
            // it was.
            MD5Update(&md5, nullptr, 0);
            SHA1Update(&sha1, data.data() + at, n);
            Portable::PortableMD5Update(&portableMd5, data.data() + at, n);
            Portable::PortableSHA1Update(&portableSha1, data.data() + at, n);
        }
        uint8_t md5Parts[16], sha1Parts[20], md5Portable[16], sha1Portable[20];
        MD5Final(md5Parts, &md5);
        SHA1Final(sha1Parts, &sha1);
        Portable::PortableMD5Final(md5Portable, &portableMd5);
        Portable::PortableSHA1Final(sha1Portable, &portableSha1);
        // Comparing hex text compares the contents and prints readable digests on failure. The
        // bare arrays would be compared by address.
        EXPECT_EQ(Hex(md5Parts, 16), Hex(md5Whole, 16)) << "piece " << piece;
        EXPECT_EQ(Hex(sha1Parts, 20), Hex(sha1Whole, 20)) << "piece " << piece;
        EXPECT_EQ(Hex(md5Portable, 16), Hex(md5Whole, 16)) << "portable, piece " << piece;
        EXPECT_EQ(Hex(sha1Portable, 20), Hex(sha1Whole, 20)) << "portable, piece " << piece;
    }
}

// Padding crosses into a second block when 56 or more bytes are pending.
TEST(DigestTest, LengthsAroundThePaddingBoundary) {
    // With 55 bytes the padding is the single byte 0x80, and 55 + 1 + 8 fills one block. With 56
    // it grows to 64 bytes, giving 128 in all. With 64 the message block is already done, and 56 +
    // 8 make a second one.
    const Vector md5[] = {
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
    };
    for (Path path : kPaths)
        for (const auto& v : md5)
            EXPECT_EQ(Md5Hex(v.input, path), v.expected) << Name(path) << ' ' << v.input.size();
    // SHA-1 splits and pads at the same lengths as MD5 but stores the message length big-endian,
    // so the boundary is checked for it separately.
    const Vector sha1[] = {
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
    };
    for (Path path : kPaths)
        for (const auto& v : sha1)
            EXPECT_EQ(Sha1Hex(v.input, path), v.expected) << Name(path) << ' ' << v.input.size();
}

// Null must act as the empty message in the one-shot text calls and as no input at all in the
// middle of a running digest: "ab", null, "c" has to equal "abc".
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

// A running digest copied part-way (the checksum layer finishes a copy to
// look at the sum so far) goes on independently of its original, and a
// context started again after its final digest gives a fresh digest.
TEST(DigestTest, CopiesRunOnIndependentlyAndContextsRestart) {
    MD5Context md5;
    SHA1Context sha1;
    MD5Init(&md5);
    SHA1Init(&sha1);
    MD5UpdateString(&md5, "ab");
    SHA1UpdateString(&sha1, "ab");

    MD5Context md5Copy(md5);
    SHA1Context sha1Copy(sha1);
    MD5Context md5Assigned;
    // This target is already part-way through another message, so the assignment has to replace
    // that state completely. sha1Assigned below covers the other case, a target that had no Init
    // before it was assigned.
    MD5Init(&md5Assigned);
    MD5UpdateString(&md5Assigned, "something else");
    md5Assigned = md5;
    SHA1Context sha1Assigned;
    sha1Assigned = sha1;

    uint8_t md5Out[16], sha1Out[20];
    // The copies are extended and finished before their originals. If a copy shared state with its
    // original, the added "c" or the Final would show up in the original's digest of "ab".
    MD5UpdateString(&md5Copy, "c");
    MD5Final(md5Out, &md5Copy);
    EXPECT_EQ(Hex(md5Out, 16), "900150983cd24fb0d6963f7d28e17f72");
    MD5UpdateString(&md5Assigned, "c");
    MD5Final(md5Out, &md5Assigned);
    EXPECT_EQ(Hex(md5Out, 16), "900150983cd24fb0d6963f7d28e17f72");
    MD5Final(md5Out, &md5);  // "ab", untouched by the copies
    EXPECT_EQ(Hex(md5Out, 16), Md5Hex("ab"));

    SHA1UpdateString(&sha1Copy, "c");
    SHA1Final(sha1Out, &sha1Copy);
    EXPECT_EQ(Hex(sha1Out, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
    SHA1UpdateString(&sha1Assigned, "c");
    SHA1Final(sha1Out, &sha1Assigned);
    EXPECT_EQ(Hex(sha1Out, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
    SHA1Final(sha1Out, &sha1);
    EXPECT_EQ(Hex(sha1Out, 20), Sha1Hex("ab"));

    // These contexts have been through Final, so Init alone must clear the old state.
    MD5Init(&md5);
    MD5UpdateString(&md5, "abc");
    MD5Final(md5Out, &md5);
    EXPECT_EQ(Hex(md5Out, 16), "900150983cd24fb0d6963f7d28e17f72");
    SHA1Init(&sha1);
    SHA1UpdateString(&sha1, "abc");
    SHA1Final(sha1Out, &sha1);
    EXPECT_EQ(Hex(sha1Out, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");

    // A portable context copied part-way carries its unfinished block along.
    MD5Context portable;
    // The two bytes are still waiting in `buffer` with `bitCount` at 16, and the copy needs both
    // to finish "abc".
    Portable::PortableMD5Init(&portable);
    Portable::PortableMD5Update(&portable, "ab", 2);
    MD5Context portableCopy(portable);
    Portable::PortableMD5Update(&portableCopy, "c", 1);
    Portable::PortableMD5Final(md5Out, &portableCopy);
    EXPECT_EQ(Hex(md5Out, 16), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
