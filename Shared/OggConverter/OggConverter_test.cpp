/*
 * Encodes short test streams, converts them and compares header and samples with a second source:
 * a plain decoding loop for the memory conversion, and the memory conversion for the archive one.
 * Chained streams are made by joining encoded ones, oversized ones by patching the position in the
 * last page. The archive tests share a fixture that holds one open archive per test; they close
 * the source handles themselves, because the converter leaves its source open.
 */
#include "Shared/OggConverter/OggConverter.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <vorbis/codec.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "Packages/Pakvane/SFileWrite.h"
#include "Shared/OggConverter/testdata/OggTestEncoder.h"

using namespace Vexmoor::Pakvane;
using OggTest::Le16;
using OggTest::Le32;

namespace {

// Takes `a` by value, so the caller's stream stays whole for later use. Two complete Ogg streams
// end to end form a chained stream; the same helper also joins their decoded samples.
std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Reads the header at its fixed offsets. The RIFF size leaves out its own first eight bytes, hence
// 36 plus the samples. The ASSERT keeps the reads inside the buffer but returns from this helper
// only; the calling test goes on.
void ExpectHeader(const std::vector<uint8_t>& wav, uint32_t rate, uint16_t channels, uint32_t dataSize) {
    ASSERT_GE(wav.size(), kWavHeaderSize);
    const uint8_t* h = wav.data();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h), 4), "RIFF");
    EXPECT_EQ(Le32(h + 4), dataSize + 36);
    // The form type at 8 and the chunk name at 12 are adjacent, so one comparison covers both.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 8), 8), "WAVEfmt ");
    EXPECT_EQ(Le32(h + 16), 16u);
    EXPECT_EQ(Le16(h + 20), 1);
    EXPECT_EQ(Le16(h + 22), channels);
    EXPECT_EQ(Le32(h + 24), rate);
    EXPECT_EQ(Le32(h + 28), rate * channels * 2);
    EXPECT_EQ(Le16(h + 32), channels * 2);
    EXPECT_EQ(Le16(h + 34), 16);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 36), 4), "data");
    EXPECT_EQ(Le32(h + 40), dataSize);
}

TEST(OggConverter, DecodesToHeaderAndThePlainLoopsSamples) {
    // The last case is a single mono frame: two sample bytes, a WAV of 46 bytes.
    struct Case {
        int channels;
        long rate;
        long frames;
    } cases[] = {{1, 22050, 22050}, {2, 44100, 30000}, {1, 44100, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " ch " << c.rate << " Hz " << c.frames);
        const auto ogg = OggTest::EncodeTone(c.channels, c.rate, c.frames);
        ASSERT_FALSE(ogg.empty());
        std::vector<uint8_t> wav;
        const OggDecodeResult r = DecodeOggVorbisToWavDetailed(ogg.data(), uint32_t(ogg.size()), wav);
        ASSERT_TRUE(r.Ok()) << int(r.failure) << " " << r.value;
        const uint32_t dataSize = uint32_t(c.frames * c.channels * 2);
        ASSERT_EQ(wav.size(), kWavHeaderSize + dataSize);
        ExpectHeader(wav, uint32_t(c.rate), uint16_t(c.channels), dataSize);
        const auto plain = OggTest::PlainLoopSamples(ogg);
        // With both ends given, std::equal also compares the lengths, so a lost or surplus tail
        // fails too.
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), wav.begin() + kWavHeaderSize, wav.end()));
        EXPECT_EQ(plain.size(), dataSize);
        // The samples are held once, in a buffer of their own size: no growth by doubling and no
        // second copy for the output (its peak is measured by the conversion's benchmark).
        EXPECT_EQ(wav.capacity(), wav.size());
    }
}

TEST(OggConverter, FailuresBeforeTheEndLeaveTheOutputAlone) {
    // Six channels are valid Vorbis, so the open succeeds and the refusal comes from the
    // converter's own check for 1 or 2.
    const auto six = OggTest::EncodeTone(6, 44100, 4096);
    ASSERT_FALSE(six.empty());
    const std::vector<uint8_t> junk = {'n', 'o', 't', ' ', 'o', 'g', 'g', 0, 1, 2, 3};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        OggFailure failure;
        int32_t value;
    } cases[] = {
        {"six channels", six, OggFailure::Channels, 6},
        {"not ogg", junk, OggFailure::Open, OV_ENOTVORBIS},
        {"empty", {}, OggFailure::Open, OV_ENOTVORBIS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Marker bytes: the converter works in a vector of its own and swaps it in only after the
        // stream's end, so an earlier failure must leave these.
        std::vector<uint8_t> out = {9, 9, 9};
        const OggDecodeResult r = DecodeOggVorbisToWavDetailed(c.bytes.data(), uint32_t(c.bytes.size()), out);
        EXPECT_EQ(r.failure, c.failure);
        if (c.failure == OggFailure::Channels) {
            EXPECT_EQ(r.value, c.value);
        } else {
            // Open failures are held only to a negative result; the table's value is not compared
            // for them.
            EXPECT_LT(r.value, 0);  // the library's result
        }
        EXPECT_EQ(out, (std::vector<uint8_t>{9, 9, 9}));
        EXPECT_FALSE(DecodeOggVorbisToWav(c.bytes.data(), uint32_t(c.bytes.size()), out));
    }
}

TEST(OggConverter, ChainedLinksOfDifferentRatesFailAfterTheEarlierSamples) {
    const auto low = OggTest::EncodeTone(1, 22050, 5000, 1);
    const auto high = OggTest::EncodeTone(1, 44100, 5000, 2);
    // Highest rate first: the later, slower link is the one that differs.
    const auto chained = Cat(high, low);
    std::vector<uint8_t> wav;
    OggDecodeResult r = DecodeOggVorbisToWavDetailed(chained.data(), uint32_t(chained.size()), wav);
    EXPECT_EQ(r.failure, OggFailure::RateNotConstant);
    EXPECT_EQ(r.value, 22050);
    EXPECT_EQ(r.other, 44100);
    // Each link has 5000 mono frames, 10000 bytes. The header counts both links, although the
    // samples of the second are replaced with zeros.
    ExpectHeader(wav, 44100, 1, 20000);
    const auto plainHigh = OggTest::PlainLoopSamples(high);
    // Without an end for the WAV, only the first link's samples are compared and the zeros after
    // them are left out.
    EXPECT_TRUE(std::equal(plainHigh.begin(), plainHigh.end(), wav.begin() + kWavHeaderSize));

    // The header takes the highest rate of the whole stream, so with the slow link first it is the
    // first run that differs. The numbers reported are the same as before, but now no samples are
    // kept.
    const auto lowFirst = Cat(low, high);
    r = DecodeOggVorbisToWavDetailed(lowFirst.data(), uint32_t(lowFirst.size()), wav);
    EXPECT_EQ(r.failure, OggFailure::RateNotConstant);
    EXPECT_EQ(r.value, 22050);
    EXPECT_EQ(r.other, 44100);

    const auto stereo = OggTest::EncodeTone(2, 44100, 5000, 3);
    // The rates agree here, so the channel count decides: the mono run, 1, is reported against the
    // header's 2.
    const auto mixed = Cat(high, stereo);
    r = DecodeOggVorbisToWavDetailed(mixed.data(), uint32_t(mixed.size()), wav);
    EXPECT_EQ(r.failure, OggFailure::ChannelsNotConstant);
    EXPECT_EQ(r.value, 1);
    EXPECT_EQ(r.other, 2);
}

TEST(OggConverter, ChainedLinksOfOneFormatAllDecodeInOrder) {
    const auto first = OggTest::EncodeTone(2, 44100, 7000, 1);
    const auto second = OggTest::EncodeTone(2, 44100, 3000, 2);
    const auto chained = Cat(first, second);
    std::vector<uint8_t> wav;
    ASSERT_TRUE(DecodeOggVorbisToWav(chained.data(), uint32_t(chained.size()), wav));
    // 7000 and 3000 stereo frames of 4 bytes each make 40000.
    ExpectHeader(wav, 44100, 2, 40000);
    // Each link is decoded alone for the reference, so a conversion that started at the last link
    // or mixed up their order would not match.
    const auto expected = Cat(OggTest::PlainLoopSamples(first), OggTest::PlainLoopSamples(second));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), wav.begin() + kWavHeaderSize, wav.end()));
}

// The stream with its last page's granule position set to `granule` (and the page's checksum mended).
std::vector<uint8_t> WithLastGranule(std::vector<uint8_t> ogg, int64_t granule) {
    // Later matches overwrite earlier ones, leaving the start of the last page. The stream must
    // contain at least one page, as 0 is otherwise taken for its start.
    size_t last = 0;
    for (size_t at = 0; at + 4 <= ogg.size(); ++at) {
        if (std::memcmp(&ogg[at], "OggS", 4) == 0) last = at;
    }
    ogg_page page;
    page.header = &ogg[last];
    // An Ogg page header has 27 fixed bytes, the last of which counts the segments, and then one
    // byte for each segment: with 10 segments it is 37 bytes long.
    page.header_len = 27 + ogg[last + 26];
    page.body = &ogg[last] + page.header_len;
    // Nothing follows the last page, so the rest of the stream is its body.
    page.body_len = long(ogg.size() - last) - page.header_len;
    // The granule position takes eight bytes from offset 6, lowest first; 2^30 puts 0x40 into the
    // fourth and zeros into the others.
    for (int i = 0; i < 8; ++i) ogg[last + 6 + size_t(i)] = uint8_t(uint64_t(granule) >> (8 * i));
    // Has to follow the patch, since the checksum covers the header and libogg rejects a page
    // whose sum does not match. The page points into `ogg`, so the new sum lands in the vector
    // that is returned.
    ogg_page_checksum_set(&page);
    return ogg;
}

TEST(OggConverter, StreamsWhoseWavWouldReachFourGigabytesAreRefused) {
    // Several audio pages, so that the last page's position alone sets the declared length.
    const auto ogg = OggTest::EncodeTone(2, 44100, 100000);
    // 2^30 stereo samples make 4 GiB of sample bytes.
    const auto huge = WithLastGranule(ogg, int64_t(1) << 30);
    std::vector<uint8_t> out = {7};
    EXPECT_EQ(DecodeOggVorbisToWavDetailed(huge.data(), uint32_t(huge.size()), out).failure,
              OggFailure::TooLarge);
    EXPECT_EQ(out, std::vector<uint8_t>{7});
    // Just below the limit the declared size is no reason to refuse, and the real samples decode.
    const auto below = WithLastGranule(ogg, (int64_t(1) << 30) - 100);
    // (2^30 - 100) * 4 + 44 is 4294966940, under the limit of 4294967295. The decoder tries to
    // reserve that much, and goes on without it when the memory is refused.
    EXPECT_TRUE(DecodeOggVorbisToWavDetailed(below.data(), uint32_t(below.size()), out).Ok());
}

TEST(OggConverter, MemorySourceSeeksStayInsideTheBytes) {
    const uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    MemoryOggSource s{bytes, 10, 0};
    uint8_t buf[16];
    // The cases share one source and build on each other, so their order matters: 11 is refused
    // and the position stays at the 10 set before. Going back 10 from 10 wraps to exactly 0, while
    // going back 1 from 0 wraps to 4294967295 and is refused. Origin 99 matches no branch and
    // leaves the position as it is, with result 0. Of 0x100000004 only the low 32 bits count,
    // giving 4.
    struct Case {
        int64_t offset;
        int origin;
        int result;
        uint32_t position;
    } cases[] = {
        {10, SEEK_SET, 0, 10}, {11, SEEK_SET, -1, 10}, {-10, SEEK_CUR, 0, 0}, {-1, SEEK_CUR, -1, 0},
        {-3, SEEK_END, 0, 7},  {1, SEEK_END, -1, 7},   {4, 99, 0, 7},         {0x100000004ll, SEEK_SET, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin);
        EXPECT_EQ(MemoryOggSeek(&s, c.offset, c.origin), c.result);
        EXPECT_EQ(MemoryOggTell(&s), long(c.position));
    }
    // The last case left the position at 4, so 6 of the 10 bytes remain.
    EXPECT_EQ(MemoryOggRead(buf, 1, 16, &s), 6u);
    EXPECT_EQ(buf[0], 4);
    EXPECT_EQ(MemoryOggRead(buf, 1, 16, &s), 0u);
    ASSERT_EQ(MemoryOggSeek(&s, 3, SEEK_SET), 0);
    // Seven bytes remain after 3 and twelve are asked for; the cut to whole elements leaves one of
    // 4 bytes. The result counts bytes, not elements.
    EXPECT_EQ(MemoryOggRead(buf, 4, 3, &s), 4u);  // whole elements only
    EXPECT_EQ(MemoryOggClose(&s), 0);
}

// Process id and test name go into the folder's name, so tests that run side by side do not share
// an archive.
class OggArchiveTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("ogg-archive-" + std::to_string(getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        ASSERT_TRUE(SFileCreateArchiveOnPath((dir_ / "a.pkv").c_str(), 0, 0, &archive_, nullptr));
    }
    void TearDown() override {
        // googletest calls TearDown even after a fatal failure in SetUp; archive_ is then still 0
        // if the archive was never created. The archive is closed before its folder goes.
        if (archive_) SFileCloseArchive(archive_);
        std::filesystem::remove_all(dir_);
    }
    // Stores the bytes as a new file, closes it and opens it again for reading. The caller owns
    // the handle that comes back; it can be null, because EXPECT does not stop here, so the tests
    // assert it.
    SFileHandle Put(const char* name, const std::vector<uint8_t>& bytes) {
        SFileHandle f = nullptr;
        EXPECT_TRUE(SFileCreateFile(archive_, name, uint32_t(bytes.size()), 0, &f));
        EXPECT_TRUE(SFileWriteFile(f, bytes.data(), uint32_t(bytes.size())));
        SFileCloseFile(f);
        SFileHandle r = nullptr;
        EXPECT_TRUE(SFileOpenFile(archive_, name, 0, &r));
        return r;
    }
    // A missing file and an empty one both give an empty vector; Exists tells them apart. Cutting
    // to `got` makes a short read show up as a size difference.
    std::vector<uint8_t> Get(const char* name) {
        SFileHandle f = nullptr;
        if (!SFileOpenFile(archive_, name, 0, &f)) return {};
        std::vector<uint8_t> out(size_t(SFileGetFileSize(f)));
        uint32_t got = 0;
        SFileReadFile(f, out.data(), uint32_t(out.size()), &got);
        out.resize(got);
        SFileCloseFile(f);
        return out;
    }
    bool Exists(const char* name) {
        SFileHandle f = nullptr;
        if (!SFileOpenFile(archive_, name, 0, &f)) return false;
        SFileCloseFile(f);
        return true;
    }
    std::filesystem::path dir_;
    uint64_t archive_ = 0;
};

TEST_F(OggArchiveTest, StreamsIntoTheArchiveAsTheMemoryVariantDecodes) {
    const auto ogg = OggTest::EncodeTone(2, 44100, 20000);
    SFileHandle in = Put("sound.ogg", ogg);
    ASSERT_TRUE(in);
    int asked = 0;
    EXPECT_TRUE(DecodeOggVorbisFileToArchive(
        in, archive_, "sound.wav", [&] { return ++asked > 0; }, 16384));
    SFileCloseFile(in);
    // The callback is asked after each block written, so a count above 1 shows that the stream
    // went through in several reads.
    EXPECT_GT(asked, 1);
    std::vector<uint8_t> memory;
    ASSERT_TRUE(DecodeOggVorbisToWav(ogg.data(), uint32_t(ogg.size()), memory));
    EXPECT_EQ(Get("sound.wav"), memory);

    // A chain of one format streams every link.
    const auto chained = Cat(ogg, OggTest::EncodeTone(2, 44100, 5000, 7));
    SFileHandle chain = Put("chain.ogg", chained);
    ASSERT_TRUE(chain);
    // The empty function means that nobody is asked and the conversion runs to its end.
    EXPECT_TRUE(DecodeOggVorbisFileToArchive(chain, archive_, "chain.wav", {}, 4096));
    SFileCloseFile(chain);
    ASSERT_TRUE(DecodeOggVorbisToWav(chained.data(), uint32_t(chained.size()), memory));
    // 20000 and 5000 stereo frames of 4 bytes each, after the header.
    EXPECT_EQ(memory.size(), 44u + 100000u);
    EXPECT_EQ(Get("chain.wav"), memory);
}

TEST_F(OggArchiveTest, FailuresDeleteTheSizedDestination) {
    const auto ogg = OggTest::EncodeTone(1, 22050, 40000);
    const auto chained = Cat(OggTest::EncodeTone(1, 22050, 3000, 1), OggTest::EncodeTone(1, 44100, 3000, 2));
    const auto six = OggTest::EncodeTone(6, 22050, 3000);
    const std::vector<uint8_t> junk(100, 'x');
    struct Case {
        const char* name;
        // A reference, yet the last case gives it a temporary: brace initialization of the table
        // extends that vector's life to the table's own.
        const std::vector<uint8_t>& bytes;
        bool stopAfterFirstRead;
    } cases[] = {
        {"stopped", ogg, true},
        {"rates differ", chained, false},
        {"six channels", six, false},
        {"not ogg", junk, false},
        {"declares more than the header counts",
         WithLastGranule(OggTest::EncodeTone(1, 22050, 100000), int64_t(1) << 31), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = std::string(c.name) + ".ogg";
        SFileHandle f = Put(in.c_str(), c.bytes);
        ASSERT_TRUE(f);
        int reads = 0;
        std::function<bool()> keepGoing;
        // Already false on the first call, after one block has been written.
        if (c.stopAfterFirstRead) keepGoing = [&] { return ++reads < 1; };
        EXPECT_FALSE(DecodeOggVorbisFileToArchive(f, archive_, "out.wav", keepGoing, 16384));
        SFileCloseFile(f);
        if (c.stopAfterFirstRead) {
            EXPECT_EQ(reads, 1);
        }
        // The cases use the same archive and target name, so this also makes sure that the next
        // one starts without a leftover.
        EXPECT_FALSE(Exists("out.wav"));
    }
}

}  // namespace
