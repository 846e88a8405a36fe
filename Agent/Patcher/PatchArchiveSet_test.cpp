/*
 * Runs PatchArchiveSet against real archives in a temporary folder and a manifest written as text.
 * A test configures a product, loads the manifest, writes the archives that must already exist,
 * then calls Load and compares the list in its sorted order. The manifest is a global that Load
 * reads by itself, so the fixture clears it around each test. Further tests cover the failure
 * codes, cancelling, refused names and piece ranges.
 */
#include "Agent/Patcher/PatchArchiveSet.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "Agent/Patcher/testdata/PatcherFixtures.h"
#include "Agent/Products/Product.h"
#include "Agent/Testing/JsonText.h"
#include "Packages/Pakvane/testdata/PatchFixtures.h"
#include "Packages/Streaming/ManifestLoad.h"

namespace Agent {
namespace {

namespace P = Vexmoor::Pakvane;
using Testing::BytesOf;

// Patch items "<prefix>-<data set>-<build>.PKV" or "<prefix>-<build>.PKV" (every data set).
const char* const kUpdateRegex = "^(?P<prefix>[a-z]+)-(?:(?P<dataset>[A-Za-z]+)-)?(?P<build>\\\\d+)\\\\.pkv$";

// One manifest entry; the flags are the kItem bits of PatchArchiveSet, so 0x14 is a loose patch
// archive.
struct Item {
    std::string name;
    uint32_t flags;
};

// (path relative to the data folder, priority, rank, create mode)
using Row = std::tuple<std::string, int32_t, int32_t, bool>;

class PatchArchiveSetTest : public testing::Test {
protected:
    // Items left by an earlier test would otherwise join this test's list, or stop its walk.
    void SetUp() override { Vexmoor::Streaming::ClearManifest(Vexmoor::Streaming::GetManifest()); }
    void TearDown() override { Vexmoor::Streaming::ClearManifest(Vexmoor::Streaming::GetManifest()); }

    // The extra text is pasted in before the closing brace, so it must be empty or start with a
    // comma. The regex also passes through JSON, which is why its backslashes are doubled once
    // more than C++ alone needs. Version 1300 is the limit that the builds in the tests lie below
    // or above.
    void MakeProduct(const std::string& extra) {
        product_ = new Product("uid");
        product_->ApplyConfiguration(AgentTest::ParseObject(R"({"install_dir": ")" + dir_.path() +
                                                            R"(", "data_dir": "Data", "product": "T2",
                "current_version": 1300, "update_regex": ")" +
                                                            std::string(kUpdateRegex) + "\"" + extra + "}"));
    }
    // Sizes are a fixed 100, whatever the archives on disk measure. The flags are written in
    // decimal, so 0x80000001 becomes 2147483649.
    void Manifest(const std::vector<Item>& items) {
        std::string text = "version=2\n";
        for (const Item& item : items)
            text += "file=" + item.name + "\n\tsize=100\n\tflags=" + std::to_string(item.flags) + "\n";
        ASSERT_TRUE(Vexmoor::Streaming::ManifestInfo::ReadDirectFileFromBuffer(
            Vexmoor::Streaming::GetManifest(), text.data(), text.size()));
    }
    std::string Data(const std::string& name) { return dir_.path() + "/Data/" + name; }
    // A readable archive at each path of the data folder; a patch archive holds a patch file.
    void Archives(const std::vector<std::string>& names, bool patch = false) {
        // Source and target differ in a single bit of byte 3, enough for a real delta between
        // them.
        const Testing::Bytes source = PkvFixture::Noise(500, 9);
        Testing::Bytes target = source;
        target[3] ^= 1;
        for (const std::string& name : names) {
            if (patch)
                ASSERT_TRUE(Testing::WriteArchive(
                    Data(name), {{"base/data.bin", PkvFixture::DeltaPatch(source, target), 0x00100000}}));
            else
                ASSERT_TRUE(Testing::WriteArchive(Data(name), {{"base/x.txt", BytesOf("x")}}));
        }
    }
    // Paths are shortened to the part below the data folder, so the expected rows do not depend on
    // the temporary folder's name. A path elsewhere stays whole and would show up in the
    // comparison.
    std::vector<Row> Rows(const PatchArchiveSet& set) {
        std::vector<Row> rows;
        const std::string prefix = dir_.path() + "/Data/";
        for (const ArchiveHelperRef& a : set.GetArchives()) {
            std::string path = a->GetPath();
            if (path.compare(0, prefix.size(), prefix) == 0) path = path.substr(prefix.size());
            rows.emplace_back(path, a->GetPriority(), a->GetRank(), a->IsCreateMode());
        }
        return rows;
    }
    // The match is exact, case included; null means that the set does not list the archive.
    const ArchiveHelper* Find(const PatchArchiveSet& set, const std::string& name) {
        for (const ArchiveHelperRef& a : set.GetArchives())
            if (a->GetPath() == Data(name)) return a.get();
        return nullptr;
    }

    Testing::TempFolder dir_;
    // Load keeps a plain pointer to the product, so the fixture holds the reference for as long as
    // the test runs.
    Vexmoor::Jobs::RefPtr<Product> product_;
};

// The broad case: each data set, the version limit, sound caches and the order of the list in one
// manifest.
TEST_F(PatchArchiveSetTest, APatchSetNamesSortsAndOpensItsArchives) {
    MakeProduct(R"(, "selected_locale": "enUS", "perform_ogg_to_wav": true)");
    Manifest({{"patch-base-1200.PKV", 0x4},
              {"patch-enUS-1200.PKV", 0x4},
              {"patch-OSX-1200.PKV", 0x4},
              {"patch-deDE-1250.PKV", 0x4},  // another data set: nothing, but the highest build
              {"patch-1400.PKV", 0x4},       // above current_version: nothing at all
              {"patch-1100.PKV", 0x4},       // every data set: views and the five cache archives
              {"base.PKV", 0x0},
              {"OSX.PKV", 0x2},
              {"enUS/locale-enUS.PKV", 0x80000001u},
              {"sound.PKV", 0x80000000u},
              {"expansion1.PKV", 0x80000000u},
              {"loose.PKV", 0x10}});
    // Only archives that are read are written here. The cache archives are absent from the disk,
    // and Load has to create them.
    Archives({"base/patch-1200.PKV", "OSX/patch-1200.PKV", "base.PKV", "OSX.PKV", "enUS/locale-enUS.PKV",
              "sound.PKV", "expansion1.PKV"});
    Archives({"enUS/patch-1200.PKV", "patch-1100.PKV"}, true);

    PatchArchiveSet set;
    ArchiveHelperRef last;
    ASSERT_EQ(set.Load(product_.get(), &last), 0);
    EXPECT_TRUE(set.IsLoaded());
    // The deDE item of build 1250 adds no archive but counts; build 1400 is above version 1300 and
    // does not.
    EXPECT_EQ(set.GetHighestBuild(), 1250);
    // Rows fall by build first, then by rank, and within a rank the cache archives come before the
    // one that is read. Full ties keep the manifest's order, which is why sound.PKV stands before
    // expansion1.PKV.
    const std::vector<Row> expected = {
        {"Cache/enUS/patch-enUS-1200.PKV", 1200, 2, true},
        {"Cache/enUS/soundcache-patch-enUS-1200.PKV", 1200, 2, true},
        {"enUS/patch-1200.PKV", 1200, 2, false},
        {"Cache/OSX/patch-OSX-1200.PKV", 1200, 1, true},
        {"Cache/OSX/soundcache-patch-OSX-1200.PKV", 1200, 1, true},
        {"OSX/patch-1200.PKV", 1200, 1, false},
        {"Cache/base/patch-base-1200.PKV", 1200, 0, true},
        {"Cache/base/soundcache-patch-base-1200.PKV", 1200, 0, true},
        {"base/patch-1200.PKV", 1200, 0, false},
        {"Cache/enUS/patch-enUS-1100.PKV", 1100, 2, true},
        {"Cache/enUS/soundcache-patch-enUS-1100.PKV", 1100, 2, true},
        {"patch-1100.PKV", 1100, 2, false},
        {"Cache/patch-base-1100.PKV", 1100, 0, true},
        {"Cache/soundcache-patch-base-1100.PKV", 1100, 0, true},
        {"Cache/enUS/soundcache-enUS.pkv", 0, 2, true},
        {"enUS/locale-enUS.PKV", 0, 2, false},
        {"OSX.PKV", 0, 1, false},
        {"Cache/soundcache-0.pkv", 0, 0, true},
        {"Cache/soundcache-1.pkv", 0, 0, true},
        {"base.PKV", 0, 0, false},
        {"sound.PKV", 0, 0, false},
        {"expansion1.PKV", 0, 0, false},
    };
    EXPECT_EQ(Rows(set), expected);
    // A handle other than 0 shows that the archive was opened, created ones included.
    for (const ArchiveHelperRef& a : set.GetArchives()) EXPECT_NE(a->GetHandle(), 0u) << a->GetPath();
    const ArchiveHelper* all = Find(set, "patch-1100.PKV");
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->GetViewNames(), (std::vector<std::string>{"base", "enUS"}));
    EXPECT_EQ(all->GetViewHandles().size(), 2u);
    // The lowest-priority patch archive is the one reported.
    ASSERT_TRUE(last);
    EXPECT_EQ(last->GetPath(), Data("patch-1100.PKV"));
    // The cache archives exist now.
    EXPECT_TRUE(std::filesystem::exists(Data("Cache/enUS/patch-enUS-1200.PKV")));
    // The case of the name differs from the listed "Cache/soundcache-0.pkv" on purpose: the lookup
    // of open archives ignores it.
    EXPECT_NE(P::SFileFindOpenArchive(Data("cache/soundcache-0.PKV").c_str(), nullptr), 0u);

    // A loaded set stays as it is.
    ArchiveHelperRef again;
    // The second call returns before its walk, so the new reference stays empty.
    EXPECT_EQ(set.Load(product_.get(), &again), 0);
    EXPECT_FALSE(again);
    EXPECT_EQ(Rows(set).size(), expected.size());
}

// Covers the settings that change names and open modes: the base folder, names counted from the
// install folder, and sparse archives.
TEST_F(PatchArchiveSetTest, ABaseFolderAndFullPathNames) {
    MakeProduct(R"(, "selected_locale": "deDE", "base_update_files_dir": "shared", "fullpath_hash": true,
                   "use_sparse": 1)");
    // The sound flag on base.PKV would add a cache archive if the product converted Ogg files.
    Manifest({{"patch-base-1200.PKV", 0x4}, {"base.PKV", 0x80000000u}});
    Archives({"shared/patch-1200.PKV", "base.PKV"});
    PatchArchiveSet set;
    ArchiveHelperRef last;
    ASSERT_EQ(set.Load(product_.get(), &last), 0);
    // Without Ogg conversion no sound caches are listed.
    const std::vector<Row> expected = {{"Cache/shared/patch-base-1200.PKV", 1200, 0, true},
                                       {"shared/patch-1200.PKV", 1200, 0, false},
                                       {"base.PKV", 0, 0, false}};
    EXPECT_EQ(Rows(set), expected);
    // The archive named "patch-1200.PKV" was written without a patch file inside, so it is not
    // reported as a patch archive.
    EXPECT_FALSE(last);
    // Ordinary manifest items are named from the install folder when full paths are hashed; patch
    // items, added by another route, have no relative name.
    EXPECT_EQ(Find(set, "base.PKV")->GetRelativeName(), "Data/base.PKV");
    EXPECT_EQ(Find(set, "shared/patch-1200.PKV")->GetRelativeName(), "");
    EXPECT_TRUE(Find(set, "base.PKV")->IsSparse());
}

// Items without the loose flag are left to a patch set. Of the two numbers in a loose patch name,
// the second is the build: 1200 is within version 1300, 1400 is not.
TEST_F(PatchArchiveSetTest, ALooseSetListsOnlyReadableArchives) {
    MakeProduct(R"(, "selected_locale": "enUS", "perform_ogg_to_wav": true, "fullpath_hash": true)");
    Manifest({{"game-100-1200-osx-final.pkv", 0x14},
              {"game-1200-1400-osx-final.pkv", 0x14},  // above current_version
              {"loose.PKV", 0x80000011u},
              {"patch-enUS-1200.PKV", 0x4},  // a patch set's item
              {"base.PKV", 0x0}});
    Archives({"game-100-1200-osx-final.pkv", "loose.PKV"});
    PatchArchiveSet set(true);
    ASSERT_EQ(set.LoadLoose(product_.get()), 0);
    // loose.PKV carries the locale and sound flags too. The first gives it rank 2; the second adds
    // nothing, because a loose set takes no cache archives.
    const std::vector<Row> expected = {{"game-100-1200-osx-final.pkv", 1200, 0, false},
                                       {"loose.PKV", 0, 2, false}};
    EXPECT_EQ(Rows(set), expected);
    EXPECT_EQ(Find(set, "loose.PKV")->GetRelativeName(), "");  // no install-folder prefix in a loose set
}

// The highest build is 1100, so the alternate archive lands at 1101, and the alternate cache, at
// -1, ends up last.
TEST_F(PatchArchiveSetTest, AnAlternateLocaleGetsTheAlternateArchiveAboveEveryBuild) {
    MakeProduct(R"(, "selected_locale": "zhCN", "archive_override_subpath": "override")");
    Manifest({{"patch-1100.PKV", 0x4}, {"base.PKV", 0x0}});
    Archives({"patch-1100.PKV", "base.PKV", "alternate.PKV"});
    PatchArchiveSet set;
    ArchiveHelperRef last;
    ASSERT_EQ(set.Load(product_.get(), &last), 0);
    const std::vector<Row> expected = {{"alternate.PKV", 1101, 2, false},
                                       {"Cache/zhCN/patch-zhCN-1100.PKV", 1100, 2, true},
                                       {"Cache/zhCN/soundcache-patch-zhCN-1100.PKV", 1100, 2, true},
                                       {"patch-1100.PKV", 1100, 2, false},
                                       {"Cache/patch-base-1100.PKV", 1100, 0, true},
                                       {"Cache/soundcache-patch-base-1100.PKV", 1100, 0, true},
                                       {"base.PKV", 0, 0, false},
                                       {"Cache/zhCN/patch-alternate-1100.PKV", -1, 2, true}};
    EXPECT_EQ(Rows(set), expected);
    // The third view appears only because the locale is zhCN and the override subpath is set.
    EXPECT_EQ(Find(set, "patch-1100.PKV")->GetViewNames(),
              (std::vector<std::string>{"base", "zhCN", "zhCN-alternate/alternate"}));
    EXPECT_EQ(Find(set, "alternate.PKV")->GetViewNames(), (std::vector<std::string>{"alternate"}));
    // Views named like the override subpath rank above the alternate archive, in the order the
    // archives were added.
    const char* const added[] = {"patch-1100.PKV",
                                 "Cache/patch-base-1100.PKV",
                                 "Cache/soundcache-patch-base-1100.PKV",
                                 "Cache/zhCN/patch-zhCN-1100.PKV",
                                 "Cache/zhCN/patch-alternate-1100.PKV",
                                 "Cache/zhCN/soundcache-patch-zhCN-1100.PKV",
                                 "base.PKV",
                                 "alternate.PKV"};
    // Numbering starts two above the highest build, since 1101 is taken by the alternate archive
    // itself. It follows the order of adding, not the sorted order.
    int32_t p = 1102;
    for (const char* name : added) {
        SCOPED_TRACE(name);
        const ArchiveHelper* a = Find(set, name);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->GetViewPriorityName(), "override");
        EXPECT_EQ(a->GetViewPriority(), p++);
    }
}

// Each failure must give its own code and leave the set unloaded; a cancel gives 0 and leaves it
// unloaded as well.
TEST_F(PatchArchiveSetTest, ErrorsAndCancel) {
    PatchArchiveSet none;
    ArchiveHelperRef last;
    EXPECT_EQ(none.Load(nullptr, &last), 2421);

    // The first three cases stop the manifest walk. In the second the name does match, but the
    // pattern has no prefix group to read. The last case passes the walk and fails only on
    // opening.
    struct Case {
        const char* name;
        std::string regex;
        std::vector<Item> items;
        int32_t code;
    } cases[] = {
        {"a patch item the pattern does not match", kUpdateRegex, {{"patch_1200.PKV", 0x4}}, 2121},
        {"a pattern without a prefix group",
         "^(?P<dataset>[a-z]*)-(?P<build>\\\\d+)\\\\.pkv$",
         {{"x-12.PKV", 0x4}},
         2121},
        {"a pattern that does not compile", "((", {{"patch-1200.PKV", 0x4}}, 2121},
        {"an archive that is missing", kUpdateRegex, {{"missing.PKV", 0x0}}, 2111},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vexmoor::Streaming::ClearManifest(Vexmoor::Streaming::GetManifest());
        // Built here rather than by MakeProduct, because each case brings its own regex.
        product_ = new Product("uid");
        product_->ApplyConfiguration(AgentTest::ParseObject(R"({"install_dir": ")" + dir_.path() +
                                                            R"(", "data_dir": "Data", "current_version": 1300,
                "update_regex": ")" + c.regex + "\"}"));
        Manifest(c.items);
        PatchArchiveSet set;
        // The failure message goes to standard output, so it is captured around Load and searched
        // for the full path.
        testing::internal::CaptureStdout();
        EXPECT_EQ(set.Load(product_.get(), &last), c.code);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(set.IsLoaded());
        if (c.code == 2111) {
            EXPECT_NE(out.find("Failed to open archive '" + Data("missing.PKV") + "'"), std::string::npos);
        }
    }

    // A cancelled open walk opens nothing and leaves the set unloaded.
    Vexmoor::Streaming::ClearManifest(Vexmoor::Streaming::GetManifest());
    MakeProduct("");
    Manifest({{"base.PKV", 0x0}});
    Archives({"base.PKV"});
    PatchArchiveSet set;
    // Load does not reset the mark, so a cancel made beforehand ends the open walk before its
    // first archive.
    set.Cancel();
    EXPECT_EQ(set.Load(product_.get(), &last), 0);
    EXPECT_FALSE(set.IsLoaded());
    // Listing comes before opening, so the archive is in the set while its handle is still 0.
    ASSERT_EQ(set.GetArchives().size(), 1u);
    EXPECT_EQ(set.GetArchives()[0]->GetHandle(), 0u);
}

// An absolute name is not joined to the data folder, so "/etc/base.PKV" reaches the folder check
// as it stands. A refused name is logged and left out; the rest of the set loads normally.
TEST_F(PatchArchiveSetTest, NamesOutsideTheInstallFolderAreNotListed) {
    MakeProduct("");
    Manifest({{"/etc/base.PKV", 0x0}, {"base.PKV", 0x0}});
    Archives({"base.PKV"});
    PatchArchiveSet set;
    ArchiveHelperRef last;
    testing::internal::CaptureStdout();
    EXPECT_EQ(set.Load(product_.get(), &last), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("'/etc/base.PKV' lies outside the install folder"), std::string::npos) << out;
    EXPECT_EQ(Rows(set), (std::vector<Row>{{"base.PKV", 0, 0, false}}));
}

// Piece ranges come from the torrent's files, matched by path after the set is loaded.
TEST_F(PatchArchiveSetTest, FileLayoutGivesPieceRanges) {
    MakeProduct(R"(, "selected_locale": "enUS")");
    Manifest({{"patch-enUS-1200.PKV", 0x4}, {"base.PKV", 0x0}});
    Archives({"enUS/patch-1200.PKV", "base.PKV"});
    PatchArchiveSet set;
    ArchiveHelperRef last;
    ASSERT_EQ(set.Load(product_.get(), &last), 0);
    std::vector<Shared::BitTorrent::FileInfo> files(3);
    // Written in another case than the listed "enUS/patch-1200.PKV", so that the match has to
    // ignore case.
    files[0] = {0, 4, Data("ENUS/PATCH-1200.pkv")};
    files[1] = {5, 9, Data("base.PKV")};
    // This path belongs to a cache archive, which must stay without a range although the torrent
    // lists it.
    files[2] = {10, 12, Data("Cache/enUS/patch-enUS-1200.PKV")};
    set.ApplyFileLayout(files, 16384);
    for (const ArchiveHelperRef& a : set.GetArchives()) {
        SCOPED_TRACE(a->GetPath());
        const int64_t first = a->GetPieceRange(0, 1);
        if (a->IsCreateMode()) {
            EXPECT_EQ(first, -1);
        } else {
            const int32_t expectedFirst = a->GetPath() == Data("base.PKV") ? 5 : 0;
            // The low 32 bits hold the first piece: 5 for base.PKV and 0 for the locale's patch
            // archive.
            EXPECT_EQ(int32_t(uint64_t(first) & 0xFFFFFFFF), expectedFirst);
            // Both ranges span five pieces, so an offset of 16384 * 5 falls just past the end:
            // piece 5 after 0 to 4, piece 10 after 5 to 9.
            EXPECT_EQ(a->GetPieceRange(16384 * 5, 1), -1);
        }
    }
}

}  // namespace
}  // namespace Agent
