#include "Agent/Patcher/Catalog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Agent/Engine/Scoped.h"
#include "Agent/Log/LogFolder.h"
#include "Agent/Patcher/PatchArchiveSet.h"
#include "Agent/Patcher/testdata/PatcherFixtures.h"
#include "Packages/Pakvane/SFileExtent.h"
#include "Packages/Pakvane/testdata/PatchFixtures.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"

namespace Agent {
namespace {

namespace P = Vexmoor::Pakvane;
using Testing::ArchiveEntry;
using Testing::Bytes;
using Testing::BytesOf;

constexpr uint32_t kPatchFlag = 0x00100000;

// Loose files go under a folder of the test; patched files into one cache archive.
class TestResolver : public ICacheResolver {
public:
    TestResolver(std::string folder, uint64_t target) : folder_(std::move(folder)), target_(target) {}
    uint64_t GetPatchTarget(uint64_t) override { return target_; }
    uint64_t GetSoundTarget(uint64_t) override { return target_; }
    char* ResolveLoosePath(const char* name, char* buffer, size_t size) override {
        std::snprintf(buffer, size, "%s/%s", folder_.c_str(), name);
        return buffer;
    }

private:
    std::string folder_;
    uint64_t target_;
};

Scoped<PriorityInfo> Info(std::vector<int32_t> words, int32_t levels) {
    auto record = std::make_unique<Shared::BitTorrent::PieceBucketRecord>();
    record->words = std::move(words);
    record->number = levels;
    return Scoped<PriorityInfo>(new PriorityInfo(std::move(record)));
}

std::string ReadLog(const AgentTest::ScopedLogFolder& folder, const char* name) {
    std::ifstream in(folder.Path() + "/Logs/" + name + "-" + GetLogTimestamp() + ".log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CatalogTest : public testing::Test {
protected:
    void TearDown() override {
        catalog_.reset();
        archives_.clear();
    }
    // An archive of the test folder, opened as the patcher opens it (priority order by position).
    ArchiveHelper* Archive(const std::string& name, const std::vector<ArchiveEntry>& entries,
                           int32_t priority) {
        const std::string path = dir_ / name;
        EXPECT_TRUE(Testing::WriteArchive(path, entries)) << path;
        auto* archive = new ArchiveHelper(path, priority, 0, false, false);
        archives_.emplace_back(archive);
        EXPECT_TRUE(archive->Open(false)) << path;
        return archive;
    }
    Catalog& Make(int32_t flags, std::vector<int32_t> thresholds = {}, uint64_t target = 0) {
        catalog_ = std::make_unique<Catalog>(new TestResolver(dir_ / "loose", target), flags, thresholds);
        return *catalog_;
    }
    // Lets every handed-over job finish, as the patcher does before it pumps again.
    void Finish() {
        while (catalog_->Update()) catalog_->WaitForFinished(1000);
    }
    // Places the named file of the archive on pieces first and first + 1 of a torrent.
    void TwoPieces(ArchiveHelper* archive, const char* name, int32_t first) {
        P::SFileHandle f = nullptr;
        ASSERT_TRUE(archive->OpenFile(name, 0, &f));
        P::ArchiveFileExtent e;
        ASSERT_TRUE(P::SFileGetArchiveFileExtent(f, &e));
        P::SFileCloseFile(f);
        archive->SetPieceRange(first, first + 40, int32_t(e.dataOffset + e.extent - 1));
    }

    Testing::TempFolder dir_;
    std::vector<ArchiveHelperRef> archives_;
    std::unique_ptr<Catalog> catalog_;
};

TEST_F(CatalogTest, TopCopyDecidesWhetherLowerCopiesAreSources) {
    const Bytes base = PkvFixture::Noise(600, 3);
    Bytes next = base;
    next[10] ^= 0x40;
    struct Case {
        const char* what;
        bool topIsPatch;
        size_t sources;
        int32_t total;
    };
    for (const Case c : {Case{"patch on top", true, 2, 1}, Case{"whole on top", false, 1, 0}}) {
        SCOPED_TRACE(c.what);
        Catalog& catalog = Make(0);
        const ArchiveEntry top =
            c.topIsPatch ? ArchiveEntry{"data.bin", PkvFixture::DeltaPatch(base, next), kPatchFlag}
                         : ArchiveEntry{"data.bin", next};
        ArchiveHelper* high = Archive(std::string("high-") + (c.topIsPatch ? "p" : "w") + ".PKV", {top}, 2);
        ArchiveHelper* low =
            Archive(std::string("low-") + (c.topIsPatch ? "p" : "w") + ".PKV", {{"data.bin", base}}, 1);
        high->SetPieceRange(0, 0, 1 << 30);
        low->SetPieceRange(1, 1, 1 << 30);
        ASSERT_TRUE(catalog.SearchArchive(high, false));
        ASSERT_TRUE(catalog.SearchArchive(low, false));
        const Catalog::EntryRef* entry = catalog.FindEntry("DATA.BIN");
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE((*entry)->complete);
        EXPECT_EQ((*entry)->sources.size(), c.sources);
        EXPECT_EQ((*entry)->sources[0]->archive.get(), high);
        catalog.Build(*Info({1, 1}, 1));
        EXPECT_EQ(catalog.GetBatchCounts(0).total, c.total);
        catalog_.reset();
        archives_.clear();
    }
}

TEST_F(CatalogTest, NamesOnlyInArchivesOlderThanTheLastPatchArchiveAreLeftOut) {
    Catalog& catalog = Make(0);
    ArchiveHelper* patch = Archive("patch.PKV", {{"a.txt", BytesOf("new a")}}, 3);
    ArchiveHelper* older = Archive("older.PKV", {{"a.txt", BytesOf("old a")}, {"b.txt", BytesOf("b")}}, 1);
    ASSERT_TRUE(catalog.SearchArchive(patch, true));
    ASSERT_TRUE(catalog.SearchArchive(older, false));
    EXPECT_NE(catalog.FindEntry("a.txt"), nullptr);
    EXPECT_EQ(catalog.FindEntry("b.txt"), nullptr);
    EXPECT_EQ(catalog.GetEntryCount(), 1u);
}

TEST_F(CatalogTest, OggAndWavTwinsAreCataloguedOnce) {
    struct Case {
        const char* first;
        const char* second;
    };
    int round = 0;
    for (const Case c : {Case{"Sound/hit.wav", "Sound/hit.ogg"}, Case{"Sound/hit.ogg", "Sound/hit.WAV"}}) {
        SCOPED_TRACE(c.first);
        Catalog& catalog = Make(Catalog::kConvertOgg);
        const std::string tag = std::to_string(round++);
        ArchiveHelper* a = Archive("one-" + tag + ".PKV", {{c.first, BytesOf("1")}}, 2);
        ArchiveHelper* b = Archive("two-" + tag + ".PKV", {{c.second, BytesOf("2")}}, 1);
        ASSERT_TRUE(catalog.SearchArchive(a, false));
        ASSERT_TRUE(catalog.SearchArchive(b, false));
        EXPECT_NE(catalog.FindEntry(c.first), nullptr);
        EXPECT_EQ(catalog.FindEntry(c.second), nullptr);
        catalog_.reset();
        archives_.clear();
    }
}

TEST_F(CatalogTest, EntryWaitsForEveryPieceUnlessTheDownloadCompletes) {
    AgentTest::ScopedLogFolder logs;
    for (const bool complete : {false, true}) {
        SCOPED_TRACE(complete ? "download complete" : "both pieces");
        Catalog& catalog = Make(Catalog::kLooseFiles);
        ArchiveHelper* a = Archive(complete ? "c.PKV" : "p.PKV", {{"x.bin", PkvFixture::Noise(300, 1)}}, 1);
        TwoPieces(a, "x.bin", 5);
        ASSERT_TRUE(catalog.SearchArchive(a, false));
        catalog.Build(*Info(std::vector<int32_t>(50, 0), 1));
        const Catalog::EntryRef* entry = catalog.FindEntry("x.bin");
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ((*entry)->pendingPieces, 2);
        EXPECT_EQ(catalog.GetBatchCounts(0).total, 1);
        catalog.OnPieceCompleted(4);  // nobody waits for it
        catalog.OnPieceCompleted(5);
        EXPECT_FALSE(catalog.HasReadyJobs());
        if (complete)
            catalog.OnDownloadComplete();
        else
            catalog.OnPieceCompleted(6);
        EXPECT_TRUE(catalog.HasReadyJobs());
        EXPECT_EQ(catalog.GetWaitingPieceCount(), 0u);
        catalog_.reset();
        archives_.clear();
    }
    const std::string log = ReadLog(logs, "AgentUpdate");
    EXPECT_NE(log.find("PatchApplication piece completed (5).  Pieces remaining: 1."), std::string::npos)
        << log;
    EXPECT_NE(log.find("PatchApplication piece completed (6).  Pieces remaining: 0."), std::string::npos)
        << log;
    EXPECT_EQ(log.find("piece completed (4)"), std::string::npos) << log;
    EXPECT_NE(log.find("PatchApplication notified of Download Completion. Pieces to clear: 1"),
              std::string::npos)
        << log;
}

TEST_F(CatalogTest, PumpsTenJobsAtATimeInLevelOrder) {
    Catalog& catalog = Make(Catalog::kLooseFiles);
    std::vector<ArchiveEntry> first, second;
    for (int i = 0; i < 25; ++i)
        first.push_back({"a/" + std::to_string(i) + ".txt", BytesOf("a" + std::to_string(i))});
    for (int i = 0; i < 8; ++i)
        second.push_back({"b/" + std::to_string(i) + ".txt", BytesOf("b" + std::to_string(i))});
    ArchiveHelper* a = Archive("a.PKV", first, 2);
    ArchiveHelper* b = Archive("b.PKV", second, 1);
    a->SetPieceRange(0, 0, 1 << 30);
    b->SetPieceRange(1, 1, 1 << 30);
    ASSERT_TRUE(catalog.SearchArchive(a, false));
    ASSERT_TRUE(catalog.SearchArchive(b, false));
    catalog.Build(*Info({0 * 2 + 1, 1 * 2 + 1}, 2));  // both pieces present, levels 0 and 1
    // (level 0 in flight, level 1 in flight) after each pump.
    const std::vector<std::pair<int32_t, int32_t>> expected = {{10, 0}, {10, 0}, {5, 5}, {0, 3}};
    for (const auto& [zero, one] : expected) {
        ASSERT_TRUE(catalog.PumpJobs());
        EXPECT_EQ(catalog.GetBatchCounts(0).inFlight, zero);
        EXPECT_EQ(catalog.GetBatchCounts(1).inFlight, one);
        Finish();
    }
    EXPECT_FALSE(catalog.PumpJobs());
    EXPECT_EQ(catalog.GetBatchCounts(0).done, 25);
    EXPECT_EQ(catalog.GetBatchCounts(1).done, 8);
    EXPECT_FALSE(catalog.HasWork());
    EXPECT_EQ(catalog.GetFailedCount(), 0);
    EXPECT_EQ(Testing::ReadBytes(dir_ / "loose/b/7.txt"), BytesOf("b7"));
}

TEST_F(CatalogTest, LevelWithoutJobsCompletesWithoutRunningAny) {
    AgentTest::ScopedLogFolder logs;
    // Two sources but no cache target: no job can be made.
    const Bytes base = PkvFixture::Noise(400, 5);
    Bytes next = base;
    next[1] ^= 1;
    Catalog& catalog = Make(0, {}, 0);
    ArchiveHelper* high = Archive("high.PKV", {{"f.bin", PkvFixture::DeltaPatch(base, next), kPatchFlag}}, 2);
    ArchiveHelper* low = Archive("low.PKV", {{"f.bin", base}}, 1);
    high->SetPieceRange(0, 0, 1 << 30);
    low->SetPieceRange(1, 1, 1 << 30);
    ASSERT_TRUE(catalog.SearchArchive(high, false));
    ASSERT_TRUE(catalog.SearchArchive(low, false));
    std::vector<int32_t> sectionsDone;
    catalog.SetSectionDoneCallback([&](int32_t section) { sectionsDone.push_back(section); });
    catalog.Build(*Info({1, 2}, 2));  // piece 1 (level 1) still missing
    EXPECT_FALSE(catalog.IsSectionComplete(0));
    catalog.OnPieceCompleted(1);
    EXPECT_EQ(catalog.GetBatchCounts(1).done, 1);
    EXPECT_EQ(catalog.GetBatchCounts(1).total, 1);
    EXPECT_TRUE(catalog.IsSectionComplete(0));
    EXPECT_EQ(sectionsDone, std::vector<int32_t>{0});
    EXPECT_FALSE(catalog.PumpJobs());
    EXPECT_FALSE(catalog.HasWork());
    EXPECT_NE(ReadLog(logs, "AgentErrors").find("Failed to Create Processing Job for file f.bin"),
              std::string::npos);
}

TEST_F(CatalogTest, SectionsFollowTheThresholds) {
    Catalog& catalog = Make(0, {2, 5});
    const std::vector<std::pair<int32_t, int32_t>> levels = {{0, 0}, {2, 0}, {3, 1},
                                                             {5, 1}, {6, 2}, {100, 2}};
    for (const auto& [level, section] : levels) EXPECT_EQ(catalog.FindSection(level), section) << level;
    catalog.SetSections({0});
    EXPECT_EQ(catalog.FindSection(0), 0);
    EXPECT_EQ(catalog.FindSection(1), 1);
}

TEST_F(CatalogTest, SectionTotalsSumTheirLevels) {
    Catalog& catalog = Make(Catalog::kLooseFiles, {0, 1});
    std::vector<ArchiveHelper*> levels;
    for (int level = 0; level < 3; ++level) {
        std::vector<ArchiveEntry> files;
        for (int i = 0; i <= level; ++i)
            files.push_back({std::to_string(level) + "/" + std::to_string(i), BytesOf("x")});
        ArchiveHelper* a = Archive("l" + std::to_string(level) + ".PKV", files, 3 - level);
        a->SetPieceRange(level, level, 1 << 30);
        ASSERT_TRUE(catalog.SearchArchive(a, false));
    }
    catalog.Build(*Info({0, 2, 4}, 3));
    EXPECT_EQ(catalog.GetSectionTotal(0), 1);
    EXPECT_EQ(catalog.GetSectionTotal(1), 2);
    EXPECT_EQ(catalog.GetSectionTotal(2), 3);
    catalog.SetSections({1});
    EXPECT_EQ(catalog.GetSectionTotal(0), 3);
    EXPECT_EQ(catalog.GetSectionTotal(1), 3);
    EXPECT_EQ(catalog.GetSectionTotal(2), 0);
}

TEST_F(CatalogTest, PiecesBeyondThePriorityInfoNeverCrashOrBlock) {
    Catalog& catalog = Make(Catalog::kLooseFiles);
    ArchiveHelper* a = Archive("a.PKV", {{"inside", BytesOf("1")}}, 2);
    ArchiveHelper* b = Archive("b.PKV", {{"beyond", BytesOf("2")}}, 1);
    a->SetPieceRange(0, 0, 1 << 30);
    b->SetPieceRange(1000000, 1000000, 1 << 30);
    ASSERT_TRUE(catalog.SearchArchive(a, false));
    ASSERT_TRUE(catalog.SearchArchive(b, false));
    catalog.Build(*Info({1}, 1));
    EXPECT_EQ((*catalog.FindEntry("beyond"))->level, -1);
    EXPECT_EQ(catalog.GetBatchCounts(0).total, 1);
    EXPECT_EQ(catalog.GetWaitingPieceCount(), 0u);
    catalog.OnPieceCompleted(1000000);
    catalog.OnDownloadComplete();
    EXPECT_EQ(catalog.GetBatchCounts(0).ready, 1);
}

TEST_F(CatalogTest, LevelsAboveTheInfoCountAreStillCounted) {
    Catalog& catalog = Make(Catalog::kLooseFiles);
    ArchiveHelper* a = Archive("a.PKV", {{"top", BytesOf("1")}}, 1);
    a->SetPieceRange(0, 0, 1 << 30);
    ASSERT_TRUE(catalog.SearchArchive(a, false));
    catalog.Build(*Info({2 * 2 + 1}, 2));  // level 2 with a count of 2
    EXPECT_EQ(catalog.GetBatchCounts(2).total, 1);
}

TEST_F(CatalogTest, FailedJobIsTriedOnceMoreThenCountedAsFailed) {
    // The loose folder is a plain file: no output can be made below it.
    Testing::WriteBytes(dir_ / "loose", BytesOf("in the way"));
    Catalog& catalog = Make(Catalog::kLooseFiles);
    ArchiveHelper* a = Archive("a.PKV", {{"sub/x.txt", BytesOf("x")}}, 1);
    a->SetPieceRange(0, 0, 1 << 30);
    ASSERT_TRUE(catalog.SearchArchive(a, false));
    std::vector<int32_t> sectionsDone;
    catalog.SetSectionDoneCallback([&](int32_t section) { sectionsDone.push_back(section); });
    catalog.Build(*Info({1}, 1));
    ASSERT_TRUE(catalog.PumpJobs());
    Finish();
    ASSERT_TRUE(catalog.PumpJobs());  // the second attempt
    EXPECT_EQ(catalog.GetBatchCounts(0).done, 0);
    Finish();
    EXPECT_FALSE(catalog.PumpJobs());
    EXPECT_EQ(catalog.GetBatchCounts(0).done, 1);
    EXPECT_EQ(catalog.GetFailedCount(), 1);
    EXPECT_EQ(sectionsDone, std::vector<int32_t>{0});
    EXPECT_FALSE(catalog.HasWork());
}

TEST_F(CatalogTest, DependencyReportCountsSourcesAndMissingBases) {
    AgentTest::ScopedLogFolder logs;
    Catalog& catalog = Make(0);
    const Bytes base = PkvFixture::Noise(300, 8);
    Bytes next = base;
    next[0] ^= 1;
    ArchiveHelper* high = Archive("high.PKV",
                                  {{"two.bin", PkvFixture::DeltaPatch(base, next), kPatchFlag},
                                   {"orphan.bin", PkvFixture::DeltaPatch(base, next), kPatchFlag},
                                   {"gone.txt", {}, 0, true},
                                   {"one.txt", BytesOf("1")}},
                                  2);
    ArchiveHelper* low = Archive("low.PKV", {{"two.bin", base}}, 1);
    ASSERT_TRUE(catalog.SearchArchive(high, false));
    ASSERT_TRUE(catalog.SearchArchive(low, false));
    std::vector<int32_t> counts;
    catalog.CountBySourceCount(&counts);
    EXPECT_EQ(counts, (std::vector<int32_t>{1, 2, 1}));
    EXPECT_EQ(catalog.CountIncomplete(), 1u);
    catalog.ReportDependencies();
    const std::string log = ReadLog(logs, "Agent");
    for (const char* line :
         {"FILES with 0 dependencies: 1\n", "FILES with 1 dependencies: 2\n",
          "FILES with 2 dependencies: 1\n", "FILES that can not be patched (missing source): 1\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
}

TEST_F(CatalogTest, NeedsUpdateWhenOneLooseFileDiffers) {
    Catalog& catalog = Make(Catalog::kLooseFiles);
    ArchiveHelper* a = Archive("a.PKV", {{"one.txt", BytesOf("one")}, {"dir/two.txt", BytesOf("two")}}, 1);
    ASSERT_TRUE(catalog.SearchArchive(a, false));
    Testing::WriteBytes(dir_ / "loose/one.txt", BytesOf("one"));
    Testing::WriteBytes(dir_ / "loose/dir/two.txt", BytesOf("two"));
    int64_t examined = 0;
    catalog.SetProgressCallback([&](int32_t, int64_t done) { examined = done; });
    EXPECT_FALSE(catalog.NeedsUpdate());
    EXPECT_EQ(examined, 2);
    Testing::WriteBytes(dir_ / "loose/dir/two.txt", BytesOf("TWO"));
    EXPECT_TRUE(catalog.NeedsUpdate());
}

TEST_F(CatalogTest, ClosedCatalogueRefusesSearches) {
    Catalog& catalog = Make(0);
    ArchiveHelper* a = Archive("a.PKV", {{"x", BytesOf("x")}}, 1);
    catalog.CloseSearch();
    EXPECT_FALSE(catalog.SearchArchive(a, false));
    EXPECT_EQ(catalog.GetEntryCount(), 0u);
}

}  // namespace
}  // namespace Agent
