#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/ChunkChecksums.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"

namespace Vexmoor::Pakvane {
namespace {

using PkvFixture::Bytes;

class SignatureMarkTest : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pkvmarkXXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
    }
    void TearDown() override {
        for (uint64_t h : opened_) SFileCloseArchive(h);
        std::filesystem::remove_all(dir_);
    }
    // An archive holding `names` (block i is names[i]), its tables loaded.
    uint64_t Open(std::initializer_list<const char*> names, uint32_t flags) {
        PkvFixture::Archive a;
        for (const char* n : names) a.AddStored(n, Bytes(8, 1));
        const Bytes bytes = a.Build();
        const std::string p = dir_ + "/a" + std::to_string(opened_.size()) + ".pkv";
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        uint64_t h = 0;
        EXPECT_TRUE(SFileOpenArchive(p.c_str(), uint32_t(opened_.size()), flags, &h));
        opened_.push_back(h);
        InitializeTables(GetArchivePtr(h, false));
        return h;
    }
    std::string dir_;
    std::vector<uint64_t> opened_;
};

TEST_F(SignatureMarkTest, MarksOfClassicAndCompactTables) {
    const struct {
        const char* what;
        uint32_t flags;
        bool kept;
    } cases[] = {
        {"classic tables", 0, true},
        {"compact tables keeping marks", SFILE_OPEN_COMPACT_TABLES | SFILE_OPEN_KEEP_SIGNATURE_MARKS, true},
        {"compact tables without marks", SFILE_OPEN_COMPACT_TABLES, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t h = Open({"x", "y"}, c.flags);
        ArchiveRecord* a = GetArchivePtr(h, false);
        EXPECT_FALSE(GetBlockSignatureMark(a, 1));
        StoreBlockAttributeBits(a, 1, 1);
        EXPECT_EQ(GetBlockSignatureMark(a, 1), c.kept);
        EXPECT_FALSE(GetBlockSignatureMark(a, 0));
        EXPECT_FALSE(GetBlockSignatureMark(a, 2));
        EXPECT_FALSE(GetBlockSignatureMark(a, -1));
        EXPECT_EQ(SFileHasSignatureMark("y"), c.kept);
        EXPECT_FALSE(SFileHasSignatureMark("x"));
        StoreBlockAttributeBits(a, 1, 0);
        EXPECT_FALSE(GetBlockSignatureMark(a, 1));
        SFileCloseArchive(h);
        opened_.pop_back();
    }
    EXPECT_FALSE(SFileHasSignatureMark("missing"));
    EXPECT_FALSE(GetBlockSignatureMark(nullptr, 0));
}

TEST_F(SignatureMarkTest, ClearingReachesEveryOpenArchive) {
    const uint64_t first = Open({"a", "b"}, 0);
    const uint64_t second = Open({"c"}, SFILE_OPEN_COMPACT_TABLES | SFILE_OPEN_KEEP_SIGNATURE_MARKS);
    uint64_t view = 0;
    ASSERT_TRUE(SFileOpenArchiveView(first, "sub", 0, &view));
    opened_.push_back(view);
    StoreBlockAttributeBits(GetArchivePtr(first, false), 0, 1);
    StoreBlockAttributeBits(GetArchivePtr(first, false), 1, 1);
    StoreBlockAttributeBits(GetArchivePtr(second, false), 0, 1);
    ASSERT_TRUE(SFileHasSignatureMark("b"));
    ASSERT_TRUE(SFileHasSignatureMark("c"));
    SFileClearSignatureMarks();
    for (const char* name : {"a", "b", "c"}) EXPECT_FALSE(SFileHasSignatureMark(name)) << name;
}

}  // namespace
}  // namespace Vexmoor::Pakvane
