// Reading the files Faultmark shows: only regular files, and of a large one only its end.
#include "Reporters/Faultmark/TextFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using Faultmark::ReadTextFile;
using Faultmark::TextFile;

// Gives each test a fresh folder of its own, made before the body and removed with its contents
// afterwards, so files left by one test can't influence another.
class TextFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X in place, so it needs a writable buffer that ends in them.
        std::string pattern = (std::filesystem::temp_directory_path() / "faultmark-textXXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
    }
    void TearDown() override { fs::remove_all(root_); }
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = root_ + "/" + name;
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is returned. An existing file of that name is overwritten.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string root_;
};

TEST_F(TextFileTest, ALargeFileGivesItsEndFromAWholeLineOrCharacter) {
    struct Case {
        const char* name;
        std::string bytes;
        size_t limit;
        std::string text;
        uint64_t cut;
    };
    // The third case has 17 bytes and limit 8, so reading starts at 17 - 8 - 1 = 8, inside
    // "second". The next line starts at 13, which is the cut. In the fourth, reading starts at
    // byte 4, the line feed itself, so all 4 bytes after it stay. In the fifth it starts at C3;
    // the byte after that is a continuation byte and is skipped, which gives 6.
    const Case cases[] = {
        {"within the limit: whole", "a\nb\n", 4, "a\nb\n", 0},
        {"empty", "", 4, "", 0},
        {"the partial first line is left out", "first\nsecond\nend\n", 8, "end\n", 13},
        {"a cut just after a line end keeps that line", "abcd\nxyz\n", 4, "xyz\n", 5},
        // "é" is C3 A9: a cut between its bytes starts at the next character.
        {"one long line starts at a whole character", "aaaa\xc3\xa9zz", 3, "zz", 6},
        {"zero bytes are dropped", std::string("a\0b", 3), 8, "ab", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TextFile file = ReadTextFile(Write("log", c.bytes), c.limit);
        EXPECT_EQ(file.status, TextFile::Status::kRead);
        EXPECT_EQ(file.text, c.text);
        EXPECT_EQ(file.cut, c.cut);
    }
}

TEST_F(TextFileTest, OnlyARegularFileOfUtf8IsRead) {
    const std::string fifo = root_ + "/fifo";
    // Stops the test at once on failure: without the FIFO its case would meet an absent path
    // instead.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(root_ + "/folder");
    const std::string target = Write("target", "linked\n");
    fs::create_symlink(target, root_ + "/link");
    struct Case {
        const char* name;
        std::string path;
        TextFile::Status status;
    };
    // A path below a regular file fails with ENOTDIR rather than ENOENT, and both count as absent.
    // An empty path is never opened and keeps the default status. The link is followed on opening,
    // so its target's type decides.
    const Case cases[] = {
        {"a FIFO without a writer is not waited for", fifo, TextFile::Status::kNotRegular},
        {"a folder", root_ + "/folder", TextFile::Status::kNotRegular},
        {"a character device", "/dev/zero", TextFile::Status::kNotRegular},
        {"missing", root_ + "/missing", TextFile::Status::kAbsent},
        {"below a file", target + "/below", TextFile::Status::kAbsent},
        {"no path", "", TextFile::Status::kMissing},
        {"not UTF-8", Write("binary", "\xff\xfe bad"), TextFile::Status::kNotUtf8},
        {"a link to a regular file is that file", root_ + "/link", TextFile::Status::kRead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TextFile file = ReadTextFile(c.path);
        EXPECT_EQ(file.status, c.status);
        // The non-UTF-8 file matters here: its bytes were read, yet they must not be handed out.
        if (c.status != TextFile::Status::kRead) {
            EXPECT_TRUE(file.text.empty());
        }
    }
}

}  // namespace
