/*
 * Runs the source search against real archives written to a test directory and checks the kind,
 * builder, sources and layout chosen for each file. The fixture opens new.pkv as the archive to
 * fill, and BuildSources supplies one origin for each way a file can be found. Presence on disk is
 * simulated by replacing the locality hooks, which read two globals that SetUp resets. The hooks,
 * the log sink and the found-source record belong to the process, so TearDown puts them back for
 * the next test.
 */
#include "Agent/AgentInstaller/Source/Streamed/ArchiveSourceSearch.h"

#include <gtest/gtest.h>

#include <set>

#include "Agent/AgentInstaller/Source/Base/InstallLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Base/RepackTarget.h"
#include "Agent/AgentInstaller/Source/Jobs/InterleavedMD5List.h"
#include "Agent/AgentInstaller/Source/Jobs/PatchWorkOrderTestSupport.h"
#include "Agent/AgentInstaller/Source/Jobs/PatchWorkOrders.h"
#include "Agent/AgentInstaller/Source/Jobs/WorkOrders.h"
#include "Agent/AgentInstaller/Source/Streamed/StreamedArchiveFlows.h"

using namespace patch_test;
using Vexmoor::Pakvane::SFileCloseArchive;
using Vexmoor::Pakvane::SFileOpenArchive;

namespace {

std::set<std::string> g_localNames;  // files of the new archive whose data is present
bool g_sourceBlocksLocal = true;

// The hooks are plain function pointers and cannot capture the fixture, so they read globals
// instead.
bool NamedLocal(Vexmoor::Pakvane::SFileHandle file) {
    const char* name = Vexmoor::Pakvane::SFileGetFileName(file);
    return name && g_localNames.count(name);
}
// One switch answers for every block of every source archive.
bool BlockLocal(uint64_t, uint32_t) {
    return g_sourceBlocksLocal;
}

// The tag seeds the generator, so equal tags give equal bytes and MD5s within a run. Different
// tags such as "patched-old" and "patched-new" stand for two versions of one file.
Bytes Content(const char* tag, size_t size = 3000) {
    Bytes b = PatchTest::RandomBytes(size, uint32_t(std::hash<std::string>()(tag)));
    return b;
}

class ArchiveSourceSearchTest : public PatchWorkTest {
protected:
    void SetUp() override {
        PatchWorkTest::SetUp();
        g_localNames.clear();
        g_sourceBlocksLocal = true;
        // The named-file hook is left empty, so that question still goes to the library.
        SetArchiveLocality({NamedLocal, BlockLocal, nullptr});
        // The sink captures this and must be removed in TearDown, before the fixture goes away.
        SetInstallerLogSink([this](const std::string& line) {
            std::lock_guard<std::mutex> hold(logLock);
            log += line;
        });
        ClearFoundSourceRecord();
        ClearMD5List();
        // Version 2 of the build: files unchanged, moved to other archives, patched, or new.
        newFiles = {{"local.bin", Content("local")},      {"same.bin", Content("same")},
                    {"copy.bin", Content("copy")},        {"mig.bin", Content("mig")},
                    {"whole.bin", Content("whole")},      {"patched.bin", Content("patched-new")},
                    {"Tex.dds", Content("texture", 600)}, {"Tex.LVL0", Content("mips", 100)},
                    {"none.bin", Content("none")}};
        ASSERT_TRUE(WriteArchive(dir.File("new.pkv"), newFiles));
        // Opened but not put on channel 0, so the walk of the search list does not meet it. A
        // lookup over all open archives still can, and the search has to reject that hit.
        ASSERT_TRUE(SFileOpenArchive(dir.File("new.pkv").c_str(), 0, 0, &newArchive));
        work.type = StreamedArchiveWork::kStreamPKV;
    }
    void TearDown() override {
        // A test that closes the archive itself sets newArchive to 0 so that it is not closed
        // twice here.
        if (newArchive) SFileCloseArchive(newArchive);
        SetArchiveLocality({});
        SetInstallerLogSink(nullptr);
        ClearFoundSourceRecord();
        PatchWorkTest::TearDown();
    }
    // An archive opened at that priority and put on channel 0 or among the patch archives.
    uint64_t Source(const std::string& name, uint32_t priority, const std::vector<ArchiveFile>& files,
                    bool patch = false) {
        // EXPECT is used because ASSERT can only return from a void function, and this one returns
        // the handle.
        EXPECT_TRUE(WriteArchive(dir.File(name), files));
        uint64_t h = 0;
        EXPECT_TRUE(SFileOpenArchive(dir.File(name).c_str(), priority, 0, &h));
        if (patch)
            GetInstallerState().AddPatchArchive(h);
        else
            GetInstallerState().PushArchive(0, h);
        return h;
    }
    // A name that is not in newFiles gives empty bytes and no failure, so a misspelt name shows up
    // only as a wrong MD5 later.
    const Bytes& NewFile(const std::string& name) {
        for (const ArchiveFile& f : newFiles)
            if (f.name == name) return f.bytes;
        static const Bytes none;
        return none;
    }
    // Reads the fixture's work, which is keyed by offset, hence the walk. Tests that search into
    // another object copy it to work first; doing so invalidates pointers returned earlier.
    const ArchiveFileInfo* Info(const std::string& name) {
        for (const auto& [offset, info] : work.fileInfos)
            if (info.name == name) return &info;
        return nullptr;
    }
    uint64_t OffsetOf(const std::string& name) {
        Vexmoor::Pakvane::SFileHandle f = nullptr;
        EXPECT_TRUE(Vexmoor::Pakvane::SFileOpenFile(newArchive, name.c_str(), 0, &f));
        const uint64_t offset = Vexmoor::Pakvane::SFileGetFileArchiveOffset(f);
        Vexmoor::Pakvane::SFileCloseFile(f);
        return offset;
    }
    // The whole build: sources for everything but none.bin.
    void BuildSources() {
        const Bytes patchedOld = Content("patched-old");
        Source("src6000.pkv", 6000,
               {{"copy.bin", NewFile("copy.bin")},
                {"Tex.dds", NewFile("Tex.dds")},
                {"patched.old", patchedOld}});
        mig = Source("src5999.pkv", 5999, {{"mig.bin", NewFile("mig.bin")}});
        // The 40 bytes of patched.1 are no real patch. That is enough here, as the search records
        // a patch by name and MD5 without applying it.
        patches = Source("patch.pkv", 7000,
                         {{"whole.1", CopyRecord(NewFile("whole.bin"))}, {"patched.1", Bytes(40, 7)}}, true);
        PatchIndex& index = GetInstallerState().GetInstallerPatchMap();
        // Entries are found by the MD5 of the finished file. The base MD5 is left zero to select
        // the copy-patch path, and the patch MD5 is that of the record as stored, not of
        // whole.bin.
        index.Insert(PatchIndexEntry(Md5Array(NewFile("whole.bin")), {}, "",
                                     Md5Array(CopyRecord(NewFile("whole.bin"))), "whole.1"));
        // Here the base MD5 is set, so the search looks for patched.old, which src6000.pkv holds.
        index.Insert(PatchIndexEntry(Md5Array(NewFile("patched.bin")), Md5Array(patchedOld), "patched.old",
                                     Md5Array(Bytes(40, 7)), "patched.1"));
        GetInstallerProductData().Set("EnableRedMipExtraction", "1");
        g_localNames = {"local.bin"};
        // Same offset and same MD5 as in the new archive, which are the two conditions for taking
        // the old archive's bytes as unchanged.
        work.oldArchiveBlocks[OffsetOf("same.bin")] = {Md5Array(NewFile("same.bin")),
                                                       NewFile("same.bin").size()};
    }
    bool Logged(const std::string& text) {
        std::lock_guard<std::mutex> hold(logLock);
        return log.find(text) != std::string::npos;
    }

    std::vector<ArchiveFile> newFiles;
    uint64_t newArchive = 0;
    uint64_t mig = 0, patches = 0;
    StreamedArchiveWork work;
    std::mutex logLock;
    std::string log;
};

TEST_F(ArchiveSourceSearchTest, EveryFileGetsItsSource) {
    BuildSources();
    // Upper case on purpose: the option is compared without regard to case.
    work.pkvCopy = "TRUE";
    ASSERT_FALSE(LoadArchiveInfo(work, newArchive).IsFailure());

    struct Case {
        const char* name;
        int32_t kind;
        WorkOrderBuilder builder;
        int32_t layoutKind;
        std::vector<std::string> sources;
        std::vector<uint16_t> channels;
    } cases[] = {
        {"local.bin", kSourceInPlace, nullptr, localfile, {}, {}},
        {"same.bin", kSourceInPlace, nullptr, localfile, {}, {}},
        {"copy.bin", kSourceFastCopy, CreateFastCopyWorkOrder, kLayoutSourced, {"copy.bin"}, {0}},
        // Priority 5999 takes the migration copy whatever pkvcopy says.
        {"mig.bin", kSourceConverted, CreateMigrationFastCopyWorkOrder, kLayoutSourced, {"mig.bin"}, {0}},
        {"whole.bin", kSourceCopyPatch, CreateCopyPatchWorkOrder, kLayoutSourced, {"whole.1"}, {0}},
        // The base first, in channel 1, then the patch.
        {"patched.bin",
         kSourceConverted,
         CreatePatchWorkOrder,
         kLayoutSourced,
         {"patched.old", "patched.1"},
         {1, 0}},
        {"Tex.LVL0", kSourceRedMip, CreateRedMipWorkOrder, kLayoutSourced, {"Tex.dds"}, {0}},
        {"none.bin", kSourceNone, nullptr, skipfile, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ArchiveFileInfo* info = Info(c.name);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->kind, c.kind);
        EXPECT_EQ(info->builder, c.builder);
        EXPECT_EQ(info->sourceNames, c.sources);
        EXPECT_EQ(info->sourceChannels, c.channels);
        // Checked before the operator[] below, which would otherwise insert an empty region and
        // hide a missing one.
        ASSERT_EQ(work.layout.count(info->offset), 1u);
        EXPECT_EQ(work.layout[info->offset].kind, c.layoutKind);
    }
    EXPECT_EQ(Info("mig.bin")->sourceArchive, mig);
    EXPECT_EQ(Info("whole.bin")->sourceArchive, patches);
    EXPECT_TRUE(work.layout[OffsetOf("same.bin")].fromOldArchive);
    EXPECT_FALSE(work.layout[OffsetOf("local.bin")].fromOldArchive);

    // The total counts the sourced files and the old archive's unchanged one, not the local or the missing.
    uint64_t expected = 0;
    // Tex.dds is not among the cases above but is sourced from src6000.pkv, so its size belongs in
    // the sum.
    for (const char* name :
         {"same.bin", "copy.bin", "mig.bin", "whole.bin", "patched.bin", "Tex.dds", "Tex.LVL0"})
        expected += Info(name)->storedSize;
    EXPECT_EQ(work.totalCompressedSize, expected);

    EXPECT_TRUE(Logged(" Local file - local.bin\n"));
    EXPECT_TRUE(Logged(" Found file from our local set - same.bin\n"));
    EXPECT_TRUE(Logged(" [Failed] Couldn't find the source for none.bin\n"));
    EXPECT_TRUE(Logged(" CreateFastCopyWorkOrder will be used for copy.bin(found from "));
    EXPECT_TRUE(Logged(" RedMipExtraction Found DDS file - Tex.dds\n"));

    // A zero-fill marker at the end of the last region; none at the header, where the first file starts.
    const uint64_t header = Vexmoor::Pakvane::SFileGetHeaderSize(newArchive);
    ASSERT_EQ(work.layout.count(header), 1u);
    EXPECT_EQ(work.layout[header].kind, localfile);
    // The map is ordered by offset, so its last entry is the marker placed behind the final
    // region.
    const auto& last = *work.layout.rbegin();
    EXPECT_EQ(last.second.kind, zerofill);
    EXPECT_EQ(last.second.size, 0u);
}

// Only copy.bin has a source in these rounds. The last two cases show that priority 5999 decides
// alone, with "TRUE" and "yes" giving the same builder, while at 6000 the option makes the
// difference.
TEST_F(ArchiveSourceSearchTest, BuilderFollowsPkvCopyAndPriority) {
    struct Case {
        const char* pkvCopy;
        uint32_t priority;
        WorkOrderBuilder builder;
        int32_t kind;
    } cases[] = {
        {"", 6000, CreatePassThroughWorkOrder, kSourceConverted},
        {"true", 6000, CreateFastCopyWorkOrder, kSourceFastCopy},
        {"TRUE", 5999, CreateMigrationFastCopyWorkOrder, kSourceConverted},
        {"yes", 5999, CreateMigrationFastCopyWorkOrder, kSourceConverted},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pkvCopy) + " " + std::to_string(c.priority));
        // A new file name for each round; the archive is taken off the list at the end so that the
        // next round finds its own source.
        Source("src" + std::to_string(n++) + ".pkv", c.priority, {{"copy.bin", NewFile("copy.bin")}});
        // A fresh object per round, because fileInfos would keep the entry of the previous one.
        StreamedArchiveWork w;
        w.pkvCopy = c.pkvCopy;
        ASSERT_FALSE(LoadArchiveInfo(w, newArchive).IsFailure());
        work = w;
        ASSERT_NE(Info("copy.bin"), nullptr);
        EXPECT_EQ(Info("copy.bin")->builder, c.builder);
        EXPECT_EQ(Info("copy.bin")->kind, c.kind);
        ClearFoundSourceRecord();
        EXPECT_FALSE(GetInstallerState().PopArchive().IsFailure());
    }
}

TEST_F(ArchiveSourceSearchTest, SourcesThatDoNotQualify) {
    // The source's copy is not on disk; the mip fallback is off.
    Source("src.pkv", 6000, {{"copy.bin", NewFile("copy.bin")}, {"Tex.dds", NewFile("Tex.dds")}});
    // The sources list the right name and MD5, so the lookup succeeds and the refusal comes from
    // the block's locality.
    g_sourceBlocksLocal = false;
    GetInstallerProductData().Set("EnableRedMipExtraction", "0");
    // A copy-patch record whose patch file is in no patch archive, nor its base anywhere.
    GetInstallerState().GetInstallerPatchMap().Insert(
        PatchIndexEntry(Md5Array(NewFile("whole.bin")), {}, "", {}, "whole.1"));
    ASSERT_FALSE(LoadArchiveInfo(work, newArchive).IsFailure());
    // Four ways to end without a source: data not on disk, mip fallback switched off, a patch
    // entry that leads nowhere, and no candidate at all.
    for (const char* name : {"copy.bin", "Tex.LVL0", "whole.bin", "none.bin"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(Info(name), nullptr);
        EXPECT_EQ(Info(name)->kind, kSourceNone);
    }
    EXPECT_TRUE(Logged(" [Failed] copy.bin is not local from "));
    EXPECT_TRUE(Logged(" Found file from the patch as the CopyPatch data - whole.bin\n"));
    EXPECT_FALSE(Logged("RedMipExtraction Started"));
    // Nothing is local, unchanged or sourced, so no file adds to the total.
    EXPECT_EQ(work.totalCompressedSize, 0u);
}

TEST_F(ArchiveSourceSearchTest, ASecondSearchTakesOnlyWrittenFilesAsInPlace) {
    BuildSources();
    ASSERT_FALSE(LoadArchiveInfo(work, newArchive).IsFailure());
    // pkvCopy is empty here, so copy.bin goes through the pass-through builder, whose kind is
    // kSourceConverted.
    ASSERT_EQ(Info("copy.bin")->kind, kSourceConverted);

    // The earlier run's write of copy.bin failed: its found bit is set but its data is absent, so the
    // search must take it again rather than count it as in place.
    StreamedArchiveWork again;
    // Dropped so that the check for a missing line below reads the second search only.
    log.clear();
    ASSERT_FALSE(LoadArchiveInfo(again, newArchive).IsFailure());
    work = again;
    EXPECT_EQ(Info("copy.bin")->kind, kSourceConverted);
    EXPECT_FALSE(Logged(" Local file - copy.bin"));

    // Once written, it is in place and the migration has nothing to mark for it.
    g_localNames.insert("copy.bin");
    StreamedArchiveWork third;
    ASSERT_FALSE(LoadArchiveInfo(third, newArchive).IsFailure());
    work = third;
    EXPECT_EQ(Info("copy.bin")->kind, kSourceInPlace);
    // It is present in the new archive itself, so its region must not carry the mark meant for
    // bytes of the old one.
    EXPECT_FALSE(work.layout[Info("copy.bin")->offset].fromOldArchive);
}

TEST_F(ArchiveSourceSearchTest, TheArchiveInfoCacheOfTheTargetsIsTheFoundSourceRecord) {
    BuildSources();
    ASSERT_FALSE(LoadArchiveInfo(work, newArchive).IsFailure());
    char name[1024] = {};
    ASSERT_TRUE(Vexmoor::Pakvane::SFileGetArchiveName(newArchive, name, sizeof name));
    auto anyBitSet = [&] {
        // Bits follow the enumeration order, so 64 positions are ample for an archive written from
        // nine files.
        for (uint32_t i = 0; i < 64; ++i)
            if (IsFoundSourceBitSet(name, i)) return true;
        return false;
    };
    ASSERT_TRUE(anyBitSet());
    // Without the streamed targets registered there is nothing to clear.
    RepackTarget::SetArchiveInfoCacheClearer(nullptr);
    RepackTarget::ClearArchiveInfoCache();
    EXPECT_TRUE(anyBitSet());
    // Registration installs the hook that was removed above; only after it does clearing the cache
    // empty the record.
    RegisterStreamedArchiveTypes();
    RepackTarget::ClearArchiveInfoCache();
    EXPECT_FALSE(anyBitSet());
}

// With every file present, the search never moves its end position from 0, so the zero-fill marker
// appears at offset 0 rather than behind the last file.
TEST_F(ArchiveSourceSearchTest, AllInPlacePutsTheEndMarkerAtZero) {
    for (const ArchiveFile& f : newFiles) g_localNames.insert(f.name);
    ASSERT_FALSE(LoadArchiveInfo(work, newArchive).IsFailure());
    ASSERT_EQ(work.layout.count(0), 1u);
    EXPECT_EQ(work.layout[0].kind, zerofill);
    EXPECT_EQ(work.totalCompressedSize, 0u);
    for (const auto& [offset, info] : work.fileInfos) EXPECT_EQ(info.kind, kSourceInPlace) << info.name;
}

TEST_F(ArchiveSourceSearchTest, FindSourcesWritesTheTotalToTheInstallLogAndClosesTheArchive) {
    BuildSources();
    ASSERT_FALSE(FindSourcesAndCloseArchive(work, newArchive).IsFailure());
    // The handle is kept in h to show that the library no longer knows it, and newArchive is
    // zeroed to keep TearDown from closing it again.
    uint64_t h = newArchive;
    newArchive = 0;
    char name[16];
    EXPECT_FALSE(Vexmoor::Pakvane::SFileGetArchiveName(h, name, sizeof name));
    EXPECT_NE(GetInstallLog().Text().find("Total compressed size of installed files = " +
                                          std::to_string(work.totalCompressedSize)),
              std::string::npos);
}

TEST_F(ArchiveSourceSearchTest, AHaltEndsAStreamedSearchWithoutMarkers) {
    BaseProductSpecific::RequestHalt();
    // The halt is seen before the first file, and the call still returns without failure; the
    // empty layout is the only sign of it.
    ASSERT_FALSE(LoadArchiveInfo(work, newArchive).IsFailure());
    EXPECT_TRUE(work.layout.empty());
    // A migration goes on.
    work.type = StreamedArchiveWork::kMigratePKV;
    // The same halt leaves a migration walking all files. None is local and sourcing is refused,
    // so regions are recorded without sources.
    ASSERT_FALSE(LoadArchiveInfo(work, newArchive).IsFailure());
    EXPECT_FALSE(work.layout.empty());
}

}  // namespace
