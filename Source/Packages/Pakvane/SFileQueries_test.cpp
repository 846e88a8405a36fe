#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"

namespace Vexmoor::Pakvane {
namespace {

using PkvFixture::Bytes;

class QueryTest : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pkvqueryXXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
        std::filesystem::create_directories(dir_ + "/base");
        SFileSetBasePath((dir_ + "/base").c_str());
    }
    void TearDown() override {
        for (uint64_t h : opened_) SFileCloseArchive(h);
        SFileSetLookupFlags(0);
        SFileSetBasePath("");
        std::filesystem::remove_all(dir_);
    }
    uint64_t Open(const Bytes& bytes, uint32_t priority, const std::string& name) {
        std::string p = dir_ + "/" + name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        uint64_t h = 0;
        EXPECT_TRUE(SFileOpenArchive(p.c_str(), priority, 0, &h));
        opened_.push_back(h);
        return h;
    }
    std::string dir_;
    std::vector<uint64_t> opened_;
};

TEST_F(QueryTest, FileGettersAndTheirEmptyAnswers) {
    EXPECT_STREQ(SFileGetFileName(nullptr), "");
    EXPECT_EQ(SFileGetFileFlags(nullptr), 0u);
    EXPECT_EQ(SFileGetFileCompressedSize(nullptr), -1);
    uint8_t md5[16] = {9};
    EXPECT_FALSE(SFileGetFileMD5(nullptr, md5));
    EXPECT_EQ(md5[0], 0);
    PkvFixture::Archive a;
    a.AddStored("dir\\x.txt", Bytes(12, 'x'));
    uint64_t h = Open(a.Build(), 3, "a.pkv");
    SFileHandle f = nullptr;
    ASSERT_TRUE(SFileOpenFile(h, "dir/x.txt", 0, &f));
    EXPECT_STREQ(SFileGetFileName(f), "dir/x.txt");
    EXPECT_EQ(SFileGetFileFlags(f), PkvFixture::kExists);
    EXPECT_EQ(SFileGetFileCompressedSize(f), 12);
    EXPECT_EQ(GetOwnerArchive(f), h);
    EXPECT_EQ(SFileGetFileSourceArchive(f), h);
    EXPECT_FALSE(SFileGetFileMD5(f, md5));  // no attributes: no digest
    EXPECT_EQ(int64_t(SFileGetFileArchiveOffset(f)),
              GetFileDataPosition(TableOwner(f->object->owner), "DIR\\X.TXT"));
    EXPECT_EQ(GetFileDataPosition(f->object->owner, "nope"), INT64_MAX);
    SFileHandle again = nullptr;
    ASSERT_TRUE(SFileReopenFile(f, &again));
    EXPECT_NE(again->object, f->object);
    SFileSetFilePointer(f, 5, 0);
    EXPECT_EQ(SFileGetFilePosition(again), 0);
    SFileCloseFile(again);
    EXPECT_TRUE(SFileDiscardAndCloseFile(f));
    uint32_t priority = 0;
    EXPECT_TRUE(SFileGetArchivePriority(h, &priority));
    EXPECT_EQ(priority, 3u);
    char name[8];
    EXPECT_TRUE(SFileGetArchiveName(h, name, sizeof name));
    EXPECT_EQ(std::string(name), (dir_ + "/a.pkv").substr(0, 7));
    EXPECT_EQ(SFileGetArchiveSize(h), PkvFixture::Get32(a.Build(), 8));
}

TEST_F(QueryTest, LookupsOverTheOpenArchives) {
    PkvFixture::Archive low, high;
    low.AddStored("both", Bytes(1, 'l'));
    low.AddStored("gone", Bytes(1, 'l'));
    low.AddStored("lowonly", Bytes(1, 'l'));
    high.AddStored("both", Bytes(2, 'h'));
    high.AddStored("gone", Bytes(), PkvFixture::kExists | 0x02000000);
    uint64_t l = Open(low.Build(), 1, "low.pkv");
    uint64_t h = Open(high.Build(), 2, "high.pkv");
    uint64_t where = 0;
    EXPECT_EQ(SFileHasFile(0, "both", 0, &where), kFoundInArchive);
    EXPECT_EQ(where, h);
    EXPECT_EQ(SFileHasFile(0, "gone", 0, &where), kFoundNone);  // a delete marker hides it
    EXPECT_EQ(GetFileBlockEntry(0, "gone", nullptr, 0, nullptr, nullptr, nullptr, nullptr, -1),
              kFoundDeleted);
    BlockEntry e;
    ArchiveRecord* a = nullptr;
    ASSERT_TRUE(LocateBlockEntry(0, "lowonly", nullptr, 0, &where, &a, &e));
    EXPECT_EQ(where, l);
    EXPECT_EQ(e.fileSize, 1u);
    SFileReleaseArchive(a);
    EXPECT_TRUE(SFileFileOutranks("both", "lowonly"));
    EXPECT_FALSE(SFileFileOutranks("lowonly", "both"));
    EXPECT_TRUE(SFileFileOutranks("both", "missing"));
    EXPECT_FALSE(SFileFileOutranks("missing", "both"));
    // A hidden archive is passed over until it is revealed.
    EXPECT_TRUE(SFileHideArchive(h, false));
    EXPECT_EQ(SFileHasFile(0, "both", 0, &where), kFoundInArchive);
    EXPECT_EQ(where, l);
    EXPECT_TRUE(SFileHideArchive(h, true));
    EXPECT_EQ(SFileHasFile(0, "both", 0, &where), kFoundInArchive);
    EXPECT_EQ(where, h);
}

TEST_F(QueryTest, AnyFileOpensFollowTheLookupFlags) {
    PkvFixture::Archive a;
    a.AddStored("x.txt", Bytes(5, 'a'));
    Open(a.Build(), 0, "a.pkv");
    std::ofstream(dir_ + "/base/x.txt") << "disk";
    SFileHandle f = nullptr;
    ASSERT_TRUE(SFileOpenAnyFile("x.txt", &f));
    EXPECT_EQ(SFileGetFileSize(f), 5);
    SFileCloseFile(f);
    SFileSetLookupFlags(0x1 | 0x100);
    EXPECT_EQ(GetLookupFlags(), 1u);
    ASSERT_TRUE(SFileOpenAnyFile("x.txt", &f));
    EXPECT_EQ(SFileGetFileSize(f), 4);
    SFileCloseFile(f);
}

TEST_F(QueryTest, FindingOpenArchivesByName) {
    PkvFixture::Archive a;
    a.AddStored("sub\\x", Bytes(1, 'x'));
    uint64_t h = Open(a.Build(), 0, "Named.pkv");
    uint64_t view = 0;
    ASSERT_TRUE(SFileOpenArchiveView(h, "sub", 0, &view));
    opened_.push_back(view);
    const std::string upper = dir_ + "/NAMED.PKV";
    EXPECT_EQ(SFileFindOpenArchiveByName(upper.c_str()), h);
    EXPECT_EQ(SFileFindOpenArchive(upper.c_str(), "SUB\\"), view);
    EXPECT_EQ(SFileFindOpenArchiveByName("other.pkv"), 0u);
    uint8_t isView = 0;
    EXPECT_TRUE(SFileIsArchiveView(view, &isView));
    EXPECT_EQ(isView, 1);
}

TEST(ArchiveLogFile, LengthLimit) {
    std::string p259(259, 'a'), p260(260, 'a');
    EXPECT_TRUE(SFileSetArchiveLogFile(p259.c_str()));
    EXPECT_FALSE(SFileSetArchiveLogFile(p260.c_str()));
    EXPECT_EQ(SFileGetLastError(), SFILE_ERROR_BAD_PATHNAME);
    EXPECT_TRUE(SFileSetArchiveLogFile("logs\\archives.txt"));
    EXPECT_EQ(GetArchiveLogFile(), "logs/archives.txt");
    EXPECT_TRUE(SFileSetArchiveLogFile(nullptr));
    EXPECT_EQ(GetArchiveLogFile(), "");
}

}  // namespace
}  // namespace Vexmoor::Pakvane
