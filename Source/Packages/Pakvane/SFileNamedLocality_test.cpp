#include "Packages/Pakvane/SFileNamedLocality.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"
#include "System/Streaming/Streaming.h"
#include "System/Thread/Thread.h"

namespace Vexmoor::Pakvane {
namespace {

using PkvFixture::Bytes;

class NamedLocalityTest : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pkvnamedXXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
    }
    void TearDown() override {
        for (uint64_t h : opened_) SFileCloseArchive(h);
        std::filesystem::remove_all(dir_);
    }
    uint64_t Open(const std::string& name, uint32_t priority, const std::string& file) {
        PkvFixture::Archive a;
        a.AddStored(file, Bytes(100, 'x'));
        const Bytes bytes = a.Build();
        const std::string p = dir_ + "/" + name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        uint64_t h = 0;
        EXPECT_TRUE(SFileOpenArchive(p.c_str(), priority, 0, &h));
        opened_.push_back(h);
        return h;
    }
    std::string dir_;
    std::vector<uint64_t> opened_;
};

TEST_F(NamedLocalityTest, OpenArchivesAreListedInSlotOrder) {
    const uint64_t a = Open("a.pkv", 10, "one");
    const uint64_t b = Open("b.pkv", 20, "two");
    uint64_t handles[256];
    const uint32_t n = SFileEnumerateOpenArchives(handles, 256);
    ASSERT_GE(n, 2u);
    EXPECT_NE(std::find(handles, handles + n, a), handles + n);
    EXPECT_NE(std::find(handles, handles + n, b), handles + n);
    EXPECT_TRUE(
        std::is_sorted(handles, handles + n, [](uint64_t x, uint64_t y) { return (x & 0xFF) < (y & 0xFF); }));
    // A short array gets the first ones; the count is still all of them.
    uint64_t one[1] = {};
    EXPECT_EQ(SFileEnumerateOpenArchives(one, 1), n);
    EXPECT_EQ(one[0], handles[0]);
}

TEST_F(NamedLocalityTest, NamedFilesAreLocalUnlessStreamingStorageSaysOtherwise) {
    Open("a.pkv", 10, "one");
    // Streaming storage not running: every name counts as local.
    EXPECT_EQ(SFileIsNamedFileLocal("one"), 1);
    EXPECT_EQ(SFileIsNamedFileLocal("missing"), 1);
    Thread::Event storageEvent;
    Streaming::InitializeRegistry(&storageEvent);
    EXPECT_EQ(SFileIsNamedFileLocal("missing"), -1);
    // A file whose archive streaming storage does not serve is all on disk.
    EXPECT_EQ(SFileIsNamedFileLocal("one"), 1);
    Streaming::ReportStorageThreadEnded();  // no storage thread runs here
    Streaming::Shutdown();
}

}  // namespace
}  // namespace Vexmoor::Pakvane
