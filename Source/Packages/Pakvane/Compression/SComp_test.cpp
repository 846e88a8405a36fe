// The dispatcher: type bytes, the choice among entries, the size rules and
// the errors it reports.
#include "Packages/Pakvane/Compression/SComp.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <thread>

#include "Packages/Pakvane/Compression/SCompDetail.h"
#include "Packages/Pakvane/Compression/TestData.h"

namespace System_SComp {
namespace {

using TestData::Bytes;

// The outcome of one Compress call. When ok is false, bytes is empty, so check ok before reading
// anything from it.
struct Stored {
    bool ok;
    Bytes bytes;
    uint8_t needsChecksum;
};

// Offers the dispatcher an output area exactly as long as the input, so a result can never be
// longer than the block. The one extra byte behind it holds 0xEE and shows a write beyond the
// stated capacity.
Stored CompressList(const Bytes& in, std::vector<uint16_t> entries) {
    Bytes out(in.size() + 1, 0xEE);
    uint32_t length = static_cast<uint32_t>(in.size());
    // Starts at a value that is neither 0 nor 1, so a flag Compress left unwritten fails the
    // comparisons in the tests.
    uint8_t needsChecksum = 0xEE;
    const bool ok = Compress(out.data(), &length, &needsChecksum, in.data(), static_cast<uint32_t>(in.size()),
                             static_cast<uint32_t>(entries.size()), entries.data());
    EXPECT_EQ(out[in.size()], 0xEE) << "wrote past the block";
    out.resize(ok ? length : 0);
    return {ok, out, needsChecksum};
}

Stored CompressOne(const Bytes& in, uint8_t type, uint8_t parameter = 0) {
    return CompressList(in, {MakeCompressionEntry(type, parameter)});
}

// The caller must know the expanded size, because a stored block does not say whether it was
// compressed. Decompress compares the two lengths: equal means a plain copy, a shorter stored
// block begins with its type byte.
bool Restore(const Bytes& stored, uint32_t expected, Bytes& out) {
    return TestData::DecodeGuarded(Decompress, stored, expected, out);
}

class SCompTest : public ::testing::Test {
protected:
    // Error entries outlive a single call. Several tests expect exactly one entry, so leftovers
    // from an earlier test would upset their counts.
    void SetUp() override { TestData::ClearErrors(); }
};

struct RoundTripCase {
    uint8_t type;
    uint8_t expectedNeedsChecksum;
};

TEST_F(SCompTest, EveryTypeRoundTripsOnEveryShapeOfBlock) {
    // The flag follows the outermost choice of method: the three sparse types expect 1 even where
    // a zlib or bzip2 stream lies inside, the other three expect 0.
    const RoundTripCase cases[] = {{kTypeZlib, 0},   {kTypeBZip2, 0},      {kTypeLzma, 0},
                                   {kTypeSparse, 1}, {kTypeSparseZlib, 1}, {kTypeSparseBZip2, 1}};
    // 4096 bytes fit the 16384 in-place bytes of ScratchBuffer and 20000 do not, so the sizes lie
    // on both sides of that limit.
    const std::vector<Bytes> blocks = {TestData::Sparse(4096), TestData::Sparse(20000), TestData::Text(300),
                                       TestData::Text(4096), Bytes(4096, 0)};
    for (const auto& c : cases) {
        for (const auto& block : blocks) {
            SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " size " << block.size());
            const Stored stored = CompressOne(block, c.type);
            ASSERT_TRUE(stored.ok);
            Bytes restored;
            ASSERT_TRUE(Restore(stored.bytes, static_cast<uint32_t>(block.size()), restored));
            EXPECT_EQ(restored, block);
            // Only a block that shrank has a type byte in front. One kept unchanged starts with
            // its own data, and comparing that with c.type would be meaningless.
            if (stored.bytes.size() < block.size()) {
                EXPECT_EQ(stored.bytes[0], c.type);
                EXPECT_EQ(stored.needsChecksum, c.expectedNeedsChecksum);
            }
        }
    }
    // Sparse blocks and zero blocks shrink under every method.
    for (const auto& c : cases) EXPECT_LT(CompressOne(TestData::Sparse(4096), c.type).bytes.size(), 4096u);
}

TEST_F(SCompTest, TinyAndIncompressibleBlocksAreStoredUnchanged) {
    // A type byte plus any payload cannot shorten blocks of 0, 1 or 2 bytes, and noise offers no
    // redundancy to pay for the framing.
    const std::vector<Bytes> blocks = {Bytes{}, Bytes{0}, Bytes{1, 2}, TestData::Noise(4096)};
    const std::vector<uint16_t> all = {
        MakeCompressionEntry(kTypeZlib, 0),       MakeCompressionEntry(kTypeBZip2, 0),
        MakeCompressionEntry(kTypeLzma, 0),       MakeCompressionEntry(kTypeSparse, 0),
        MakeCompressionEntry(kTypePKWare, 0),     MakeCompressionEntry(kTypeSparseZlib, 0),
        MakeCompressionEntry(kTypeSparseBZip2, 0)};
    for (const auto& block : blocks) {
        const Stored stored = CompressList(block, all);
        ASSERT_TRUE(stored.ok);
        EXPECT_EQ(stored.bytes, block);
        // A block kept as it is has no check value of its own, so the flag has to be 1 here
        // although entries such as zlib were tried.
        EXPECT_EQ(stored.needsChecksum, 1);
    }
}

TEST_F(SCompTest, EmptyListStoresTheBlockAndAsksForAChecksum) {
    const Bytes block = TestData::Text(1000);
    // With no entries there is nothing to fail: the call succeeds and copies. The entry pointer
    // may be null here, since it comes from an empty vector.
    const Stored stored = CompressList(block, {});
    ASSERT_TRUE(stored.ok);
    EXPECT_EQ(stored.bytes, block);
    EXPECT_EQ(stored.needsChecksum, 1);
}

TEST_F(SCompTest, PKWareEntryNeverWins) {
    // 4096 zero bytes shrink under the other methods, so getting them back unchanged shows that
    // this entry offers no candidate. Unlike an unrecognised type, it does not make the call fail.
    const Stored stored = CompressOne(Bytes(4096, 0), kTypePKWare);
    ASSERT_TRUE(stored.ok);
    EXPECT_EQ(stored.bytes, Bytes(4096, 0));
    EXPECT_EQ(stored.needsChecksum, 1);
}

// Sparse output for n <= 130 zero bytes is 5 bytes (length word, one run).
TEST_F(SCompTest, AMethodMustSaveAtLeastTwoBytes) {
    struct Case {
        size_t zeros;
        size_t storedSize;
        bool compressed;
    };
    // The type byte makes the 5 sparse bytes 6 in total. Six zeros would gain nothing and stay as
    // they are, while seven become 6 bytes, the first size where compression wins.
    const Case cases[] = {{5, 5, false}, {6, 6, false}, {7, 6, true}, {8, 6, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zeros);
        const Stored stored = CompressOne(Bytes(c.zeros, 0), kTypeSparse);
        ASSERT_TRUE(stored.ok);
        ASSERT_EQ(stored.bytes.size(), c.storedSize);
        if (c.compressed) {
            // Type byte, four-byte big-endian length, then one zero run coded as its length minus
            // 3. Seven zeros end in 7, 4 and eight in 8, 5.
            const Bytes expected = {
                kTypeSparse, 0, 0, 0, static_cast<uint8_t>(c.zeros), static_cast<uint8_t>(c.zeros - 3)};
            EXPECT_EQ(stored.bytes, expected);
        } else {
            EXPECT_EQ(stored.bytes, Bytes(c.zeros, 0));
        }
        Bytes restored;
        ASSERT_TRUE(Restore(stored.bytes, static_cast<uint32_t>(c.zeros), restored));
        EXPECT_EQ(restored, Bytes(c.zeros, 0));
    }
}

// zlib's second header byte carries the level: 0 for level 1, 3 for level 9.
int ZlibLevelBits(const Stored& s) {
    // Byte 0 is our type byte and byte 1 the first zlib header byte, so the level sits in the top
    // two bits of byte 2. This holds only for a block that did shrink; otherwise byte 2 is plain
    // data.
    return s.bytes.at(2) >> 6;
}

TEST_F(SCompTest, EqualSizesGoToTheLaterEntry) {
    const Bytes block = TestData::Sparse(100);
    const uint16_t best = MakeCompressionEntry(kTypeZlib, kZlibBest);
    const uint16_t fastest = MakeCompressionEntry(kTypeZlib, kZlibFastest);
    // The order test below means something only if both levels give the same size. With different
    // sizes the smaller one would win from either place.
    ASSERT_EQ(CompressList(block, {best}).bytes.size(), CompressList(block, {fastest}).bytes.size())
        << "fixture no longer gives a tie";
    // The fastest level comes second here and leaves 0 in the header; with the order swapped the
    // best level leaves 3. A later candidate therefore replaces an earlier one of equal size.
    EXPECT_EQ(ZlibLevelBits(CompressList(block, {best, fastest})), 0);
    EXPECT_EQ(ZlibLevelBits(CompressList(block, {fastest, best})), 3);
}

TEST_F(SCompTest, ZlibParameterPicksTheLevel) {
    const Bytes block = TestData::Text(2000);
    struct Case {
        uint8_t parameter;
        int levelBits;
    };
    // The parameter is not a zlib level. Any value other than the two named ones falls back to the
    // default level, as 0 and 7 show: both give 2, whereas zlib's own level 7 would be marked 3.
    const Case cases[] = {{kZlibBest, 3}, {kZlibFastest, 0}, {0, 2}, {7, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(ZlibLevelBits(CompressOne(block, kTypeZlib, c.parameter)), c.levelBits);
}

TEST_F(SCompTest, TheSmallestCandidateWinsWhateverItsPlaceInTheList) {
    const Bytes block = TestData::Sparse(8192);
    const std::vector<uint8_t> types = {kTypeZlib, kTypeBZip2, kTypeLzma, kTypeSparse, kTypeSparseZlib};
    size_t smallest = block.size();
    uint8_t winner = 0;
    for (uint8_t t : types) {
        const size_t size = CompressOne(block, t).bytes.size();
        // Accepts equality so that the last of several equal sizes is kept, the same tie rule the
        // dispatcher follows.
        if (size <= smallest) {
            smallest = size;
            winner = t;
        }
    }
    std::vector<uint16_t> list;
    for (uint8_t t : types) list.push_back(MakeCompressionEntry(t, 0));
    // The list moves one place before each call, so after five rounds every type has stood in
    // every position and the list is back in its first order.
    for (int rotation = 0; rotation < static_cast<int>(list.size()); ++rotation) {
        std::rotate(list.begin(), list.begin() + 1, list.end());
        const Stored stored = CompressList(block, list);
        ASSERT_TRUE(stored.ok);
        // Only the size is compared. If two types tie, the rotation decides which of them is the
        // later one, so the type byte may differ between rounds.
        EXPECT_EQ(stored.bytes.size(), smallest);
        Bytes restored;
        ASSERT_TRUE(Restore(stored.bytes, static_cast<uint32_t>(block.size()), restored));
        EXPECT_EQ(restored, block);
    }
    EXPECT_NE(winner, 0);
}

TEST_F(SCompTest, CompressesInPlace) {
    const Bytes block = TestData::Sparse(5000);
    for (uint8_t type : {kTypeZlib, kTypeSparseZlib, kTypeSparseBZip2}) {
        Bytes area = block;
        uint32_t length = static_cast<uint32_t>(area.size());
        // Two entries matter here. The second codec still has to read the original block after the
        // sparse attempt, so no attempt may write over the source while entries remain to be
        // tried.
        const std::vector<uint16_t> list = {MakeCompressionEntry(kTypeSparse, 0),
                                            MakeCompressionEntry(type, 0)};
        // The same area is source and destination, and the checksum flag pointer is null, which
        // Compress accepts. The source length is passed by value, so updating length does not
        // disturb it.
        ASSERT_TRUE(Compress(area.data(), &length, nullptr, area.data(), length, 2, list.data()));
        ASSERT_LT(length, block.size());
        area.resize(length);
        Bytes restored;
        ASSERT_TRUE(Restore(area, static_cast<uint32_t>(block.size()), restored));
        EXPECT_EQ(restored, block);
    }
}

TEST_F(SCompTest, DecompressesInPlace) {
    const Bytes block = TestData::Sparse(6000);
    for (uint8_t type : {kTypeZlib, kTypeBZip2, kTypeLzma, kTypeSparse, kTypeSparseZlib}) {
        const Stored stored = CompressOne(block, type);
        ASSERT_LT(stored.bytes.size(), block.size());
        // Stored bytes at the start of the output area, and at its end.
        for (size_t offset : {size_t{0}, block.size() - stored.bytes.size()}) {
            // With the stored bytes at offset 0, output overruns input almost at once: a single
            // sparse control byte can expand to 130 zeros and bury the control bytes that follow.
            // At the far end the output catches up with the input only late. Decompress has to
            // cope with both overlaps.
            Bytes area(block.size(), 0);
            std::copy(stored.bytes.begin(), stored.bytes.end(), area.begin() + offset);
            uint32_t length = static_cast<uint32_t>(block.size());
            ASSERT_TRUE(Decompress(area.data(), &length, area.data() + offset,
                                   static_cast<uint32_t>(stored.bytes.size())));
            EXPECT_EQ(length, block.size());
            EXPECT_EQ(area, block);
        }
    }
}

TEST_F(SCompTest, UnrecognisedTypeInTheListFails) {
    // 0x21 is the sparse type 0x20 with one more bit set. Its refusal shows that unknown bits are
    // not ignored even when the remaining ones name a known method.
    for (uint8_t bad : {0x00, 0x01, 0x03, 0x40, 0x80, 0x21, 0xFF}) {
        TestData::ClearErrors();
        // The valid zlib entry comes first, so a candidate may already exist when the bad type is
        // met. The call still fails as a whole instead of returning that candidate.
        const Stored stored = CompressList(
            TestData::Text(100), {MakeCompressionEntry(kTypeZlib, 0), MakeCompressionEntry(bad, 0)});
        EXPECT_FALSE(stored.ok);
        ASSERT_EQ(TestData::ErrorEntries().size(), 1u);
        // The offending type byte itself serves as the error code.
        EXPECT_EQ(TestData::ErrorEntries()[0].code, bad);
        EXPECT_EQ(TestData::ErrorEntries()[0].text, "System_SComp::Compress - Unrecognized Compression Type");
        EXPECT_EQ(TestData::ErrorEntries()[0].level, 4);
    }
}

TEST_F(SCompTest, GameBuildRefusesLzmaCompressionButDecodesIt) {
    const Bytes block = TestData::Text(1000);
    Bytes out(block.size());
    uint32_t length = static_cast<uint32_t>(block.size());
    const uint16_t list[] = {MakeCompressionEntry(kTypeLzma, 0)};
    // Passes the refusal directly, because the public Compress of the test build does allow LZMA,
    // as the CompressOne call below relies on.
    EXPECT_FALSE(Detail::CompressWith(false, out.data(), &length, nullptr, block.data(), length, 1, list));
    ASSERT_EQ(TestData::ErrorEntries().size(), 1u);
    EXPECT_EQ(TestData::ErrorEntries()[0].code, kErrorLzmaDisabled);
    EXPECT_EQ(TestData::ErrorEntries()[0].text, "System_SComp::Compress - Lzma compression isn't enabled");

    // Decompress takes no such switch, so data packed where LZMA is allowed stays readable where
    // compressing with it is refused.
    const Stored stored = CompressOne(block, kTypeLzma);
    Bytes restored;
    ASSERT_TRUE(Restore(stored.bytes, static_cast<uint32_t>(block.size()), restored));
    EXPECT_EQ(restored, block);
}

TEST_F(SCompTest, SizeErrors) {
    struct Case {
        uint32_t expected;
        Bytes stored;
        const char* text;
    };
    // The message gives the expected size, the stored size and the first stored byte, or 0 when
    // there is none. So 4, 5 and 2 stand for five stored bytes beginning with 0x02 that should
    // expand to four. Zero for both sizes is an error too, not an empty copy, although Compress
    // accepts an empty block.
    const Case cases[] = {
        {4, {0x02, 1, 2, 3, 4}, "Decompress - size error 4 5 2"},
        {0, {}, "Decompress - size error 0 0 0"},
        {100, {}, "Decompress - size error 100 0 0"},
    };
    for (const auto& c : cases) {
        TestData::ClearErrors();
        // The extra byte keeps the vector from being empty when the expected size is 0, so the
        // output pointer is a real one in each case.
        Bytes out(c.expected + 1);
        uint32_t length = c.expected;
        EXPECT_FALSE(
            Decompress(out.data(), &length, c.stored.data(), static_cast<uint32_t>(c.stored.size())));
        ASSERT_EQ(TestData::ErrorEntries().size(), 1u);
        EXPECT_EQ(TestData::ErrorEntries()[0].code, kErrorSize);
        EXPECT_EQ(TestData::ErrorEntries()[0].text, c.text);
    }
}

TEST_F(SCompTest, BlockAsLongAsItsOutputIsCopiedWhateverItsFirstByte) {
    for (uint8_t first : {kTypeZlib, kTypeSparse, uint8_t{0x01}}) {
        // Behind a first byte of 0x20 this reads as a proper sparse stream: length 4, then a zero
        // run. Going by the type byte would give four zeros; the equal lengths must be tested
        // first, so all six bytes come back. 0x01 is not even a known type, yet no error is
        // logged.
        const Bytes stored = {first, 0x00, 0x00, 0x00, 0x04, 0x7F};
        Bytes restored;
        ASSERT_TRUE(Restore(stored, static_cast<uint32_t>(stored.size()), restored));
        EXPECT_EQ(restored, stored);
    }
    EXPECT_TRUE(TestData::ErrorEntries().empty());
}

TEST_F(SCompTest, UnrecognisedTypeWhenDecompressing) {
    for (uint8_t bad : {0x00, 0x01, 0x40, 0x81, 0xFF}) {
        TestData::ClearErrors();
        Bytes restored;
        // Four stored bytes against an expected 100 force the type byte to be looked at. With an
        // expected size of 4 the block would simply be copied.
        EXPECT_FALSE(Restore({bad, 1, 2, 3}, 100, restored));
        ASSERT_EQ(TestData::ErrorEntries().size(), 1u);
        EXPECT_EQ(TestData::ErrorEntries()[0].code, bad);
        EXPECT_EQ(TestData::ErrorEntries()[0].text,
                  "System_SComp::Decompress - Unrecognized Compression Type");
    }
}

// Fixtures made with the raw codecs, so our framing is checked against the
// libraries rather than against our own writer.
TEST_F(SCompTest, RawZlibStreamBehindItsTypeByte) {
    const Bytes block = TestData::Text(3000);
    // compress2 reads size as the room available and replaces it with the stream length, so the
    // resize below adds 1 for the type byte.
    uLongf size = compressBound(block.size());
    Bytes stored(size + 1);
    stored[0] = kTypeZlib;
    ASSERT_EQ(compress2(stored.data() + 1, &size, block.data(), block.size(), 6), Z_OK);
    stored.resize(size + 1);
    Bytes restored;
    ASSERT_TRUE(Restore(stored, static_cast<uint32_t>(block.size()), restored));
    EXPECT_EQ(restored, block);
}

TEST_F(SCompTest, RawBZip2StreamBehindItsTypeByte) {
    const Bytes block = TestData::Text(3000);
    unsigned int size = static_cast<unsigned int>(block.size() + 1000);
    Bytes stored(size + 1);
    stored[0] = kTypeBZip2;
    // Uses block size 1, whereas our own streams are written with 9. The reader therefore has to
    // go by the stream's header and not assume its own setting.
    ASSERT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(stored.data() + 1), &size,
                                       reinterpret_cast<char*>(const_cast<uint8_t*>(block.data())),
                                       static_cast<unsigned int>(block.size()), 1, 0, 0),
              BZ_OK);
    stored.resize(size + 1);
    Bytes restored;
    ASSERT_TRUE(Restore(stored, static_cast<uint32_t>(block.size()), restored));
    EXPECT_EQ(restored, block);
}

// Sparse first, then zlib over the sparse bytes; the reader must inflate first.
TEST_F(SCompTest, SparseThenZlibIsInflatedThenExpanded) {
    // The runs describe more than the stated length: 130 zeros and 4 letters make 134, the next
    // run brings 264, and the one after is cut from 130 to 36 to reach 300. The 'z' and the last
    // run are never reached.
    const Bytes sparse = {0,    0,    0x01, 0x2C,  // 300 bytes
                          0x7F, 0x83, 'a',  'b',  'c', 'd', 0x7F, 0x7F, 0x80, 'z', 0x1F};
    Bytes expected(130, 0);
    for (char ch : std::string("abcd")) expected.push_back(static_cast<uint8_t>(ch));
    expected.resize(expected.size() + 260, 0);
    expected.push_back('z');
    // Cuts the 395 bytes built so far to the stated length, which drops the 'z' again, just as the
    // expander stops before it.
    expected.resize(300, 0);

    uLongf size = compressBound(sparse.size());
    Bytes stored(size + 1);
    stored[0] = kTypeSparseZlib;
    ASSERT_EQ(compress2(stored.data() + 1, &size, sparse.data(), sparse.size(), 9), Z_OK);
    stored.resize(size + 1);
    Bytes restored;
    ASSERT_TRUE(Restore(stored, 300, restored));
    EXPECT_EQ(restored, expected);

    unsigned int bzSize = 1000;
    Bytes bzStored(bzSize + 1);
    // The same sparse bytes under the other outer method must give the same output; only the type
    // byte and the outer stream differ.
    bzStored[0] = kTypeSparseBZip2;
    ASSERT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(bzStored.data() + 1), &bzSize,
                                       reinterpret_cast<char*>(const_cast<uint8_t*>(sparse.data())),
                                       static_cast<unsigned int>(sparse.size()), 9, 0, 0),
              BZ_OK);
    bzStored.resize(bzSize + 1);
    ASSERT_TRUE(Restore(bzStored, 300, restored));
    EXPECT_EQ(restored, expected);
}

TEST_F(SCompTest, OurZlibStreamsAreReadableByZlibWithTheWindowSizedToTheBlock) {
    struct Case {
        size_t size;
        int windowBits;
    };
    // zlib raises a window of 8 bits to 9.
    const Case cases[] = {{200, 9},   {256, 9},   {257, 9},   {512, 9},    {513, 10},   {1024, 10},
                          {2048, 11}, {4096, 12}, {8192, 13}, {16384, 14}, {16385, 15}, {70000, 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const Bytes block = TestData::Text(c.size);
        const Stored stored = CompressOne(block, kTypeZlib);
        ASSERT_EQ(stored.bytes[0], kTypeZlib);
        // The upper half of the first zlib byte holds the window bits minus 8, so a 4096-byte
        // block with 12 bits shows 4.
        EXPECT_EQ(stored.bytes[1] >> 4, c.windowBits - 8) << "window field of the zlib header";
        EXPECT_EQ(stored.needsChecksum, 0);
        Bytes restored(block.size());
        uLongf size = restored.size();
        ASSERT_EQ(uncompress(restored.data(), &size, stored.bytes.data() + 1, stored.bytes.size() - 1), Z_OK);
        EXPECT_EQ(restored, block);
    }
}

TEST_F(SCompTest, OurBZip2StreamsAreReadableByBZip2) {
    const Bytes block = TestData::Text(5000);
    const Stored stored = CompressOne(block, kTypeBZip2);
    ASSERT_EQ(stored.bytes[0], kTypeBZip2);
    EXPECT_EQ(std::string(stored.bytes.begin() + 1, stored.bytes.begin() + 5), "BZh9") << "900 kB blocks";
    Bytes restored(block.size());
    unsigned int size = static_cast<unsigned int>(restored.size());
    // The library must accept everything after the type byte as a complete stream. The cast is
    // needed only because its interface takes the source as a non-const pointer.
    ASSERT_EQ(
        BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(restored.data()), &size,
                                   reinterpret_cast<char*>(const_cast<uint8_t*>(stored.bytes.data() + 1)),
                                   static_cast<unsigned int>(stored.bytes.size() - 1), 0, 0),
        BZ_OK);
    EXPECT_EQ(restored, block);
}

TEST_F(SCompTest, ThreadsCompressAndDecompressAtOnce) {
    auto work = [](int seed, bool* ok) {
        *ok = true;
        for (int round = 0; round < 20 && *ok; ++round) {
            // Sizes are 100 apart per thread and the rounds add at most 19, so no two threads ever
            // work on blocks of equal size. State leaking from one thread to another would then
            // show as a mismatch.
            Bytes block = TestData::Sparse(3000 + seed * 100 + round);
            block[round] = static_cast<uint8_t>(seed);
            // Alternating the two types makes each thread switch codecs between rounds, so working
            // memory used by one is taken over by the other.
            const uint8_t type = (round % 2) ? kTypeLzma : kTypeSparseZlib;
            const Stored stored = CompressOne(block, type);
            Bytes restored;
            *ok = stored.ok && Restore(stored.bytes, static_cast<uint32_t>(block.size()), restored) &&
                  restored == block;
        }
    };
    // Each thread writes only its own element, and the results are read after all joins, so the
    // array needs no lock.
    bool ok[6];
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i) threads.emplace_back(work, i, &ok[i]);
    for (auto& t : threads) t.join();
    for (bool b : ok) EXPECT_TRUE(b);
}

}  // namespace
}  // namespace System_SComp
