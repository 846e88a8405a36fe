#include "Agent/AgentInstaller/Source/Jobs/InterleavedMD5List.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Packages/Pakvane/SFile.h"

using namespace Vexmoor::Pakvane;

using InstallerUtil::FormatLocalized;

namespace {

// List files built byte by byte from the layout: a 12-byte header, then per entry key, an unread
// word, the digest count and the digests.
class ListWriter {
public:
    ListWriter& Header(uint32_t entries, uint32_t digests) {
        Word(0x4C354D44);
        Word(entries);
        return Word(digests);
    }
    ListWriter& Entry(uint32_t key, uint32_t count, uint8_t fill) {
        Word(key);
        Word(0);
        Word(count);
        bytes_.append(size_t(count) * 16, char(fill));
        return *this;
    }
    ListWriter& Word(uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(char((value >> shift) & 0xFF));
        return *this;
    }
    std::string Bytes() const { return bytes_; }

private:
    std::string bytes_;
};

class InterleavedMD5ListTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SFileOpenDirectoryArchive(dir_.Path().c_str(), 100, 0, &archive_)); }
    void TearDown() override {
        ClearMD5List();
        SFileCloseArchive(archive_);
    }
    void Put(const std::string& name, const std::string& bytes) {
        installer_test::WriteFile(dir_.File(name), bytes);
    }

    installer_test::TempDir dir_;
    uint64_t archive_ = 0;
};

TEST_F(InterleavedMD5ListTest, EntriesAreFoundByKeyWithTheirDigests) {
    Put("Data-md5.lst",
        ListWriter().Header(3, 3).Entry(0x40, 2, 0xAA).Entry(0x1000, 0, 0).Entry(0x2000, 1, 0xBB).Bytes());
    ASSERT_EQ(LoadMD5List(archive_, "Data-md5.lst").Severity(), kSeverityOk);

    const MD5ListEntry first = GetMD5List(0x40);
    ASSERT_EQ(first.count, 2u);
    EXPECT_EQ(first.digests[0], 0xAA);
    EXPECT_EQ(first.digests[31], 0xAA);
    EXPECT_EQ(GetMD5ListSize(0x40), 32u);
    EXPECT_EQ(GetMD5ListSize(0x1000), 0u);
    EXPECT_EQ(GetMD5List(0x2000).digests[0], 0xBB);
    EXPECT_EQ(GetMD5ListSize(0x2000), 16u);
    EXPECT_EQ(GetMD5List(0x41).digests, nullptr);
    EXPECT_EQ(GetMD5ListSize(0x41), 0u);

    ClearMD5List();
    EXPECT_EQ(GetMD5ListSize(0x40), 0u);
}

TEST_F(InterleavedMD5ListTest, AnExistingKeyKeepsItsFirstEntry) {
    Put("a-md5.lst", ListWriter().Header(2, 2).Entry(7, 1, 0x11).Entry(7, 1, 0x22).Bytes());
    ASSERT_EQ(LoadMD5List(archive_, "a-md5.lst").Severity(), kSeverityOk);
    EXPECT_EQ(GetMD5List(7).digests[0], 0x11);
}

TEST_F(InterleavedMD5ListTest, ALoadReplacesTheEarlierList) {
    Put("a-md5.lst", ListWriter().Header(1, 1).Entry(1, 1, 0x11).Bytes());
    Put("b-md5.lst", ListWriter().Header(1, 1).Entry(2, 1, 0x22).Bytes());
    ASSERT_EQ(LoadMD5List(archive_, "a-md5.lst").Severity(), kSeverityOk);
    ASSERT_EQ(LoadMD5List(archive_, "b-md5.lst").Severity(), kSeverityOk);
    EXPECT_EQ(GetMD5ListSize(1), 0u);
    EXPECT_EQ(GetMD5ListSize(2), 16u);
    // A missing list is no error and leaves nothing loaded.
    EXPECT_EQ(LoadMD5List(archive_, "missing-md5.lst").Severity(), kSeverityOk);
    EXPECT_EQ(GetMD5ListSize(2), 0u);
}

TEST_F(InterleavedMD5ListTest, SpeechListsFallBackToTheirSecondName) {
    struct Case {
        const char* asked;
        const char* stored;
    };
    for (const Case& c : {Case{"speech-zhTW-md5.lst", "speech2-zhTW-md5.lst"},
                          Case{"expansion1-speech-zhTW-md5.lst", "expansion1-speech2-zhTW-md5.lst"},
                          Case{"expansion3-speech-zhTW-md5.lst", "expansion3-speech2-zhTW-md5.lst"}}) {
        Put(c.stored, ListWriter().Header(1, 1).Entry(5, 1, 0x33).Bytes());
        ASSERT_EQ(LoadMD5List(archive_, c.asked).Severity(), kSeverityOk) << c.asked;
        EXPECT_EQ(GetMD5ListSize(5), 16u) << c.asked;
    }
    EXPECT_EQ(GetMD5ListAlternativeName("speech-deDE-md5.lst"), "");
    // Other names have no second name.
    Put("voice2-md5.lst", ListWriter().Header(1, 1).Entry(5, 1, 0x33).Bytes());
    ASSERT_EQ(LoadMD5List(archive_, "voice-md5.lst").Severity(), kSeverityOk);
    EXPECT_EQ(GetMD5ListSize(5), 0u);
}

TEST_F(InterleavedMD5ListTest, DamagedListsAreErrorsOrStopAtTheirEnd) {
    const std::string header =
        FormatLocalized("{CouldntOpenFile%s} (ReadInterleavedMD5List-Header)", "x-md5.lst");
    const std::string count =
        FormatLocalized("{CouldntOpenFile%s} (ReadInterleavedMD5List-MD5 Count)", "x-md5.lst");
    struct Case {
        const char* what;
        std::string bytes;
        std::string error;  // empty: loads
        uint32_t sizeOfKey1;
    };
    const Case cases[] = {
        {"empty file", "", header, 0},
        {"11-byte header", ListWriter().Header(1, 1).Bytes().substr(0, 11), header, 0},
        {"body one byte short", ListWriter().Header(1, 2).Entry(1, 2, 0x44).Bytes().substr(0, 12 + 12 + 31),
         count, 0},
        // Counts far beyond the file must fail before anything of their size is allocated.
        {"huge counts", ListWriter().Header(0xFFFFFFFF, 0xFFFFFFFF).Bytes(), count, 0},
        // The counts claim a digest that no entry holds: the walk stops at the end of the body.
        {"zero-digest entries only",
         ListWriter().Header(2, 1).Entry(1, 0, 0).Entry(2, 0, 0).Bytes() + std::string(16, '\0'), "", 0},
        {"entry count larger than the entries",
         ListWriter().Header(3, 1).Entry(1, 1, 0x55).Bytes() + std::string(24, '\0'), "", 16},
        {"digest count of an entry past the body",
         ListWriter().Header(1, 1).Word(1).Word(0).Word(1000).Bytes() + std::string(16, '\0'), "", 0},
    };
    for (const Case& c : cases) {
        Put("x-md5.lst", c.bytes);
        const InstallerStatus status = LoadMD5List(archive_, "x-md5.lst");
        if (c.error.empty()) {
            EXPECT_EQ(status.Severity(), kSeverityOk) << c.what;
        } else {
            EXPECT_EQ(status.Severity(), kSeverityError) << c.what;
            EXPECT_EQ(status.Code(), kCodeNone) << c.what;
            EXPECT_EQ(status.Message(), c.error) << c.what;
        }
        EXPECT_EQ(GetMD5ListSize(1), c.sizeOfKey1) << c.what;
    }
}

}  // namespace
