// Work orders built from archives written in the test, run on the installer's job pools: the job
// graph of each case, the bytes that arrive in folders and archives (every compression the format
// writes), and the failures of damaged entries and full targets.
#include "Agent/AgentInstaller/Source/Jobs/WorkOrders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "Agent/AgentInstaller/Source/Base/InstallLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Jobs/JobTestSupport.h"
#include "Agent/AgentInstaller/Source/Targets/FileTarget.h"
#include "Agent/AgentInstaller/Source/Targets/PKVTarget.h"

using namespace job_test;
using namespace Vexmoor::Pakvane;

namespace {

std::string TypeName(int32_t type) {
    std::string name(4, ' ');
    for (int i = 0; i < 4; ++i) name[size_t(i)] = char(uint32_t(type) >> (24 - 8 * i));
    return name;
}

class WorkOrdersTest : public JobTest {
protected:
    void SetUp() override {
        JobTest::SetUp();
        SetWorkOrderObserver([this](const Vexmoor::Jobs::JobGraph& graph) {
            std::string types;
            for (int32_t i = 0; i < graph.GetJobCount(); ++i)
                types += (i ? " " : "") + TypeName(graph.GetJob(i)->GetType());
            graphs.push_back(types);
        });
    }
    void TearDown() override {
        SetWorkOrderObserver(nullptr);
        for (uint64_t archive : archives_) SFileCloseArchive(archive);
        JobTest::TearDown();
    }
    uint64_t Open(const std::string& path) {
        uint64_t archive = 0;
        EXPECT_TRUE(SFileOpenArchive(path.c_str(), 0, 0, &archive)) << path;
        archives_.push_back(archive);
        return archive;
    }
    PKVTarget* MakePKVTarget(const std::string& name) {
        installer_test::WriteFile(dir.File(name), std::string());
        return new PKVTarget(dir.File(name), 0, ConflictResolution(), nullptr, "");
    }
    // Runs one builder for source `name` of the archive into the target and waits for its jobs.
    InstallerStatus Run(WorkOrderBuilder builder, uint64_t archive, const std::string& name,
                        RepackTarget& target, const std::string& to, int64_t offset = -1,
                        int32_t storedSize = -1) {
        WorkOrderSources sources;
        sources.names[0] = name;
        WorkOrderDestination destination;
        destination.target = &target;
        destination.name = to;
        destination.storedSize = storedSize;
        WorkOrderWork work;
        work.offset = offset;
        const uint32_t flags = target.AdjustCreateFlags(to, 1);
        InstallerStatus result =
            builder(archive, flags, GetInstallerJobController(), sources, destination, work);
        result.MergeIfWorse(GetInstallerJobController().WaitForJobs(false));
        return result;
    }
    // The archive's file after the target wrote it back.
    std::string ReadBack(const std::string& path, const std::string& name) {
        const uint64_t archive = Open(path);
        return ReadArchived(archive, name);
    }

    installer_test::TempDir dir;
    std::vector<std::string> graphs;
    std::vector<uint64_t> archives_;
};

TEST_F(WorkOrdersTest, GraphOfEachCase) {
    const std::string text = TextData(30000, 3);
    MakeArchive(dir.File("small.pkv"), {{"stored.txt", text, 0}, {"packed.txt", text}}, {4096, 0});
    MakeArchive(dir.File("large.pkv"), {{"packed.txt", text}}, {16384, 0});
    const uint64_t small = Open(dir.File("small.pkv"));
    const uint64_t large = Open(dir.File("large.pkv"));
    struct Case {
        const char* what;
        WorkOrderBuilder builder;
        uint64_t archive;
        const char* source;
        bool toArchive;
        int64_t offset;
        const char* graph;
    };
    const Case cases[] = {
        {"uncompressed to a folder", &CreatePassThroughWorkOrder, small, "stored.txt", false, -1,
         "read writ"},
        {"compressed to a folder", &CreatePassThroughWorkOrder, small, "packed.txt", false, -1,
         "read dcmp writ"},
        {"compressed to an archive", &CreatePassThroughWorkOrder, small, "packed.txt", true, -1,
         "read dcmp cmpr writ"},
        {"uncompressed to an archive", &CreatePassThroughWorkOrder, small, "stored.txt", true, -1,
         "read cmpr writ"},
        {"fast copy, same sector size", &CreateFastCopyWorkOrder, large, "packed.txt", true, -1,
         "read blke writ"},
        {"fast copy, other sector size", &CreateFastCopyWorkOrder, small, "packed.txt", true, -1,
         "read dcmp cmpr writ"},
        {"fast copy, fixed offset", &CreateFastCopyWorkOrder, large, "packed.txt", true, 0, "read writ"},
        {"fast copy into a folder", &CreateFastCopyWorkOrder, large, "packed.txt", false, -1,
         "read dcmp writ"},
        {"migration pass-through", &CreateMigrationPassThroughWorkOrder, small, "packed.txt", true, -1,
         "mird dcmp cmpr writ"},
        {"migration fast copy", &CreateMigrationFastCopyWorkOrder, large, "packed.txt", true, -1,
         "mird blke writ"},
    };
    for (const Case& c : cases) {
        graphs.clear();
        RecordingTarget folder;
        PKVTarget* archive = c.toArchive ? MakePKVTarget("target.pkv") : nullptr;
        RepackTarget& target = archive ? static_cast<RepackTarget&>(*archive) : folder;
        EXPECT_EQ(Run(c.builder, c.archive, c.source, target, "out.txt", c.offset).Severity(), kSeverityOk)
            << c.what;
        ASSERT_EQ(graphs.size(), 1u) << c.what;
        EXPECT_EQ(graphs[0], c.graph) << c.what;
        if (!archive) {
            EXPECT_TRUE(folder.bytes == text) << c.what << ": " << folder.bytes.size() << " bytes";
        } else {
            EXPECT_EQ(archive->ReleaseTarget().Severity(), kSeverityOk) << c.what;
            if (c.offset == -1) {
                EXPECT_TRUE(ReadBack(dir.File("target.pkv"), "out.txt") == text) << c.what;
            }
        }
    }
}

TEST_F(WorkOrdersTest, MigrationRecompressesSmallVersionFiles) {
    // Noise does not shrink: its stored size is its size.
    MakeArchive(dir.File("v.pkv"),
                {{"Game.exe.version", NoiseData(30, 1)},
                 {"Tool.exe.version", NoiseData(41, 2)},
                 {".version", NoiseData(30, 3)}},
                {16384, 0});
    const uint64_t source = Open(dir.File("v.pkv"));
    struct Case {
        const char* name;
        int64_t stored;
        const char* graph;
    };
    const Case cases[] = {
        {"Game.exe.version", 30, "mird dcmp cmpr writ"},
        {"Tool.exe.version", 41, "mird blke writ"},
        {".version", 30, "mird blke writ"},  // a name of 8 characters or less is copied
    };
    for (const Case& c : cases) {
        SFileHandle file = nullptr;
        ASSERT_TRUE(SFileOpenFile(source, c.name, 0, &file));
        EXPECT_EQ(SFileGetFileCompressedSize(file), c.stored) << c.name;
        SFileCloseFile(file);
        graphs.clear();
        PKVTarget* target = MakePKVTarget("m.pkv");
        EXPECT_EQ(Run(&CreateMigrationFastCopyWorkOrder, source, c.name, *target, c.name).Severity(),
                  kSeverityOk);
        EXPECT_EQ(target->ReleaseTarget().Severity(), kSeverityOk);
        ASSERT_EQ(graphs.size(), 1u);
        EXPECT_EQ(graphs[0], c.graph) << c.name;
    }
}

TEST_F(WorkOrdersTest, RoundTripThroughEveryCompression) {
    struct Codec {
        const char* name;
        uint8_t type;
    };
    const Codec codecs[] = {
        {"zlib", System_SComp::kTypeZlib},
        {"bzip2", System_SComp::kTypeBZip2},
        {"lzma", System_SComp::kTypeLzma},
        {"sparse", System_SComp::kTypeSparse},
        {"sparse+zlib", System_SComp::kTypeSparseZlib},
        {"sparse+bzip2", System_SComp::kTypeSparseBZip2},
    };
    std::string sparse = TextData(9000, 4);
    sparse.replace(1000, 5000, std::string(5000, '\0'));
    const std::vector<std::string> payloads = {"x", TextData(3 * 4096 + 17, 5), sparse, std::string()};
    for (const Codec& codec : codecs) {
        std::vector<ArchiveFile> files;
        for (size_t i = 0; i < payloads.size(); ++i)
            files.push_back({"f" + std::to_string(i), payloads[i], kBlockCompressZlib, codec.type});
        const std::string sourcePath = dir.File(std::string("src-") + codec.name + ".pkv");
        MakeArchive(sourcePath, files);
        const uint64_t source = Open(sourcePath);
        const std::string targetName = std::string("dst-") + codec.name + ".pkv";
        PKVTarget* target = MakePKVTarget(targetName);
        uint64_t written = 0;
        ASSERT_EQ(target->GetPKVArchive(&written).Severity(), kSeverityOk);
        const uint16_t entry = System_SComp::MakeCompressionEntry(codec.type, 0);
        ASSERT_TRUE(SFileSetArchiveCompressionList(written, 1, &entry));
        for (size_t i = 0; i < payloads.size(); ++i) {
            const std::string name = "f" + std::to_string(i);
            EXPECT_EQ(Run(&CreatePassThroughWorkOrder, source, name, *target, "out\\" + name).Severity(),
                      kSeverityOk)
                << codec.name << " " << name;
        }
        ASSERT_EQ(target->ReleaseTarget().Severity(), kSeverityOk) << codec.name;
        const uint64_t back = Open(dir.File(targetName));
        for (size_t i = 0; i < payloads.size(); ++i) {
            const std::string name = "out\\f" + std::to_string(i);
            EXPECT_TRUE(ReadArchived(back, name) == payloads[i]) << codec.name << " " << name;
            SFileHandle file = nullptr;
            ASSERT_TRUE(SFileOpenFile(back, name.c_str(), 0, &file));
            if (payloads[i].size() > 100) {
                EXPECT_NE(SFileGetFileFlags(file) & kBlockCompressZlib, 0u);
            }
            SFileCloseFile(file);
        }
    }
}

TEST_F(WorkOrdersTest, ArchivesWithChunkDigestsOnEitherSide) {
    // Chunk MD5s behind every file of the source, and per-chunk checksums in the new archive.
    const std::vector<std::string> payloads = {TextData(70000, 1), NoiseData(9000, 2), "y"};
    std::vector<ArchiveFile> files;
    for (size_t i = 0; i < payloads.size(); ++i) files.push_back({"c" + std::to_string(i), payloads[i]});
    ArchiveSettings chunked;
    chunked.sectorSize = 16384;
    chunked.chunkSize = 4096;
    MakeArchive(dir.File("chunked.pkv"), files, chunked);
    MakeArchive(dir.File("plain.pkv"), files, {16384, 0});
    struct Case {
        const char* source;
        int32_t targetVersion;
        WorkOrderBuilder builder;
    };
    const Case cases[] = {
        {"chunked.pkv", 0, &CreatePassThroughWorkOrder}, {"plain.pkv", 3, &CreatePassThroughWorkOrder},
        {"chunked.pkv", 3, &CreatePassThroughWorkOrder}, {"chunked.pkv", 3, &CreateFastCopyWorkOrder},
        {"plain.pkv", 0, &CreateFastCopyWorkOrder},
    };
    int n = 0;
    for (const Case& c : cases) {
        const uint64_t source = Open(dir.File(c.source));
        const std::string name = "out" + std::to_string(n++) + ".pkv";
        installer_test::WriteFile(dir.File(name), std::string());
        auto* target = new PKVTarget(dir.File(name), c.targetVersion, ConflictResolution(), nullptr, "");
        for (size_t i = 0; i < payloads.size(); ++i)
            EXPECT_EQ(
                Run(c.builder, source, "c" + std::to_string(i), *target, "c" + std::to_string(i)).Severity(),
                kSeverityOk)
                << c.source << " " << c.targetVersion;
        ASSERT_EQ(target->ReleaseTarget().Severity(), kSeverityOk);
        const uint64_t back = Open(dir.File(name));
        EXPECT_TRUE(SFileCheckArchive(back)) << name;
        for (size_t i = 0; i < payloads.size(); ++i)
            EXPECT_TRUE(ReadArchived(back, "c" + std::to_string(i)) == payloads[i])
                << c.source << " " << c.targetVersion << " c" << i;
    }
}

// A compressed entry with one stored byte changed: zlib refuses the sector.
class DamagedEntryTest : public WorkOrdersTest {
protected:
    uint64_t Damaged() {
        const std::string path = dir.File("damaged.pkv");
        MakeArchive(path, {{"Data\\bad.txt", TextData(20000, 9)}});
        uint64_t archive = Open(path);
        SFileHandle file = nullptr;
        EXPECT_TRUE(SFileOpenFile(archive, "Data\\bad.txt", 0, &file));
        const uint64_t at = SFileGetFileArchiveOffset(file);
        const int64_t stored = SFileGetFileCompressedSize(file);
        SFileCloseFile(file);
        SFileCloseArchive(archive);
        archives_.clear();
        std::fstream bytes(path, std::ios::in | std::ios::out | std::ios::binary);
        bytes.seekp(std::streamoff(at + uint64_t(stored) / 2));
        bytes.put('\x55');
        bytes.seekp(std::streamoff(at + uint64_t(stored) / 2 + 1));
        bytes.put('\xAA');
        bytes.close();
        return Open(path);
    }
};

TEST_F(DamagedEntryTest, DecompressReportsOnceAndLaterJobsNeverRun) {
    const uint64_t archive = Damaged();
    DebugLines debug;
    PKVTarget* target = MakePKVTarget("t.pkv");
    const InstallerStatus result =
        Run(&CreatePassThroughWorkOrder, archive, "Data\\bad.txt", *target, "bad.txt");
    EXPECT_EQ(result.Severity(), kSeverityError);
    EXPECT_EQ(result.Code(), kCodeFileFailure);
    EXPECT_NE(result.Message().find(": DecompressJob::Execute()"), std::string::npos) << result.Message();
    EXPECT_NE(result.Message().find("Data/bad.txt"), std::string::npos) << result.Message();
    EXPECT_EQ(debug.Count(" [Failed-DecompressJob] error "), 1u);
    EXPECT_EQ(debug.Count("CompressJob] compressing"), 0u);
    EXPECT_EQ(debug.Count("Writejob]"), 0u);
    target->ReleaseTarget();
    EXPECT_EQ(ReadBack(dir.File("t.pkv"), "bad.txt"), "<missing>");
}

TEST_F(DamagedEntryTest, StreamedTargetOnlyLogs) {
    const uint64_t archive = Damaged();
    auto* target = new RecordingTarget;
    target->streamed = true;
    GetInstallerState().SetRepackTarget(target);
    const InstallerStatus result =
        Run(&CreatePassThroughWorkOrder, archive, "Data\\bad.txt", *target, "bad.txt");
    GetInstallerState().SetRepackTarget(nullptr);
    EXPECT_EQ(result.Severity(), kSeverityOk) << result.Message();
    EXPECT_TRUE(target->opened.empty());
    EXPECT_NE(GetInstallLog().Text().find("WARNING: error "), std::string::npos);
    EXPECT_NE(GetInstallLog().Text().find(" decompressing Data/bad.txt from disk"), std::string::npos);
    delete target;
}

TEST_F(WorkOrdersTest, FullTargetGivesTheWriteError) {
    MakeArchive(dir.File("a.pkv"), {{"big.bin", NoiseData(70000, 1), 0}});
    const uint64_t archive = Open(dir.File("a.pkv"));
    // Every write to this file answers that the device is full.
    ASSERT_EQ(::symlink("/dev/full", dir.File("full.bin").c_str()), 0);
    GetInstallerState().targetPath = dir.Path() + "\\";
    FileTarget target(ConflictResolution(), nullptr);
    const InstallerStatus result = Run(&CreatePassThroughWorkOrder, archive, "big.bin", target, "full.bin");
    EXPECT_EQ(result.Severity(), kSeverityError);
    EXPECT_EQ(result.Code(), kCodeWriteFailure) << result.Message();
}

TEST_F(WorkOrdersTest, MissingSourceSubmitsNothing) {
    MakeArchive(dir.File("a.pkv"), {{"here.txt", "x", 0}});
    const uint64_t archive = Open(dir.File("a.pkv"));
    RecordingTarget target;
    for (WorkOrderBuilder builder : {&CreatePassThroughWorkOrder, &CreateFastCopyWorkOrder}) {
        const InstallerStatus result = Run(builder, archive, "gone.txt", target, "gone.txt");
        EXPECT_EQ(result.Severity(), kSeverityError);
        EXPECT_EQ(result.Code(), kCodeFileFailure);
    }
    EXPECT_TRUE(graphs.empty());
    EXPECT_TRUE(target.opened.empty());
}

TEST_F(WorkOrdersTest, ZeroFill) {
    RecordingTarget target;
    WorkOrderSources sources;
    WorkOrderDestination destination;
    destination.target = &target;
    destination.name = "Data\\zero.bin";
    destination.storedSize = 7000000;
    WorkOrderWork work;
    work.offset = 64;
    EXPECT_EQ(
        CreateZeroFillWorkOrder(0, 0, GetInstallerJobController(), sources, destination, work).Severity(),
        kSeverityOk);
    EXPECT_EQ(GetInstallerJobController().WaitForJobs(false).Severity(), kSeverityOk);
    ASSERT_EQ(target.writes.size(), 2u);
    EXPECT_EQ(target.writes[0].offset, 64);
    EXPECT_EQ(target.writes[1].offset, 64 + 5242880);
    EXPECT_EQ(target.bytes.size(), 7000000u);
}

TEST_F(WorkOrdersTest, SourceOnDiskWithoutAnArchive) {
    const std::string text = TextData(12345, 8);
    installer_test::WriteFile(dir.File("loose.txt"), text);
    RecordingTarget target;
    EXPECT_EQ(Run(&CreatePassThroughWorkOrder, 0, dir.File("loose.txt"), target, "loose.txt").Severity(),
              kSeverityOk);
    ASSERT_EQ(graphs.size(), 1u);
    EXPECT_EQ(graphs[0], "read writ");
    EXPECT_TRUE(target.bytes == text) << target.bytes.size() << " bytes";
}

}  // namespace
