// Finder information and resource forks in the file's own attributes.
#include "Platform/CoreServices/FileAttributes.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace CS = Vexmoor::Platform::CoreServices;

namespace {

// Gives each test a fresh temporary folder and skips it when that folder's volume refuses user
// attributes, since the results would then describe the volume and not the code. TearDown also
// runs after a skip, so the folder is still removed.
class FileAttributesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X's in place, so the pattern has to be a modifiable string
        // and not a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "file_attributes_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        Touch("probe");
        if (::setxattr(File("probe").c_str(), "user.probe", "x", 1, 0) != 0)
            GTEST_SKIP() << "the temporary folder keeps no user attributes";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string File(const std::string& name) const { return dir_ + "/" + name; }
    void Touch(const std::string& name) { std::ofstream(File(name)) << "data"; }

    std::string dir_;
};

TEST_F(FileAttributesTest, FinderInformationRoundTripsAndStartsEmpty) {
    Touch("a");
    uint8_t info[CS::kFinderInfoSize];
    // Filled with a non-zero byte first, so the zeros checked below can only come from the read
    // and not from the buffer's earlier content.
    std::memset(info, 0xEE, sizeof info);
    ASSERT_EQ(CS::ReadFinderInfo(File("a").c_str(), info), 0);
    EXPECT_EQ(info[0] | info[8] | info[31], 0) << "a file without information reads as zeros";
    // The two bytes at offset 8 are the flags 0x0400 in big-endian order; the 22 bytes not listed
    // are zero.
    const uint8_t written[CS::kFinderInfoSize] = {'A', 'P', 'P', 'L', 'a', 'b', 'c', 'd', 0x04, 0x00};
    ASSERT_EQ(CS::WriteFinderInfo(File("a").c_str(), written), 0);
    ASSERT_EQ(CS::ReadFinderInfo(File("a").c_str(), info), 0);
    EXPECT_EQ(std::memcmp(info, written, sizeof info), 0);
    EXPECT_EQ(CS::ReadFinderInfo(File("missing").c_str(), info), ENOENT);
    EXPECT_EQ(CS::WriteFinderInfo(File("missing").c_str(), written), ENOENT);
}

TEST_F(FileAttributesTest, ForksFollowRenamesAndVanishWithTheirFile) {
    Touch("f");
    const std::string fork = "resource bytes";
    ASSERT_EQ(CS::WriteResourceFork(File("f").c_str(), fork.data(), fork.size()), 0);
    // A rename inside one folder keeps the inode, and with it the extended attributes.
    ASSERT_EQ(std::rename(File("f").c_str(), File("g").c_str()), 0);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(CS::ReadResourceFork(File("g").c_str(), &bytes), 0);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), fork);

    ASSERT_EQ(::unlink(File("g").c_str()), 0);
    // Same name but a new inode, so nothing stored with the unlinked file may show up here.
    Touch("g");
    // `bytes` still holds the 14 bytes of the earlier read, so this also shows that a read without
    // a fork clears the vector.
    ASSERT_EQ(CS::ReadResourceFork(File("g").c_str(), &bytes), 0);
    EXPECT_TRUE(bytes.empty()) << "a new file of the old name has no fork";

    // An empty fork removes the attribute.
    ASSERT_EQ(CS::WriteResourceFork(File("g").c_str(), "x", 1), 0);
    ASSERT_EQ(CS::WriteResourceFork(File("g").c_str(), nullptr, 0), 0);
    // With a null buffer and size 0, getxattr answers the value's length, or -1 when the attribute
    // is absent. An attribute kept with an empty value would answer 0 and fail here.
    EXPECT_LT(::getxattr(File("g").c_str(), "user.vexmoor.ResourceFork", nullptr, 0), 0);
    EXPECT_EQ(CS::ReadResourceFork(File("gone").c_str(), &bytes), ENOENT);
}

TEST_F(FileAttributesTest, WhatCannotBeKeptIsRefused) {
    Touch("big");
    const std::vector<uint8_t> tooLarge(CS::kMaxResourceForkSize + 1, 7);
    EXPECT_EQ(CS::WriteResourceFork(File("big").c_str(), tooLarge.data(), tooLarge.size()), EFBIG);
    // What one volume takes is its own affair; what it refuses is never reported as kept.
    const std::vector<uint8_t> large(20000, 9);
    // The error is kept and not asserted, because 20000 bytes fit on some volumes and not on
    // others.
    const int error = CS::WriteResourceFork(File("big").c_str(), large.data(), large.size());
    std::vector<uint8_t> back;
    ASSERT_EQ(CS::ReadResourceFork(File("big").c_str(), &back), 0);
    // After a refusal the fork must read as empty: the file had none before, and the EFBIG attempt
    // above must have left nothing either.
    EXPECT_EQ(back, error == 0 ? large : std::vector<uint8_t>());

    // A node that takes no user attributes.
    const uint8_t info[CS::kFinderInfoSize] = {1};
    EXPECT_NE(CS::WriteFinderInfo("/dev/null", info), 0);
    EXPECT_NE(CS::WriteResourceFork("/dev/null", "x", 1), 0);
}

TEST(ResourceForkPath, OnlyTheSuffixNamesAFork) {
    struct Case {
        const char* path;
        const char* file;
    };
    // A null `file` marks a path that must not be recognised: one with nothing before the suffix,
    // one that goes on after it, and one without it.
    const Case cases[] = {
        {"/a/Icon/..namedfork/rsrc", "/a/Icon"},
        {"Icon/..namedfork/rsrc", "Icon"},
        {"/..namedfork/rsrc", nullptr},
        {"/a/Icon/..namedfork/rsrc/x", nullptr},
        {"/a/Icon", nullptr},
    };
    for (const Case& c : cases) {
        std::string file;
        EXPECT_EQ(CS::IsResourceForkPath(c.path, &file), c.file != nullptr) << c.path;
        if (c.file) {
            EXPECT_EQ(file, c.file);
        }
    }
}

}  // namespace
