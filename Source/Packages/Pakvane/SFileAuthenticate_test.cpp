/*
 * Checks the big-number routines against the compiler's 128-bit integers, against identities such
 * as q * b + r = a and against a plain square-and-multiply power, then builds signatures on top of
 * them. One key pair, made in the process and shared through TestKey, signs archives that AuthTest
 * builds in memory, writes to a temporary directory and opens by handle. The last tests cover the
 * digest table, first alone and then inside an opened archive. The library's key outlives a test,
 * so AuthTest puts the built-in one back afterwards. Random draws start from fixed states, which
 * keeps failures repeatable.
 */
#include "Packages/Pakvane/SFileAuthenticate.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/WordArrayMath.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"
#include "System/Hash/SHA1.h"

namespace Vexmoor::Pakvane {
namespace {

namespace WM = Vexmoor::Util::WordMath;
using PkvFixture::Bytes;

// Words are stored lowest first: 2^32 becomes {0, 1, 0, 0} before Trim drops the unused high
// words.
WM::Number FromU128(unsigned __int128 v) {
    WM::Number n;
    n.words = {uint32_t(v), uint32_t(v >> 32), uint32_t(v >> 64), uint32_t(v >> 96)};
    WM::Trim(&n);
    return n;
}

TEST(WordMath, ArithmeticAgreesWith128BitIntegers) {
    WM::Number state;
    for (int i = 0; i < 200; ++i) {
        // The bounds keep the reference arithmetic exact: a stays within 2^100 and b within 2^61,
        // so x + y cannot overflow 128 bits.
        WM::Number bound = FromU128((unsigned __int128)1 << 100), a, b;
        WM::Random(&a, bound, &state);
        WM::Random(&b, FromU128(uint64_t(1) << (i % 60 + 2)), &state);
        // A draw may be zero, and DivMod refuses a zero divisor.
        if (WM::IsZero(b)) WM::SetOne(&b);
        unsigned __int128 x = 0, y = 0;
        // Rebuilds the value from the highest word down. The test-then-decrement form suits an
        // unsigned index: it ends after word 0 and does nothing for a number without words.
        for (size_t k = a.words.size(); k-- > 0;) x = x << 32 | a.words[k];
        for (size_t k = b.words.size(); k-- > 0;) y = y << 32 | b.words[k];
        WM::Number q, r, s;
        ASSERT_TRUE(WM::DivMod(&q, &r, a, b));
        EXPECT_EQ(WM::Compare(q, FromU128(x / y)), 0);
        EXPECT_EQ(WM::Compare(r, FromU128(x % y)), 0);
        WM::Add(&s, a, b);
        EXPECT_EQ(WM::Compare(s, FromU128(x + y)), 0);
        WM::Sub(&s, a, b);
        // A negative difference has no unsigned counterpart to compare with, so the result counts
        // just for x >= y.
        if (x >= y) {
            EXPECT_EQ(WM::Compare(s, FromU128(x - y)), 0);
        }
        // 37 is one whole word plus 5 bits, so the shift has to move words and also carry bits
        // across word borders.
        WM::ShiftRight(&s, a, 37);
        EXPECT_EQ(WM::Compare(s, FromU128(x >> 37)), 0);
    }
    // Division of wide numbers: q * b + r = a with r < b.
    for (int i = 0; i < 50; ++i) {
        WM::Number big, a, b, q, r, back;
        WM::SetPowerOfTwo(&big, 1500);
        WM::Random(&a, big, &state);
        // The divisor's bound climbs from 2^100 to 2^933 while the dividend's stays at 2^1500, so
        // quotients of very different lengths are covered.
        WM::SetPowerOfTwo(&big, 100 + i * 17);
        WM::Random(&b, big, &state);
        // Adding one rules out a zero divisor without a branch.
        WM::AddWord(&b, b, 1);
        ASSERT_TRUE(WM::DivMod(&q, &r, a, b));
        EXPECT_LT(WM::Compare(r, b), 0);
        WM::Mul(&back, q, b);
        WM::Add(&back, back, r);
        EXPECT_EQ(WM::Compare(back, a), 0);
    }
    WM::Number zero, one;
    WM::SetOne(&one);
    EXPECT_FALSE(WM::DivMod(nullptr, nullptr, one, zero));
    // The product is about 1.2 * 10^20, beyond 64 bits, so the conversion has to carry across more
    // than two words.
    EXPECT_EQ(WM::ToDecimal(FromU128((unsigned __int128)123456789012345678ull * 1000)),
              "123456789012345678000");
    WM::Number d;
    // This is 2^128 - 1, the largest value that fits four words, hence a bit length of exactly
    // 128.
    ASSERT_TRUE(WM::FromDecimal(&d, "340282366920938463463374607431768211455"));
    EXPECT_EQ(WM::BitLength(d), 128u);
}

TEST(WordMath, LengthPrefixedForm) {
    // 300 bytes is more than a single length byte could state, so the longer prefix is used: three
    // bytes stand before the value, 303 in all. Reading returns the number of bytes it consumed,
    // which must be the same 303.
    Bytes value(300, 0x11);
    WM::Number n;
    WM::FromBytes(&n, value.data(), value.size());
    std::vector<uint8_t> out;
    WM::ToLengthPrefixed(n, &out);
    ASSERT_EQ(out.size(), 303u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 45);
    EXPECT_EQ(out[2], 0xFF);
    WM::Number back;
    EXPECT_EQ(WM::FromLengthPrefixed(&back, out.data(), out.size()), 303u);
    EXPECT_EQ(WM::Compare(back, n), 0);
}

// A number used again keeps its scratch numbers: a second power of the same
// size finds every temporary where the first left it, with its room.
TEST(WordMath, PowModReusesTheScratchPool) {
    WM::Number state, bound, x, e, m, r;
    WM::SetPowerOfTwo(&bound, 2047);
    WM::Random(&m, bound, &state);
    // A draw below 2^2047 plus 2^2047 itself always has bit 2047 set, so the modulus has its full
    // length whatever was drawn.
    WM::Add(&m, m, bound);  // a 2048-bit modulus
    WM::Random(&x, m, &state);
    WM::Random(&e, m, &state);
    ASSERT_TRUE(WM::PowMod(&r, x, e, m));
    ASSERT_TRUE(r.HasScratch());
    // The data pointer and capacity of each temporary are its fingerprint: a vector that had to
    // grow or was made anew during the second power would show another address or room.
    const uint32_t* room[WM::Number::kScratchCount];
    size_t capacity[WM::Number::kScratchCount];
    for (size_t i = 0; i < WM::Number::kScratchCount; ++i) {
        room[i] = r.Scratch(i).words.data();
        capacity[i] = r.Scratch(i).words.capacity();
        EXPECT_FALSE(r.Scratch(i).HasScratch()) << "slot " << i << " drew from a pool of its own";
    }
    // Copied while r owns a filled pool, so the last check of this test can show that the pool
    // stayed behind.
    const WM::Number first = r;
    // The base alone changes. Modulus and exponent stay as they were, so the second power needs
    // temporaries of the same size as the first.
    WM::Random(&x, m, &state);
    ASSERT_TRUE(WM::PowMod(&r, x, e, m));
    for (size_t i = 0; i < WM::Number::kScratchCount; ++i) {
        EXPECT_EQ(r.Scratch(i).words.data(), room[i]) << "slot " << i;
        EXPECT_EQ(r.Scratch(i).words.capacity(), capacity[i]) << "slot " << i;
    }
    // The pooled routine computes what the plain definition does.
    WM::Number check, base, one;
    // Square-and-multiply from the lowest exponent bit: base runs through x, x^2, x^4 and so on,
    // and check takes it in where the bit is set. For an exponent of 5 (binary 101) that is x *
    // x^4. The loop indexes e.words directly, so it relies on e having a start index of 0.
    WM::SetOne(&check);
    WM::Copy(&base, x);
    for (uint32_t bit = 0; bit < WM::BitLength(e); ++bit) {
        if ((e.words[bit / 32] >> (bit % 32)) & 1) WM::MulMod(&check, check, base, m);
        WM::MulMod(&base, base, base, m);
    }
    EXPECT_EQ(WM::Compare(r, check), 0);
    // A copy takes the value, never the pool.
    EXPECT_FALSE(first.HasScratch());
}

TEST(WordMath, StartIndexAndBufferForms) {
    // The value is the words from the start index upward.
    WM::Number a({7, 0x12345678, 0x9, 0}, 0);
    // Skips the 7, and the zero word on top adds nothing, leaving 0x9 * 2^32 + 0x12345678: 32 + 4
    // = 36 bits, five bytes, 38960125560 in decimal.
    a.start = 1;
    EXPECT_EQ(WM::LowWord(a), 0x12345678u);
    EXPECT_EQ(WM::BitLength(a), 36u);
    std::vector<uint8_t> bytes;
    WM::ToBytes(a, &bytes);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12, 0x09}));
    uint8_t small[3] = {};
    // A buffer that is too short gets the lowest bytes, and the return value says how many were
    // written.
    EXPECT_EQ(WM::ToBytes(a, small, sizeof small), 3u);
    EXPECT_EQ(small[2], 0x34);
    EXPECT_EQ(WM::ToBytes(&a), bytes);
    // With the third argument true the bytes are appended: five already there plus five more.
    WM::ToBytes(a, &bytes, true);
    EXPECT_EQ(bytes.size(), 10u);
    WM::Number b;
    WM::Copy(&b, a);
    // Copy moves the value down to index 0, while Compare looks at values and so finds the two
    // layouts equal.
    EXPECT_EQ(b.start, 0u);
    EXPECT_EQ(WM::Compare(a, b), 0);
    EXPECT_STREQ(WM::ToDecimal(&b), "38960125560");
    // The vector form appends as well, which the '=' already in place shows.
    std::vector<char> text = {'='};
    WM::ToDecimal(b, &text);
    EXPECT_EQ(std::string(text.begin(), text.end()), "=38960125560");
    // Unlike ToBytes, a short text buffer keeps the leading digits: five characters hold four
    // digits and the terminator, and the terminator is not counted.
    char shortBuffer[5];
    EXPECT_EQ(WM::ToDecimal(b, shortBuffer, sizeof shortBuffer), 4u);
    EXPECT_STREQ(shortBuffer, "3896");
    WM::Number* fresh = WM::New();
    EXPECT_TRUE(WM::IsZero(*fresh));
    EXPECT_STREQ(WM::ToDecimal(fresh), "0");
    WM::Delete(fresh);
}

TEST(RsaKey, ApplyIsThePowerModuloTheModulus) {
    Vexmoor::Pakvane::RsaKey key;
    WM::SetWord(&key.modulus, 1000003);
    WM::SetWord(&key.exponent, 3);
    // The block is a little-endian number, 0x0001E241, and Apply replaces it in place with the
    // result.
    uint8_t block[4] = {0x41, 0xE2, 0x01, 0};  // 123457
    ASSERT_TRUE(key.Apply(block, sizeof block));
    EXPECT_EQ(block[0] | block[1] << 8 | block[2] << 16 | block[3] << 24, 683871);  // 123457^3 mod 1000003
    // The block still holds 683871 from the first call; anything to the power zero is 1.
    WM::SetZero(&key.exponent);
    ASSERT_TRUE(key.Apply(block, sizeof block));
    EXPECT_EQ(block[0] | block[1] << 8 | block[2] << 16 | block[3] << 24, 1);
    // There is no remainder modulo zero, so Apply has to report failure.
    WM::SetZero(&key.modulus);
    EXPECT_FALSE(key.Apply(block, sizeof block));
}

TEST(WordMath, RandomStartsFromTheDefaultSeed) {
    WM::Number s1, s2, a, b, bound;
    WM::SetPowerOfTwo(&bound, 31);  // one word: one step of the generator
    // Both states are empty, so both draws start from the default seed and must agree.
    WM::Random(&a, bound, &s1);
    WM::Random(&b, bound, &s2);
    EXPECT_EQ(WM::Compare(a, b), 0);
    ASSERT_EQ(s1.words.size(), 2u);
    // One step of the generator from 0x0123456789ABCDEF.
    const unsigned __int128 M = (unsigned __int128)36969 << 32 | 18000;
    // The product needs its 128 bits: sm >> 16 brings bits 64 to 79 down into the result, and a
    // 64-bit product would have lost them. The sum is then cut to 64 bits, the form in which the
    // state keeps it as two words, low one first.
    unsigned __int128 sm = (unsigned __int128)WM::kDefaultRandomSeed * M;
    uint64_t s = uint64_t(sm + (sm >> 16));
    EXPECT_EQ(uint64_t(s1.words[0]) | uint64_t(s1.words[1]) << 32, s);
    WM::Random(&b, bound, &s2);
    EXPECT_NE(WM::Compare(a, b), 0);  // the state moved on
}

// All three are byte strings with the lowest byte first. The modulus is padded to bits / 8 bytes
// because its length sets the size of the signature block; the exponents are as short as their
// values allow, so 65537 takes three bytes.
struct Key {
    Bytes modulus, exponent, privateExponent;
};

// A throwaway key pair made here: two primes of `bits / 2` bits.
Key MakeKey(uint32_t bits, uint64_t seed) {
    WM::Number state, e, p, q, n, phi, d, start, bound, one;
    // The state is filled from the seed, so the same seed gives the same key in every run. Both
    // primes draw from this one state, which makes q differ from p.
    state.words = {uint32_t(seed), uint32_t(seed >> 32)};
    WM::SetWord(&e, 65537);
    WM::SetOne(&one);
    WM::SetPowerOfTwo(&bound, bits / 2);
    WM::Random(&start, bound, &state);
    // Passing e makes MakePrime choose p with p - 1 prime to e. Without that, e would have no
    // inverse modulo phi and ModInverse below would fail.
    WM::MakePrime(&p, start, bits / 2, e);
    WM::Random(&start, bound, &state);
    WM::MakePrime(&q, start, bits / 2, e);
    WM::Mul(&n, p, q);
    WM::Number pm, qm;
    WM::Sub(&pm, p, one);
    WM::Sub(&qm, q, one);
    // With phi = (p - 1)(q - 1) and d the inverse of e modulo phi, raising to d and then to e
    // gives back the original value modulo n. That is what lets a signature made with d be checked
    // with e.
    WM::Mul(&phi, pm, qm);
    EXPECT_TRUE(WM::ModInverse(&d, e, phi));
    Key k;
    k.modulus.resize(bits / 8);
    EXPECT_TRUE(WM::ToBytesPadded(n, k.modulus.data(), k.modulus.size()));
    WM::ToBytes(e, &k.exponent);
    WM::ToBytes(d, &k.privateExponent);
    return k;
}

const Key& TestKey() {
    // Built on first use and kept for the whole run, since the search for primes is slow. 1024
    // bits mean a 128-byte modulus and a signature block of 132 bytes.
    static const Key k = MakeKey(1024, 0x5EED5EED12345678ull);
    return k;
}

TEST(WordMath, MadePrimesAndInverses) {
    WM::Number state, e, start, bound, p, g, pm, one;
    WM::SetWord(&e, 3);
    WM::SetOne(&one);
    WM::SetPowerOfTwo(&bound, 256);
    WM::Random(&start, bound, &state);
    WM::MakePrime(&p, start, 256, e);
    EXPECT_EQ(WM::BitLength(p), 256u);
    EXPECT_TRUE(WM::IsProbablePrime(p));
    WM::Sub(&pm, p, one);
    WM::Gcd(&g, pm, e);
    EXPECT_TRUE(WM::IsOne(g));
    WM::Number composite;
    // The square of a 256-bit prime has no small factor, so trial division alone would let it
    // pass.
    WM::Mul(&composite, p, p);
    EXPECT_FALSE(WM::IsProbablePrime(composite));
    WM::Number small;
    WM::SetWord(&small, 1021);
    EXPECT_TRUE(WM::IsProbablePrime(small));
    // 1023 = 3 * 11 * 31, next to the prime 1021 above.
    WM::SetWord(&small, 1023);
    EXPECT_FALSE(WM::IsProbablePrime(small));
    const Key& k = TestKey();
    // Two 512-bit primes can have a product of just 1023 bits. The top bit must be set for the
    // modulus to fill its 128 bytes.
    EXPECT_GE(k.modulus.back(), 0x80);
}

// ---- Archives ----

class AuthTest : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pkvauthXXXXXX").string();
        // mkdtemp overwrites the X characters in place, so it needs a writable string and returns
        // a pointer into it.
        dir_ = mkdtemp(tmpl.data());
        PkvFixture::Archive a;
        a.AddStored("one.txt", Bytes(5000, 'o'));
        // Added second, so it owns block entry 1, which SetFileSignatureMarksTheBlock relies on.
        a.AddStored("two.txt", Bytes(70000, 't'));
        archive_ = a.Build();
    }
    void TearDown() override {
        // The archives are closed before the directory that holds their files is removed.
        for (uint64_t h : opened_) SFileCloseArchive(h);
        SFileSetAuthenticationKey(nullptr, 0, nullptr, 0);
        std::filesystem::remove_all(dir_);
    }
    // Hashes the archive and then the text, and appends the signature block. The text is not
    // stored in the result, so whoever verifies must supply the same one.
    Bytes Signed(const Bytes& archive, const std::string& text = "") {
        SHA1Context c;
        SHA1Init(&c);
        SHA1Update(&c, archive.data(), archive.size());
        SHA1Update(&c, text.data(), text.size());
        uint8_t digest[20];
        SHA1Final(digest, &c);
        const Key& k = TestKey();
        std::vector<uint8_t> block;
        EXPECT_TRUE(CreateSignature(digest, k.modulus.data(), uint32_t(k.modulus.size()),
                                    k.privateExponent.data(), uint32_t(k.privateExponent.size()), &block));
        Bytes out = archive;
        out.insert(out.end(), block.begin(), block.end());
        return out;
    }
    uint64_t Open(const Bytes& bytes) {
        std::string p = dir_ + "/a" + std::to_string(opened_.size()) + ".pkv";
        // The stream is a temporary destroyed at the end of this statement, so the bytes are
        // written out before the archive is opened. The count of opened archives gives every file
        // its own name.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        uint64_t h = 0;
        EXPECT_TRUE(SFileOpenArchive(p.c_str(), 0, 0, &h));
        opened_.push_back(h);
        return h;
    }
    std::string dir_;
    Bytes archive_;
    std::vector<uint64_t> opened_;
};

TEST_F(AuthTest, SignatureBlockAfterTheArchive) {
    const Key& k = TestKey();
    Bytes good = Signed(archive_);
    Bytes badMagic = good;
    // The first byte after the archive is the first of the block, so this breaks the magic and
    // leaves the signature alone.
    badMagic[archive_.size()] = 'X';
    Bytes tampered = good;
    tampered[300] ^= 1;
    // One byte missing means no complete block, which counts as unchecked (0). A complete block
    // that fails for whatever reason counts as bad (1).
    Bytes shortBlock(good.begin(), good.end() - 1);
    struct {
        const char* what;
        Bytes bytes;
        const char* text;
        bool withExponent;
        uint32_t result;
        bool ok;
    } cases[] = {
        {"signed", good, "", true, 5, true},
        {"signed, no text given", good, nullptr, true, 5, true},
        {"text the signer did not use", good, "other", true, 1, false},
        {"tampered", tampered, "", true, 1, false},
        {"block without NGIS", badMagic, "", true, 1, false},
        {"modulus without exponent", good, "", false, 1, false},
        {"no block", archive_, "", true, 0, false},
        {"block cut short", shortBlock, "", true, 0, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t h = Open(c.bytes);
        // Clears what the previous case left, since an unchecked archive must not set an error at
        // all.
        SFileSetLastError(0);
        // 99 is none of the possible results, so a call that forgets to write one is noticed.
        uint32_t result = 99;
        EXPECT_EQ(SFileAuthenticateArchiveEx(h, &result, k.modulus.data(), uint32_t(k.modulus.size()),
                                             c.withExponent ? k.exponent.data() : nullptr,
                                             c.withExponent ? uint32_t(k.exponent.size()) : 0, c.text),
                  c.ok);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(SFileGetLastError(), c.result == 1 ? SFILE_ERROR_NOT_AUTHENTICATED : 0);
    }
    // The signed text counts.
    uint64_t h = Open(Signed(archive_, "salt"));
    uint32_t result = 0;
    EXPECT_TRUE(SFileAuthenticateArchiveEx(h, &result, k.modulus.data(), uint32_t(k.modulus.size()),
                                           k.exponent.data(), uint32_t(k.exponent.size()), "salt"));
}

TEST_F(AuthTest, AuthenticateWithTheLibraryKey) {
    const Key& k = TestKey();
    SFileSetAuthenticationKey(k.modulus.data(), uint32_t(k.modulus.size()), k.exponent.data(),
                              uint32_t(k.exponent.size()));
    uint32_t result = 0;
    EXPECT_TRUE(SFileAuthenticateArchive(Open(Signed(archive_)), &result));
    EXPECT_EQ(result, 5u);

    // A tampered archive is bad, never unchecked.
    Bytes tampered = Signed(archive_);
    tampered[1000] ^= 4;
    // Emptied first, so the message read below comes from this call.
    Detail::ClearErrorChain();
    EXPECT_FALSE(SFileAuthenticateArchive(Open(tampered), &result));
    // The message names the Ex function: a bad signature ends there and is not passed on to
    // SFileAuthenticateArchiveCrypto, which would have turned the 1 into 0.
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(SFileGetLastError(), SFILE_ERROR_NOT_AUTHENTICATED);
    EXPECT_EQ(Detail::LastErrorInfoMessage(), "SFileAuthenticateArchiveEx - SFILE_ERROR_NOT_AUTHENTICATED");

    // Without a block nothing could be checked.
    EXPECT_FALSE(SFileAuthenticateArchive(Open(archive_), &result));
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(Detail::LastErrorInfoMessage(),
              "SFileAuthenticateArchiveCrypto - SFILE_ERROR_NOT_AUTHENTICATED");

    // The built-in key does not verify an archive signed with another key
    // (its 1024-bit block is too short to hold a 2048-bit signature).
    SFileSetAuthenticationKey(nullptr, 0, nullptr, 0);
    EXPECT_FALSE(SFileAuthenticateArchive(Open(Signed(archive_)), &result));
    EXPECT_EQ(result, 0u);
    Bytes padded = Signed(archive_);
    // 132 + 128 = 260 bytes is just the block size of a 2048-bit key. Now there is a complete
    // block to check, and it fails, so the result moves from 0 to 1.
    padded.resize(padded.size() + 128, 0);
    EXPECT_FALSE(SFileAuthenticateArchive(Open(padded), &result));
    EXPECT_EQ(result, 1u);
    EXPECT_FALSE(SFileAuthenticateArchive(0x1234, &result));
    EXPECT_EQ(result, 0u);
}

TEST_F(AuthTest, VerifierHoldsBackTheBlockAcrossPieces) {
    const Key& k = TestKey();
    Bytes good = Signed(archive_);
    // 131 and 133 lie on either side of the 132-byte block, 1 fills the held-back tail byte by
    // byte, and 4096 brings far more than the tail at once.
    for (size_t piece : {size_t(1), size_t(7), size_t(131), size_t(133), size_t(4096)}) {
        SignatureVerifier* v = CreateSignatureVerifier(int32_t(k.modulus.size()), int32_t(k.exponent.size()));
        for (size_t at = 0; at < good.size(); at += piece)
            SignatureVerifierUpdate(v, good.data() + at, std::min(piece, good.size() - at));
        // Finish also frees the verifier, so v is not freed here.
        EXPECT_TRUE(SignatureVerifierFinish(v, k.modulus.data(), k.exponent.data())) << piece;
    }
    EXPECT_TRUE(VerifySignedBuffer(good.data(), good.size(), k.modulus.data(), uint32_t(k.modulus.size()),
                                   k.exponent.data(), uint32_t(k.exponent.size())));
    // A key too short for the padded block never verifies, and nothing is written out of bounds.
    Bytes tiny(20, 0xFF);
    EXPECT_FALSE(VerifySignedBuffer(good.data(), good.size(), tiny.data(), 20, k.exponent.data(), 3));
    // This modulus has the right length, so the block is split off as usual and the check has to
    // fail on the value zero itself.
    Bytes zero(128, 0);
    EXPECT_FALSE(VerifySignedBuffer(good.data(), good.size(), zero.data(), 128, k.exponent.data(), 3));
}

TEST(FileSignatureTable, GrowsAndShrinksByLoad) {
    FileSignatureTable t;
    uint8_t d[16] = {7};
    AddEntry(&t, "f0", d);
    EXPECT_EQ(t.capacity(), 8);
    for (int i = 1; i < 6; ++i) AddEntry(&t, ("f" + std::to_string(i)).c_str(), d);
    EXPECT_EQ(t.capacity(), 8);
    // Six of eight is a load of three quarters, at which the next new name doubles the table.
    AddEntry(&t, "f6", d);  // the seventh, with six present
    EXPECT_EQ(t.capacity(), 16);
    EXPECT_EQ(t.count, 7);
    // Keys come from the lower-cased name, so this overwrites the entry of "f6" and the count
    // stays.
    AddEntry(&t, "F6", d);  // the same name in another case
    EXPECT_EQ(t.count, 7);
    uint8_t out[16] = {};
    ASSERT_TRUE(DelEntry(&t, "f0", out));
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(t.capacity(), 16);  // six left: not below three eighths
    // Five of sixteen is below three eighths, so the table halves.
    ASSERT_TRUE(DelEntry(&t, "f1", out));
    EXPECT_EQ(t.capacity(), 8);
    EXPECT_FALSE(DelEntry(&t, "f1", out));
    for (int i = 2; i <= 6; ++i) {
        // Looks up each name after the shrink and after the deletions before it, so entries must
        // stay reachable when their neighbours go.
        EXPECT_TRUE(FindEntry(t, ("F" + std::to_string(i)).c_str(), out)) << i;
        ASSERT_TRUE(DelEntry(&t, ("f" + std::to_string(i)).c_str(), out));
        EXPECT_EQ(t.capacity(), 8);  // an 8-slot table never shrinks
    }
    EXPECT_EQ(t.count, 0);
    // A key of 0:0 marks an empty slot. With the six lowest bits set, no name can produce it.
    EXPECT_EQ(uint32_t(MakeFileSignatureKey("X") & 0x3F), 0x3Fu);
}

TEST_F(AuthTest, SetFileSignatureMarksTheBlock) {
    uint64_t h = Open(archive_);
    uint8_t d[16] = {1, 2, 3};
    // The call takes no archive handle; it finds the open archive by the name, here in another
    // case than the stored one.
    EXPECT_TRUE(SetFileSignature("TWO.TXT", d));
    ArchiveRef a(h);
    uint8_t out[16] = {};
    EXPECT_TRUE(FindEntry(a->signatures, "two.txt", out));
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(a->blockEntries[1].signatureMark, 1);
    a.Release();
    Detail::ClearErrorChain();
    EXPECT_FALSE(SetFileSignature("missing", d));
    EXPECT_EQ(Detail::LastErrorInfoMessage(), "SetFileSignature - GetFileBlockEntry returns 0");
}

}  // namespace
}  // namespace Vexmoor::Pakvane
