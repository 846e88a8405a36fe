// Lookups beside archives (disk, directory archives, views), the read retry
// after a repair and whole-file loading.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Packages/Pakvane/ArchiveTables.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"

namespace Vexmoor::Pakvane {
namespace {

using PkvFixture::Bytes;

// Copies of one name get different letters or lengths, so the bytes read tell which copy answered.
Bytes Fill(size_t n, char c) {
    return Bytes(n, uint8_t(c));
}

// Gives each test its own directory with a "base" folder inside it. Archives are mostly put beside
// that folder and disk copies in it, so a lookup below the base path meets just the files meant
// for it.
class LookupTest : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pkvlookupXXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
        ASSERT_TRUE(SFileSetBasePath((dir_ + "/base").c_str()));
        std::filesystem::create_directories(dir_ + "/base");
    }
    // The base path, repair function, sleep function and final retry switch belong to no single
    // archive, so they are put back here or they would carry over into the next test.
    void TearDown() override {
        for (uint64_t h : opened_) SFileCloseArchive(h);
        SFileSetBasePath("");
        SetRepairFileFunction(nullptr);
        SFileSetRetrySleep(nullptr);
        SFileEnableFinalReadRetry(true);
        std::filesystem::remove_all(dir_);
    }
    // Takes a path relative to the test's directory, makes the folders it needs and returns the
    // full path, ready for Open.
    std::string Put(const std::string& relative, const Bytes& bytes) {
        std::string p = dir_ + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return p;
    }
    uint64_t Open(const std::string& path, uint32_t priority = 0) {
        uint64_t h = 0;
        EXPECT_TRUE(SFileOpenArchive(path.c_str(), priority, 0, &h)) << path;
        // A failed open leaves the handle 0, which is not kept, so TearDown closes real handles
        // only.
        if (h) opened_.push_back(h);
        return h;
    }
    // The result of the open and the bytes read.
    std::pair<int, Bytes> Read(uint64_t h, const char* name, uint32_t flags = 0) {
        // The result is 1 for a file from an archive's tables, 2 for one from the disk or a
        // directory archive, and 0 for none, in which case there is no handle to read or close.
        SFileHandle f = nullptr;
        int where = SFileOpenFileEx(h, name, nullptr, flags, &f, nullptr, -1);
        Bytes out;
        if (where) {
            out.resize(size_t(SFileGetFileSize(f)));
            uint32_t got = 0;
            // An empty file counts as read without a call, as there is nothing to ask for.
            EXPECT_TRUE(out.empty() || SFileReadFile(f, out.data(), uint32_t(out.size()), &got));
            SFileCloseFile(f);
        }
        return {where, out};
    }
    std::string dir_;
    std::vector<uint64_t> opened_;
};

TEST_F(LookupTest, DiskCopiesBelowTheBasePath) {
    PkvFixture::Archive a;
    a.AddStored("data\\x.txt", Fill(5, 'a'));
    a.AddStored("deep\\y.txt", Fill(6, 'a'));
    uint64_t h = Open(Put("a.pkv", a.Build()));
    Put("base/data/x.txt", Fill(3, 'd'));
    Put("base/y.txt", Fill(4, 'd'));
    // The sizes tell the copies apart. Flag 0x1 looks for the whole path below the base, so
    // "deep\y.txt" is not on disk and the archive's 6 bytes answer. Flag 0x2 looks for the bare
    // "y.txt" and finds the 4 bytes there. Flag 0x8 leaves the archives out, so alone it finds
    // nothing, while 0x9 still finds the disk copy.
    struct {
        const char* name;
        uint32_t flags;
        int where;
        size_t size;
    } cases[] = {
        {"data\\x.txt", 0, 1, 5},   {"data\\x.txt", 0x1, 2, 3}, {"data/x.txt", 0x1, 2, 3},
        {"deep\\y.txt", 0x1, 1, 6}, {"deep\\y.txt", 0x2, 2, 4}, {"data\\x.txt", 0x9, 2, 3},
        {"data\\x.txt", 0x8, 0, 0},
    };
    for (auto& c : cases) {
        auto [where, bytes] = Read(h, c.name, c.flags);
        EXPECT_EQ(where, c.where) << c.name << " " << c.flags;
        EXPECT_EQ(bytes.size(), c.size) << c.name << " " << c.flags;
    }
    // Absolute names are taken as they are.
    std::string absolute = dir_ + "/base/y.txt";
    EXPECT_EQ(Read(0, absolute.c_str(), 0x1).first, 2);
}

TEST_F(LookupTest, RelativeArchivePathsResolveBelowTheBasePath) {
    PkvFixture::Archive a;
    a.AddStored("x", Fill(2, 'x'));
    Put("base/sub/rel.pkv", a.Build());
    // The path is opened as given, not as Put returned it, so it can be found only through the
    // base path.
    uint64_t h = Open("sub/rel.pkv");
    EXPECT_EQ(Read(h, "x").first, 1);
    uint64_t none = 0;
    EXPECT_FALSE(SFileOpenArchive((dir_ + "/missing.pkv").c_str(), 0, 0, &none));
    EXPECT_EQ(SFileGetLastError(), SFILE_ERROR_FILE_NOT_FOUND);
}

TEST_F(LookupTest, DirectoryArchivesServeTheirFolder) {
    Put("folder/a.txt", Fill(7, 'f'));
    Put("folder/sub/b.txt", Fill(8, 'g'));
    uint64_t h = Open(dir_ + "/folder", 3);
    {
        ArchiveRef a(h);
        ASSERT_TRUE(a);
        // A null host file is what marks a directory archive in the lookup. Its prefix must end in
        // a separator because the name is appended to it directly.
        EXPECT_FALSE(a->hostFile);
        EXPECT_EQ(a->prefix.back(), '\\');
    }
    EXPECT_EQ(Read(h, "a.txt"), std::make_pair(2, Fill(7, 'f')));
    EXPECT_EQ(Read(h, "sub\\b.txt"), std::make_pair(2, Fill(8, 'g')));
    // With handle 0 the search goes through the open archives, and the name's slashes are made
    // uniform before the disk is asked.
    EXPECT_EQ(Read(0, "sub/b.txt"), std::make_pair(2, Fill(8, 'g')));
    EXPECT_EQ(Read(h, "nope.txt").first, 0);
    EXPECT_EQ(SFileGetLastError(), SFILE_ERROR_FILE_NOT_FOUND);
    // A view of a directory archive is the archive of its sub-folder.
    uint64_t v = 0;
    ASSERT_TRUE(SFileOpenArchiveView(h, "sub", 3, &v));
    opened_.push_back(v);
    EXPECT_EQ(Read(v, "b.txt"), std::make_pair(2, Fill(8, 'g')));
}

TEST_F(LookupTest, ViewsPrefixTheirNamesAndKeepTheParentAlive) {
    PkvFixture::Archive a;
    // Through the view, "x" becomes "sub\x" and gives 9 bytes; through the parent it stays "x" and
    // gives 1. Both names live in the same table, so the prefix alone decides.
    a.AddStored("sub\\x", Fill(9, 's'));
    a.AddStored("x", Fill(1, 'r'));
    uint64_t parent = Open(Put("p.pkv", a.Build()));
    uint64_t view = 0;
    ASSERT_TRUE(SFileOpenArchiveView(parent, "sub", 0, &view));
    EXPECT_EQ(Read(view, "x"), std::make_pair(1, Fill(9, 's')));
    EXPECT_EQ(Read(parent, "x"), std::make_pair(1, Fill(1, 'r')));

    uint64_t found = 0;
    ArchiveRecord* record = nullptr;
    int32_t block = -1;
    // The record comes back with a reference of its own, which the caller has to release.
    ASSERT_EQ(GetFileBlockEntry(view, "x", nullptr, 0, &found, &record, &block, nullptr, -1),
              kFoundInArchive);
    EXPECT_EQ(found, view);             // found through the view
    EXPECT_EQ(record->handle, parent);  // in the parent's tables
    // "sub\x" was added first, so it is block 0; block 1 would mean the prefix was lost.
    EXPECT_EQ(block, 0);
    SFileReleaseArchive(record);

    // An open file keeps both alive after they are closed.
    SFileHandle f = nullptr;
    ASSERT_EQ(SFileOpenFileEx(view, "x", nullptr, 0, &f, nullptr, -1), 1);
    EXPECT_EQ(f->object->sourceHandle, view);
    EXPECT_TRUE(SFileCloseArchive(view));
    EXPECT_TRUE(SFileCloseArchive(parent));
    // Both handles are closed already, so TearDown must not close them again.
    opened_.clear();
    Bytes got(9);
    uint32_t n = 0;
    EXPECT_TRUE(SFileReadFile(f, got.data(), 9, &n));
    EXPECT_EQ(got, Fill(9, 's'));
    SFileCloseFile(f);
    // Closing the file gave up the last hold on the parent, so its handle no longer leads to a
    // record.
    EXPECT_EQ(GetArchivePtr(parent, false), nullptr);
}

TEST_F(LookupTest, DeleteMarkerInAHigherArchiveHidesTheName) {
    PkvFixture::Archive low, high;
    low.AddStored("x", Fill(4, 'l'));
    // The entry exists but carries the delete marker flag. A search stops at it as it would at a
    // file, and the open then reports the name as not found.
    high.AddStored("x", Bytes(), PkvFixture::kExists | 0x02000000);
    Open(Put("low.pkv", low.Build()), 1);
    uint64_t hi = Open(Put("high.pkv", high.Build()), 2);
    EXPECT_EQ(GetFileBlockEntry(0, "x", nullptr, 0, nullptr, nullptr, nullptr, nullptr, -1), kFoundDeleted);
    EXPECT_EQ(Read(0, "x").first, 0);
    EXPECT_EQ(SFileGetLastError(), SFILE_ERROR_FILE_NOT_FOUND);
    // Flag 0x1000 starts the search just after the given archive in the handle list, so the marker
    // in the higher archive is never met.
    EXPECT_EQ(Read(hi, "x", 0x1000).first, 1);  // below the marker the name is there
}

// Names asked for at once get the answers each would get alone: a delete marker above hides a
// name, a hidden archive is passed over, a view finds its names below its prefix, names match
// without regard to case; with a directory archive open as well.
TEST_F(LookupTest, NamesAskedForAtOnceAnswerAsEachAlone) {
    PkvFixture::Archive low, high, hidden, viewed;
    low.AddStored("a", Fill(1, 'l'));
    low.AddStored("gone", Fill(1, 'l'));
    low.AddStored("lowonly", Fill(1, 'l'));
    high.AddStored("a", Fill(2, 'h'));
    high.AddStored("gone", Bytes(), PkvFixture::kExists | 0x02000000);
    hidden.AddStored("hiddenonly", Fill(3, 'x'));
    viewed.AddStored("sub\\v", Fill(4, 'v'));
    Open(Put("low.pkv", low.Build()), 1);
    Open(Put("high.pkv", high.Build()), 2);
    // A hidden archive stays open but its lookups answer none, so "hiddenonly" must not be found
    // although its table holds it.
    ASSERT_TRUE(SFileHideArchive(Open(Put("hidden.pkv", hidden.Build()), 3), false));
    uint64_t view = 0;
    ASSERT_TRUE(SFileOpenArchiveView(Open(Put("viewed.pkv", viewed.Build()), 4), "sub", 4, &view));
    opened_.push_back(view);
    // The checks below use fixed positions in this list (0, 2, 4, 5 and 12), so new names belong
    // at the end. The null and empty names must be answered like the others, without upsetting
    // their neighbours.
    const char* const names[] = {"a",     "A",       "gone", "lowonly", "hiddenonly", "v",         "sub/v",
                                 nullptr, "missing", "",     "Gone",    "LOWONLY",    "folder.txt"};
    const size_t count = std::size(names);
    const auto expectEachAlone = [&](const char* when) {
        SCOPED_TRACE(when);
        // Starting from -1, which is no valid answer, shows that every place is written, the one
        // of the null name included.
        std::vector<int> found(count, -1);
        SFileHasFiles(names, count, found.data());
        for (size_t i = 0; i < count; ++i)
            EXPECT_EQ(found[i], SFileHasFile(0, names[i], 0, nullptr)) << (names[i] ? names[i] : "(null)");
        EXPECT_EQ(found[0], kFoundInArchive);
        // The batch first notes the marker as kFoundDeleted, which keeps the lower archive from
        // answering, and turns it into kFoundNone at the end.
        EXPECT_EQ(found[2], kFoundNone);
        EXPECT_EQ(found[4], kFoundNone);
        EXPECT_EQ(found[5], kFoundInArchive);
    };
    expectEachAlone("archives only");
    Put("folder/folder.txt", Fill(5, 'f'));
    // One open directory archive makes the whole batch go name by name, so the second round runs a
    // different path from the first and must agree with it.
    Open(dir_ + "/folder", 5);
    expectEachAlone("with a directory archive");
    std::vector<int> found(count);
    SFileHasFiles(names, count, found.data());
    EXPECT_EQ(found[12], kFoundInDirectory);
}

// A long list asked for at once against full tables (long probe chains, entries of other
// locales, delete markers, names too long to be looked up whole) answers as each name alone.
TEST_F(LookupTest, ManyNamesAskedForAtOnceAnswerAsEachAlone) {
    PkvFixture::Options options;
    // With 201 entries in 256 slots the lower table is nearly four fifths full, so probes often
    // run past slots of other names.
    options.hashCount = 256;
    PkvFixture::Archive low(options), high(options);
    // At 1035 characters the name is too long for the batch's prepared hashes, which cover the
    // whole name, and must go through the single lookup that cuts it.
    const std::string longName = "long/" + std::string(1030, 'n');
    for (int i = 0; i < 200; ++i) {
        const std::string name = "data/file" + std::to_string(i) + ".bin";
        // The probe falls back to locale 0 or the archive's own, so an entry of 0x409 is passed
        // over unless the archive has that locale.
        if (i % 7 == 0)
            low.AddStored(name, Fill(1, 'l'), PkvFixture::kExists, 0x409);  // another locale only
        else
            low.AddStored(name, Fill(1, 'l'));
        if (i % 5 == 0) high.AddStored(name, Bytes(), PkvFixture::kExists | 0x02000000);  // deleted above
        if (i % 11 == 0) high.AddStored(name + ".high", Fill(2, 'h'));
    }
    // The long name is looked up as its first 1023 bytes.
    low.AddStored(longName.substr(0, 1023), Fill(1, 'c'));
    Open(Put("low-many.pkv", low.Build()), 1);
    Open(Put("high-many.pkv", high.Build()), 2);
    std::vector<std::string> asked;
    // Numbers from 200 to 259 were never stored, so they search in vain, as the "nofile" names do.
    for (int i = 0; i < 260; ++i) {
        asked.push_back("data/file" + std::to_string(i) + ".bin");
        asked.push_back("DATA\\FILE" + std::to_string(i) + ".BIN");
        asked.push_back("data/file" + std::to_string(i) + ".bin.high");
        asked.push_back("data/nofile" + std::to_string(i));
    }
    asked.push_back(longName);
    asked.push_back(longName.substr(0, 1023));
    std::vector<const char*> names;
    // The pointers are taken only once the list is complete, since a later push_back could move
    // the strings and leave them dangling.
    for (const std::string& name : asked) names.push_back(name.c_str());
    names.push_back(nullptr);
    std::vector<int> found(names.size(), -1);
    SFileHasFiles(names.data(), names.size(), found.data());
    int inArchive = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(found[i], SFileHasFile(0, names[i], 0, nullptr)) << (names[i] ? names[i] : "(null)");
        inArchive += found[i] == kFoundInArchive;
    }
    // The answers are not all alike: some names are there, most are not.
    EXPECT_GT(inArchive, 200);
    EXPECT_LT(inArchive, int(names.size()) / 2);
}

TEST_F(LookupTest, CheckArchiveWantsEveryFileNamed) {
    PkvFixture::Archive named, unnamed, partly;
    for (auto* a : {&named, &unnamed, &partly}) {
        a->AddStored("a.txt", Fill(3, 'a'));
        a->AddStored("b\\c.txt", Fill(4, 'b'));
    }
    named.AddListFile();
    // This list names "a.txt" alone, so "b\c.txt" stays unnamed and one such file is enough to
    // fail the check.
    partly.AddStored("(listfile)", Bytes({'a', '.', 't', 'x', 't', '\r', '\n'}));
    EXPECT_TRUE(SFileCheckArchive(Open(Put("named.pkv", named.Build()))));
    EXPECT_FALSE(SFileCheckArchive(Open(Put("unnamed.pkv", unnamed.Build()))));
    EXPECT_FALSE(SFileCheckArchive(Open(Put("partly.pkv", partly.Build()))));
}

// Rows 0 and 1 hold "a" and "b" (4 bytes each), row 2 the empty "e", row 3 the list file.
struct CheckCase {
    const char* label;
    // Changes the block rows before the archive is written; null leaves the layout alone.
    std::function<void(std::vector<PkvFixture::BlockRow>&)> tweak;
    bool healthy;
};

TEST_F(LookupTest, CheckArchiveLooksAtDataInPositionOrder) {
    // Swapping "a" and "b" is harmless because both take 4 bytes: the same ranges stay in use,
    // just not in index order. Moving "b" to 2 bytes after the start of "a" makes them share 2
    // bytes, which is an error. An empty file covers no bytes, so position 0 cannot clash with the
    // header.
    const CheckCase cases[] = {
        {"as laid out", nullptr, true},
        {"a reused block ahead of its index",
         [](auto& rows) { std::swap(rows[0].position, rows[1].position); }, true},
        {"empty file at position 0", [](auto& rows) { rows[2].position = 0; }, true},
        {"free block over live data",
         [](auto& rows) {
             // The row covers the bytes of "a" but lacks the flag of an existing file, so it must
             // not count as an overlap.
             rows.push_back({rows[0].position, 4, 0, 0});
         },
         true},
        {"overlapping files", [](auto& rows) { rows[1].position = rows[0].position + 2; }, false},
        {"file over the header", [](auto& rows) { rows[0].position = 0; }, false},
        {"file inside the header", [](auto& rows) { rows[1].position = 8; }, false},
        {"file beyond the archive end", [](auto& rows) { rows[1].storedSize = 1 << 20; }, false},
    };
    for (const CheckCase& c : cases) {
        PkvFixture::Options o;
        o.tweakTables = [&](auto&, auto& rows) {
            if (c.tweak) c.tweak(rows);
        };
        PkvFixture::Archive a(o);
        a.AddStored("a", Fill(4, 'a'));
        a.AddStored("b", Fill(4, 'b'));
        a.AddStored("e", Bytes());
        a.AddListFile();
        EXPECT_EQ(SFileCheckArchive(Open(Put(std::string(c.label) + ".pkv", a.Build()))), c.healthy)
            << c.label;
    }
}

// ---- Reading after repairs ----

std::vector<uint32_t> g_sleeps;
int g_repairs = 0;
int g_repairLimit = 0;
// Notes the wait instead of waiting, so the test takes no real time.
void RecordSleep(uint32_t ms) {
    g_sleeps.push_back(ms);
}
// Counts the failing call too: with a limit of 3, calls 1 to 3 succeed, the fourth fails and the
// count ends at 4.
bool CountingRepair(SFileHandle) {
    return ++g_repairs <= g_repairLimit;
}

TEST_F(LookupTest, FailedReadsRetryAfterRepairs) {
    Bytes data = Fill(10000, 'z');
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31 + i / 7);
    PkvFixture::Archive a;
    Bytes stored = PkvFixture::SectoredFile(data, {});
    // The stored data opens with a table of sector offsets. Its first value leads to sector 0, so
    // the changed byte lies in the data and the table stays intact.
    stored[PkvFixture::Get32(stored, 0) + 10] ^= 0xFF;  // sector 0 no longer decodes
    a.AddRaw({"bad.bin", stored, uint32_t(data.size()), PkvFixture::kExists | 0x200});
    uint64_t h = Open(Put("r.pkv", a.Build()));
    SFileSetRetrySleep(RecordSleep);
    SetRepairFileFunction(CountingRepair);
    // A wait follows each repair that succeeded, so the failing one adds to the repairs but not to
    // the sleeps: 4 against 3 in the second case, 1 against 0 in the last.
    struct {
        int limit;
        int repairs;
        std::vector<uint32_t> sleeps;
    } cases[] = {
        {100, 5, {100, 200, 500, 1000, 1000}},  // every repair succeeds: 1 + 5 reads, 2.8 s
        {3, 4, {100, 200, 500}},                // the fourth repair fails: the loop ends
        {0, 1, {}},                             // no repair: one final retry
    };
    for (auto& c : cases) {
        // The hooks write to globals, so each case starts them afresh before it opens the file.
        g_sleeps.clear();
        g_repairs = 0;
        g_repairLimit = c.limit;
        SFileHandle f = nullptr;
        ASSERT_TRUE(SFileOpenFile(h, "bad.bin", 0, &f));
        Bytes buf(100);
        uint32_t got = 0;
        EXPECT_FALSE(SFileReadFile(f, buf.data(), 100, &got));
        // A failed read must not move the position, so a caller can try again from the same place.
        EXPECT_EQ(SFileGetFilePosition(f), 0);
        EXPECT_EQ(g_repairs, c.repairs) << c.limit;
        EXPECT_EQ(g_sleeps, c.sleeps) << c.limit;
        SFileCloseFile(f);
    }
}

TEST_F(LookupTest, LoadFileAddsZeroedExtraBytes) {
    PkvFixture::Archive a;
    a.AddStored("empty", Bytes());
    a.AddStored("five", Fill(5, 'v'));
    uint64_t h = Open(Put("l.pkv", a.Build()));
    void* buffer = nullptr;
    // Preset to a wrong value, so the 0 below must come from the call.
    uint32_t size = 99;
    // Even an empty file gives a buffer when extra bytes are asked for, here two zeros. The
    // reported size leaves the extra out, as with "five" below: size 5, but 6 bytes in the buffer.
    ASSERT_TRUE(SFileLoadFile(h, "empty", &buffer, &size, 2, 0));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(static_cast<uint8_t*>(buffer)[0], 0);
    EXPECT_EQ(static_cast<uint8_t*>(buffer)[1], 0);
    SFileUnloadFile(buffer);
    ASSERT_TRUE(SFileLoadFile(h, "five", &buffer, &size, 1, 0));
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + 6),
              Bytes({'v', 'v', 'v', 'v', 'v', 0}));
    SFileUnloadFile(buffer);
    // The pointer still holds the address just unloaded, so the null below shows that a failed
    // load clears it and a later unload cannot free it twice.
    EXPECT_FALSE(SFileLoadFile(h, "missing", &buffer, &size, 0, 0));
    EXPECT_EQ(buffer, nullptr);
    EXPECT_TRUE(SFileUnloadFile(nullptr));
}

}  // namespace
}  // namespace Vexmoor::Pakvane
