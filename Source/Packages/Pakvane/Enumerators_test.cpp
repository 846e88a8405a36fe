/*
 * These tests write small archives, or a plain folder, into a temporary directory and compare the
 * full sequence of enumeration results with an expected list. A result pairs the code of one step
 * with the name it reported, and the closing code is part of the list, so a listing that stops
 * early or ends the wrong way fails too. The fixture builds and reopens archives, drains
 * enumerators and records the archive handles it must close. Expected names use backslashes even
 * where the files were created with forward slashes.
 */
#include "Packages/Pakvane/Enumerators.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Packages/Pakvane/SFileWrite.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"

namespace Vexmoor::Pakvane {
namespace {

using Result = std::pair<int, std::string>;

class EnumTest : public testing::Test {
protected:
    // mkdtemp replaces the six X characters in place, so it needs the writable string and not a
    // literal.
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pkvenumXXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
    }
    // Archives are closed before their files are removed. Enumerators are not tracked here, so
    // each test closes its own.
    void TearDown() override {
        for (uint64_t h : open_) SFileCloseArchive(h);
        std::filesystem::remove_all(dir_);
    }
    // An archive made by the library with these names (and delete markers).
    uint64_t Make(const std::vector<std::string>& names, const std::vector<std::string>& markers = {}) {
        std::string path = dir_ + "/e" + std::to_string(count_++) + ".pkv";
        uint64_t h = 0;
        EXPECT_TRUE(SFileCreateArchiveOnPath(path.c_str(), 0, 0, &h, nullptr));
        for (const std::string& n : names) {
            SFileHandle f = nullptr;
            EXPECT_TRUE(SFileCreateFile(h, n.c_str(), 1, 0, &f));
            EXPECT_TRUE(SFileWriteFile(f, "x", 1));
            SFileCloseFile(f);
        }
        for (const std::string& n : markers) EXPECT_TRUE(SFileCreateDeleteMarker(h, n.c_str()));
        EXPECT_TRUE(SFileCloseArchive(h));
        uint64_t r = 0;
        EXPECT_TRUE(SFileOpenArchive(path.c_str(), 0, SFILE_OPEN_LOAD_TABLES, &r));
        open_.push_back(r);
        return r;
    }
    // Steps until a code other than file, directory or delete marker arrives, and keeps that code
    // as the last entry. Codes below 2 carry no name, so the buffer is not read for them. The
    // guard turns an enumerator that never ends into a failed comparison instead of a hang. The
    // size must not exceed the 256 bytes of the local buffer.
    std::vector<Result> All(Enumerator* e, uint32_t size = 256) {
        std::vector<Result> out;
        char buffer[256];
        for (int guard = 0; guard < 100; ++guard) {
            int r = SFileArchiveEnumeratorNext(e, buffer, size);
            out.push_back({r, r >= 2 ? std::string(buffer) : std::string()});
            if (r != SFILE_ENUM_FILE && r != SFILE_ENUM_DIRECTORY && r != SFILE_ENUM_DELETE_MARKER) break;
        }
        return out;
    }
    // A failed open returns an empty list, which matches no expected list because those hold at
    // least a closing code.
    std::vector<Result> Enumerate(uint64_t h, const char* sub, uint32_t flags) {
        Enumerator* e = nullptr;
        EXPECT_TRUE(SFileOpenArchiveEnumerator(h, sub, flags, &e));
        if (!e) return {};
        auto out = All(e);
        EXPECT_TRUE(SFileCloseArchiveEnumerator(e));
        return out;
    }
    std::string dir_;
    std::vector<uint64_t> open_;
    int count_ = 0;
};

constexpr uint32_t kAll = SFILE_ENUM_RECURSIVE | SFILE_ENUM_FILES | SFILE_ENUM_DIRECTORIES;

TEST_F(EnumTest, DirectoriesComeBeforeTheirFiles) {
    uint64_t h = Make({"a/b/c.txt", "d.txt"});
    struct Case {
        uint32_t flags;
        std::vector<Result> expected;
    } cases[] = {
        {kAll, {{3, "a"}, {3, "a\\b"}, {2, "a\\b\\c.txt"}, {2, "d.txt"}, {0, ""}}},
        {SFILE_ENUM_FILES | SFILE_ENUM_DIRECTORIES, {{3, "a"}, {2, "d.txt"}, {0, ""}}},
        {SFILE_ENUM_RECURSIVE | SFILE_ENUM_FILES, {{2, "a\\b\\c.txt"}, {2, "d.txt"}, {0, ""}}},
        {SFILE_ENUM_RECURSIVE | SFILE_ENUM_DIRECTORIES, {{3, "a"}, {3, "a\\b"}, {0, ""}}},
        {kAll | SFILE_ENUM_BLOCK_ORDER, {{3, "a"}, {3, "a\\b"}, {2, "a\\b\\c.txt"}, {2, "d.txt"}, {0, ""}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Enumerate(h, nullptr, c.flags), c.expected) << c.flags;
    // Names are relative to the sub-path: "a\b\c.txt" becomes "b\c.txt", and "a" itself is not
    // reported.
    EXPECT_EQ(Enumerate(h, "a/", kAll), (std::vector<Result>{{3, "b"}, {2, "b\\c.txt"}, {0, ""}}));
}

TEST_F(EnumTest, SubPathsIgnoreCaseAndReportedDirectoriesDoNot) {
    uint64_t h = Make({"a\\x.txt", "ab\\y.txt", "A\\z.txt"});
    // The sub-path matches both "a\" and "A\", but not "ab\": the whole directory name must agree,
    // not just its start.
    EXPECT_EQ(Enumerate(h, "A/", SFILE_ENUM_FILES),
              (std::vector<Result>{{2, "x.txt"}, {2, "z.txt"}, {0, ""}}));
    // "a" and "A" are two directories.
    EXPECT_EQ(Enumerate(h, nullptr, SFILE_ENUM_DIRECTORIES),
              (std::vector<Result>{{3, "a"}, {3, "A"}, {3, "ab"}, {0, ""}}));
}

TEST_F(EnumTest, FlagsAndBuffers) {
    uint64_t h = Make({"ninechars", "b.txt"}, {"gone.txt"});
    Enumerator* e = nullptr;
    // Delete markers alone are not a valid selection.
    EXPECT_FALSE(SFileOpenArchiveEnumerator(h, nullptr, SFILE_ENUM_DELETE_MARKERS, &e));
    EXPECT_EQ(SFileGetLastError(), SFILE_ERROR_INVALID_PARAMETER);
    // The files were created in the opposite order, so this listing does not follow creation. The
    // marker stays out until its flag is given.
    EXPECT_EQ(Enumerate(h, nullptr, SFILE_ENUM_FILES),
              (std::vector<Result>{{2, "b.txt"}, {2, "ninechars"}, {0, ""}}));
    EXPECT_EQ(Enumerate(h, nullptr, SFILE_ENUM_FILES | SFILE_ENUM_DELETE_MARKERS),
              (std::vector<Result>{{2, "b.txt"}, {4, "gone.txt"}, {2, "ninechars"}, {0, ""}}));

    // A five-byte buffer for a nine-character name: the first four, then the end.
    char small[5];
    ASSERT_TRUE(SFileOpenArchiveEnumerator(h, nullptr, SFILE_ENUM_FILES, &e));
    char buffer[64];
    // This step takes "b.txt", so that the short buffer meets "ninechars".
    EXPECT_EQ(SFileArchiveEnumeratorNext(e, buffer, 64), SFILE_ENUM_FILE);
    EXPECT_EQ(SFileArchiveEnumeratorNext(e, small, sizeof small), SFILE_ENUM_BUFFER_TOO_SMALL);
    EXPECT_STREQ(small, "nine");
    EXPECT_EQ(SFileArchiveEnumeratorNext(e, buffer, 64), SFILE_ENUM_END);
    SFileCloseArchiveEnumerator(e);

    ASSERT_TRUE(SFileOpenArchiveEnumerator(h, nullptr, SFILE_ENUM_FILES, &e));
    // A null buffer counts as too small whatever size is passed. It fails on the first of two
    // files, and the next step still reports the end: this result finishes the enumeration and
    // does not merely skip a name.
    EXPECT_EQ(SFileArchiveEnumeratorNext(e, nullptr, 64), SFILE_ENUM_BUFFER_TOO_SMALL);
    EXPECT_EQ(SFileArchiveEnumeratorNext(e, buffer, 64), SFILE_ENUM_END);
    SFileCloseArchiveEnumerator(e);
}

TEST_F(EnumTest, ResetStartsAgainWithTheNewSubPath) {
    uint64_t h = Make({"a/b/c.txt", "d/e.txt"});
    Enumerator* e = nullptr;
    ASSERT_TRUE(SFileOpenArchiveEnumerator(h, nullptr, kAll, &e));
    // Six results: a, a\b, a\b\c.txt, d, d\e.txt and the end.
    EXPECT_EQ(All(e).size(), 6u);
    // Reset revives an enumerator that has reached its end and keeps the flags given at opening. A
    // null sub-path goes back to the root.
    ASSERT_TRUE(SFileResetArchiveEnumerator(e, "a"));
    EXPECT_EQ(All(e), (std::vector<Result>{{3, "b"}, {2, "b\\c.txt"}, {0, ""}}));
    ASSERT_TRUE(SFileResetArchiveEnumerator(e, nullptr));
    EXPECT_EQ(All(e).size(), 6u);
    SFileCloseArchiveEnumerator(e);
}

TEST_F(EnumTest, StoredFilesWithoutNamesEndTheBlockOrderIncomplete) {
    // A fixture archive whose list file names only one of its two files.
    PkvFixture::Archive a;
    a.AddStored("named.txt", {'n'});
    a.AddStored("secret.txt", {'s'});
    std::string list = "named.txt\r\n";
    a.AddStored("(listfile)", PkvFixture::Bytes(list.begin(), list.end()));
    std::string path = dir_ + "/partial.pkv";
    PkvFixture::Bytes bytes = a.Build();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    uint64_t h = 0;
    ASSERT_TRUE(SFileOpenArchive(path.c_str(), 0, SFILE_OPEN_LOAD_TABLES, &h));
    open_.push_back(h);
    Enumerator* e = nullptr;
    // Without block order the missing name makes the open itself fail. In block order the open
    // succeeds, the known name is listed, and the closing code is 1 instead of 0.
    EXPECT_FALSE(SFileOpenArchiveEnumerator(h, nullptr, SFILE_ENUM_FILES, &e));
    EXPECT_EQ(Enumerate(h, nullptr, SFILE_ENUM_FILES | SFILE_ENUM_BLOCK_ORDER),
              (std::vector<Result>{{2, "named.txt"}, {1, ""}}));
}

TEST_F(EnumTest, FoldersOnDisk) {
    std::string root = dir_ + "/folder";
    std::filesystem::create_directories(root + "/sub/deeper");
    std::filesystem::create_directories(root + "/other");
    std::ofstream(root + "/f.txt") << "f";
    std::ofstream(root + "/sub/g.txt") << "g";
    uint64_t h = 0;
    ASSERT_TRUE(SFileOpenArchive(root.c_str(), 0, 0, &h));
    // Recorded before the next assertion, which would leave the test on failure, so TearDown still
    // closes the handle.
    open_.push_back(h);
    Enumerator* e = nullptr;
    ASSERT_TRUE(SFileOpenArchiveEnumerator(h, nullptr, kAll, &e));
    auto got = All(e);
    // An enumerator over a disk folder refuses a reset, even to the root.
    EXPECT_FALSE(SFileResetArchiveEnumerator(e, nullptr));
    SFileCloseArchiveEnumerator(e);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), (Result{2, "f.txt"}));  // files of a folder come first
    EXPECT_EQ(got.back(), (Result{0, ""}));
    // The order among directories is not fixed by this test, so only the first and last results
    // are checked by place and the rest by membership.
    std::set<Result> all(got.begin(), got.end());
    for (Result r : std::vector<Result>{{3, "sub"}, {3, "other"}, {3, "sub\\deeper"}, {2, "sub\\g.txt"}})
        EXPECT_TRUE(all.count(r)) << r.second;
    EXPECT_EQ(got.size(), 6u);
    EXPECT_EQ(Enumerate(h, nullptr, SFILE_ENUM_FILES), (std::vector<Result>{{2, "f.txt"}, {0, ""}}));
    // A sub-path that does not exist fails at opening instead of giving an empty listing.
    EXPECT_FALSE(SFileOpenArchiveEnumerator(h, "missing", SFILE_ENUM_FILES, &e));
}

}  // namespace
}  // namespace Vexmoor::Pakvane
