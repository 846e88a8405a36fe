/*
 * Runs the name list builder against real archives: each case is written to a temporary directory,
 * opened through the library, and its name list acquired, copied out and released. The copied
 * entries, the completeness result and the exact text on standard error are then compared with the
 * case's expectations. Block numbers follow the order in which files are added, so the expected
 * lists depend on that order.
 */
#include "Packages/Pakvane/ArchiveNameList.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Packages/Pakvane/ArchiveRecord.h"
#include "Packages/Pakvane/ArchiveWrite.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"

namespace Vexmoor::Pakvane {
namespace {

using PkvFixture::Bytes;

// Two entries may share a name if their locales differ; they then take two hash entries that one
// name reaches.
struct StoredFile {
    std::string name;
    uint16_t locale = 0;
};

// The block is kept unsigned, so the list's -1 for a special file compares as 0xFFFFFFFF.
struct Listed {
    std::string name;
    uint32_t block;  // 0xFFFFFFFF: a special file
    bool operator==(const Listed&) const = default;
};

// Found by GoogleTest through the argument's namespace. The cast to int32_t shows a special file
// as -1 instead of 4294967295.
void PrintTo(const Listed& l, std::ostream* os) {
    *os << "{" << l.name << ", " << int64_t(int32_t(l.block)) << "}";
}

struct NameListCase {
    const char* what;
    std::vector<StoredFile> files;  // block i is files[i]; a "(listfile)" follows them
    std::string listfile;
    std::vector<uint32_t> deletedBlocks;  // their hash entries are marked deleted
    std::vector<Listed> names;
    bool complete;
    std::string messages;  // standard error, "%s" = the archive's path
};

// Puts the description into the test output, since the generated test names hold just the case's
// index.
void PrintTo(const NameListCase& c, std::ostream* os) {
    *os << c.what;
}

class ArchiveNameListTest : public testing::TestWithParam<NameListCase> {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X's in place, so it needs a writable buffer.
        std::string tmpl = (std::filesystem::temp_directory_path() / "pkvnamesXXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
    }
    void TearDown() override {
        // The handle stays 0 when the test stops before the archive is open; otherwise the archive
        // is closed before its directory goes.
        if (handle_) SFileCloseArchive(handle_);
        std::filesystem::remove_all(dir_);
    }
    std::string dir_;
    uint64_t handle_ = 0;
};

TEST_P(ArchiveNameListTest, NamesSortedWithTheirBlocksAndTheCompletenessFlag) {
    const NameListCase& c = GetParam();
    PkvFixture::Options o;
    o.hashCount = 32;
    const std::vector<uint32_t> deleted = c.deletedBlocks;
    // Only the hash slot changes; the block row stays. With deletedBlocks {1}, the slot leading to
    // files[1] gets the deleted mark, so its name matches nothing and it doesn't count as unnamed.
    o.tweakTables = [deleted](std::vector<PkvFixture::HashSlot>& slots, std::vector<PkvFixture::BlockRow>&) {
        for (auto& s : slots)
            for (uint32_t b : deleted)
                if (s.blockIndex == b) s.blockIndex = 0xFFFFFFFE;
    };
    PkvFixture::Archive a(o);
    for (size_t i = 0; i < c.files.size(); ++i)
        a.AddStored(c.files[i].name, PkvFixture::Noise(100 + i, uint32_t(i)), PkvFixture::kExists,
                    c.files[i].locale);
    // Added last, so that files[i] keeps block i.
    a.AddStored("(listfile)", Bytes(c.listfile.begin(), c.listfile.end()));
    const Bytes bytes = a.Build();
    const std::string path = dir_ + "/names.pkv";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened below.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    ASSERT_TRUE(SFileOpenArchive(path.c_str(), 0, 0, &handle_));

    ArchiveRef archive(handle_);
    // Capture starts after the open, so the comparison covers only what acquiring the list prints.
    testing::internal::CaptureStderr();
    const bool complete = AcquireNameList(archive.get());
    const std::string messages = testing::internal::GetCapturedStderr();
    // Names are copied into strings while the list is still held, so the comparison doesn't depend
    // on it after the release.
    std::vector<Listed> names;
    for (const NameListEntry& e : archive->nameList.entries)
        names.push_back({e.name, uint32_t(e.blockIndex)});
    ReleaseNameList(archive.get());

    EXPECT_EQ(names, c.names);
    EXPECT_EQ(complete, c.complete);
    std::string expected = c.messages;
    // The path is known only at run time; an expected text without "%s" is compared as it stands.
    if (size_t at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, path);
    EXPECT_EQ(messages, expected);
}

constexpr uint32_t kSpecial = 0xFFFFFFFF;

// "(" sorts before letters, so special files lead. "a.txt" and "A.TXT" tie on name and block, and
// the stable sort keeps their listfile order. In the last case three entries are used,
// "(listfile)" and "x.bin" name two, and the one left over clears the flag.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ArchiveNameListTest,
    testing::Values(NameListCase{"every entry named; names sorted without regard to case",
                                 {{"b.txt"}, {"A.txt"}, {"c\\d.txt"}},
                                 "c\\d.txt\r\nb.txt\r\nA.txt\r\n",
                                 {},
                                 {{"(listfile)", kSpecial}, {"A.txt", 1}, {"b.txt", 0}, {"c\\d.txt", 2}},
                                 true,
                                 ""},
                    NameListCase{"a name listed twice gives two entries of the same block",
                                 {{"a.txt"}},
                                 "a.txt\r\nA.TXT\r\n",
                                 {},
                                 {{"(listfile)", kSpecial}, {"a.txt", 0}, {"A.TXT", 0}},
                                 true,
                                 ""},
                    NameListCase{"one name reaches the same file in two locales",
                                 {{"voice.wav", 0}, {"voice.wav", 0x409}},
                                 "voice.wav\r\n",
                                 {},
                                 {{"(listfile)", kSpecial}, {"voice.wav", 0}},
                                 true,
                                 ""},
                    NameListCase{"special files are named by their fixed names, not by the listfile",
                                 {{"(patch_metadata)"}, {"x.bin"}},
                                 "x.bin\r\n",
                                 {},
                                 {{"(listfile)", kSpecial}, {"(patch_metadata)", kSpecial}, {"x.bin", 1}},
                                 true,
                                 ""},
                    NameListCase{"an unknown name is reported and left out",
                                 {{"x.bin"}},
                                 "ghost.bin\r\nx.bin\r\n",
                                 {},
                                 {{"(listfile)", kSpecial}, {"x.bin", 0}},
                                 true,
                                 "Listfile references unknown file \"ghost.bin\"!\n"},
                    NameListCase{"a deleted entry is neither named nor missing",
                                 {{"x.bin"}, {"gone.bin"}},
                                 "x.bin\r\ngone.bin\r\n",
                                 {1},
                                 {{"(listfile)", kSpecial}, {"x.bin", 0}},
                                 true,
                                 "Listfile references unknown file \"gone.bin\"!\n"},
                    NameListCase{"one entry no name reaches makes the list incomplete",
                                 {{"x.bin"}, {"secret.bin"}},
                                 "x.bin\r\n",
                                 {},
                                 {{"(listfile)", kSpecial}, {"x.bin", 0}},
                                 false,
                                 "Archive \"%s\" has an incomplete listfile!\n"}),
    [](const testing::TestParamInfo<NameListCase>& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace Vexmoor::Pakvane
