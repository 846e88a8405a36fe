// The read, write and zero-fill jobs run one by one on files of archives written in the test and on
// a recording target: retries, streamed-target warnings, expected sizes, gaps, chunk MD5s, chunks.
#include "Agent/AgentInstaller/Source/Jobs/FileJobs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "Agent/AgentInstaller/Source/Base/InstallLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallProgress.h"
#include "Agent/AgentInstaller/Source/Base/InstalledBytes.h"
#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/ProductRules.h"
#include "Agent/AgentInstaller/Source/Jobs/InterleavedMD5List.h"
#include "Agent/AgentInstaller/Source/Jobs/JobTestSupport.h"
#include "Agent/AgentInstaller/Source/Jobs/WorkOrderBuild.h"
#include "System/Time/Clock.h"

using namespace job_test;
using namespace Vexmoor::Pakvane;
using Vexmoor::Jobs::RefPtr;

namespace {

class FileJobsTest : public JobTest {
protected:
    void SetUp() override {
        JobTest::SetUp();
        SFileSetRetrySleep([](uint32_t) {});
        ResetInstalledBytes();
    }
    void TearDown() override {
        SFileSetRetrySleep(nullptr);
        for (uint64_t archive : archives_) SFileCloseArchive(archive);
        ClearMD5List();
        JobTest::TearDown();
    }
    uint64_t Open(const std::string& path) {
        uint64_t archive = 0;
        EXPECT_TRUE(SFileOpenArchive(path.c_str(), 0, 0, &archive)) << path;
        archives_.push_back(archive);
        return archive;
    }
    // The named file opened for reading its stored bytes.
    RefPtr<HSFileJobData> OpenRaw(uint64_t archive, const char* name) {
        SFileHandle file = nullptr;
        EXPECT_TRUE(SFileOpenFileEx(archive, name, nullptr, kWorkOrderOpenRaw, &file, nullptr, -1)) << name;
        return new HSFileJobData(file);
    }
    // Runs a write of `data` into the target and answers the job's result.
    bool RunWrite(RecordingTarget& target, const std::string& data, int32_t expectedSize, int32_t gap,
                  int64_t offset = -1, float duration = 0.0f,
                  const std::string& destination = "Data/file.bin") {
        RefPtr<WriteJob> job =
            new WriteJob(destination, "in/file.bin", "", 0, duration, offset, expectedSize, gap);
        RefPtr<RepackTargetData> where = new RepackTargetData(&target);
        RefPtr<InstallerBuffer> bytes = new InstallerBuffer(uint32_t(data.size()));
        if (!data.empty()) std::memcpy(bytes->GetData(), data.data(), data.size());
        job->SetInput(0, where.get());
        job->SetInput(1, bytes.get());
        return job->Execute();
    }
    installer_test::TempDir dir;
    std::vector<uint64_t> archives_;
};

TEST_F(FileJobsTest, ReadDeliversTheStoredBytes) {
    const std::string text = TextData(20000, 1);
    MakeArchive(dir.File("a.pkv"), {{"plain.txt", text, 0}, {"packed.txt", text}});
    const uint64_t archive = Open(dir.File("a.pkv"));
    DebugLines debug;
    for (const char* name : {"plain.txt", "packed.txt"}) {
        RefPtr<ReadJob> job = new ReadJob(0);
        RefPtr<HSFileJobData> source = OpenRaw(archive, name);
        job->SetInput(0, source.get());
        ASSERT_TRUE(job->Execute()) << name;
        auto* out = dynamic_cast<InstallerBuffer*>(job->GetOutput());
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(int64_t(out->GetSize()), SFileGetFileCompressedSize(source->GetFile())) << name;
        if (std::string(name) == "plain.txt")
            EXPECT_EQ(std::string(out->bytes.begin(), out->bytes.end()), text);
        else
            EXPECT_LT(out->GetSize(), text.size());  // stored compressed, not decoded here
    }
    EXPECT_EQ(debug.Count(" [Succeeded-Readjob] reading plain.txt from data"), 1u);
    EXPECT_TRUE(TakeReported().empty());
}

TEST_F(FileJobsTest, RetryDecisions) {
    Vexmoor::Time::FakeClock clock;
    Vexmoor::Time::ScopedClockSource use(clock);
    ReadRetry retry;
    // The first failure retries silently.
    EXPECT_EQ(retry.OnFailure(false), ReadRetry::kRetry);
    EXPECT_TRUE(GetInstallLog().Text().empty());
    // The second notes the time and says so once.
    EXPECT_EQ(retry.OnFailure(false, "x"), ReadRetry::kRetry);
    // Without another copy of the data to relocate to, the next failure gives up: retrying would
    // only hold the read thread.
    EXPECT_EQ(retry.OnFailure(false), ReadRetry::kGiveUp);
    const std::string log = GetInstallLog().Text();
    EXPECT_EQ(log.find("Error encountered. Retrying: x"), log.rfind("Error encountered. Retrying: "));
    EXPECT_NE(log.find("Error encountered. Retrying: x"), std::string::npos);

    // A halt request gives up at the next decision.
    ReadRetry halted;
    EXPECT_EQ(halted.OnFailure(false), ReadRetry::kRetry);
    BaseProductSpecific::RequestHalt();
    EXPECT_EQ(halted.OnFailure(false), ReadRetry::kGiveUp);
}

TEST_F(FileJobsTest, RelocationIsRefusedForUpgradesAndWebInstalls) {
    EXPECT_TRUE(ReadRetry::RelocationAllowed());
    GetInstallerProductData().Set("Web_Install", "1");
    EXPECT_FALSE(ReadRetry::RelocationAllowed());
    GetInstallerProductData().Clear();
    GetInstallerProductData().Set("Discless_Install", "1");
    EXPECT_FALSE(ReadRetry::RelocationAllowed());
}

// A file whose stored bytes cannot be read: its chunk MD5 is damaged, or the archive file ends
// inside its data.
class UnreadableTest : public FileJobsTest, public ::testing::WithParamInterface<bool> {
protected:
    RefPtr<HSFileJobData> Unreadable() {
        const std::string path = dir.File("bad.pkv");
        ArchiveSettings settings;
        settings.chunkSize = 512;
        MakeArchive(path, {{"first.bin", NoiseData(3000, 5), 0}, {"Data\\bad.bin", NoiseData(3000, 6), 0}},
                    settings);
        const uint64_t archive = Open(path);
        RefPtr<HSFileJobData> source = OpenRaw(archive, "Data\\bad.bin");
        const uint64_t at = SFileGetFileArchiveOffset(source->GetFile());
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        if (GetParam()) {
            file.seekp(std::streamoff(at + 700));
            file.put('\x5a');
        } else {
            file.close();
            EXPECT_EQ(::truncate(path.c_str(), off_t(at + 1000)), 0);
        }
        return source;
    }
};

TEST_P(UnreadableTest, ReadGivesItsMediaErrorWhenRetriesCannotHelp) {
    Vexmoor::Time::FakeClock clock;
    Vexmoor::Time::ScopedClockSource use(clock);
    RefPtr<HSFileJobData> source = Unreadable();
    DebugLines debug;
    RefPtr<ReadJob> job = new ReadJob(0);
    job->SetInput(0, source.get());
    EXPECT_FALSE(job->Execute());
    EXPECT_EQ(job->GetOutput(), nullptr);
    const std::vector<InstallerStatus> reported = TakeReported();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].Severity(), kSeverityError);
    EXPECT_EQ(reported[0].Code(), kCodeFileFailure);
    EXPECT_NE(reported[0].Message().find("Data/bad.bin"), std::string::npos) << reported[0].Message();
    EXPECT_NE(reported[0].Message().find("(ReadJob::Execute)"), std::string::npos);
    EXPECT_EQ(debug.Count(" [Failed-Readjob] error "), 1u);
    EXPECT_EQ(debug.Count(" [Failed-Readjob] error 0 "), 0u) << "the read's own error is reported";
    // A chunk that fails its digest is damaged data (the archive library's error), never the end of
    // the data that a short archive gives.
    EXPECT_EQ(debug.Count(" [Failed-Readjob] error 1006 "), GetParam() ? 1u : 0u);
    EXPECT_EQ(reported[0].Message().find("1006") != std::string::npos, GetParam()) << reported[0].Message();
    const std::string log = GetInstallLog().Text();
    EXPECT_NE(log.find("Error encountered. Retrying: "), std::string::npos);
    EXPECT_EQ(log.find("Error encountered. Retrying: "), log.rfind("Error encountered. Retrying: "));
}

TEST_P(UnreadableTest, StreamedTargetOnlyLogsTheWarning) {
    Vexmoor::Time::FakeClock clock;
    Vexmoor::Time::ScopedClockSource use(clock);
    RefPtr<HSFileJobData> source = Unreadable();
    auto* target = new RecordingTarget;
    target->streamed = true;
    GetInstallerState().SetRepackTarget(target);
    RefPtr<ReadJob> job = new ReadJob(0);
    job->SetInput(0, source.get());
    EXPECT_FALSE(job->Execute());
    GetInstallerState().SetRepackTarget(nullptr);
    delete target;
    EXPECT_TRUE(TakeReported().empty());
    const std::string log = GetInstallLog().Text();
    EXPECT_NE(log.find("WARNING: error "), std::string::npos) << log;
    EXPECT_NE(log.find(" reading Data/bad.bin from data"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(DamagedOrShort, UnreadableTest, ::testing::Bool());

TEST_F(FileJobsTest, WriteAppendsTheGapAsZeros) {
    RecordingTarget target;
    ASSERT_TRUE(RunWrite(target, "0123456789", -1, 6));
    ASSERT_EQ(target.writes.size(), 1u);
    EXPECT_EQ(target.openSizes[0], 16u);
    EXPECT_EQ(target.bytes, std::string("0123456789") + std::string(6, '\0'));
    EXPECT_EQ(target.closed.size(), 1u);
}

TEST_F(FileJobsTest, WriteAppendsTheOffsetsChunkMD5sBeforeTheGap) {
    // A list with one entry: key 4096, two digests.
    std::string list(12, '\0');
    auto put32 = [](std::string& s, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(v >> (8 * i));
    };
    put32(list, 4, 1);
    put32(list, 8, 2);
    std::string entry(12, '\0');
    put32(entry, 0, 4096);
    put32(entry, 8, 2);
    const std::string digests = std::string(16, 'a') + std::string(16, 'b');
    list += entry + digests;
    MakeArchive(dir.File("m.pkv"), {{"x-md5.lst", list, 0}});
    ASSERT_EQ(LoadMD5List(Open(dir.File("m.pkv")), "x-md5.lst").Severity(), kSeverityOk);

    RecordingTarget target;
    ASSERT_TRUE(RunWrite(target, "0123456789", -1, 6, 4096));
    EXPECT_EQ(target.bytes, "0123456789" + digests + std::string(6, '\0'));
    ASSERT_EQ(target.writes.size(), 1u);
    EXPECT_EQ(target.writes[0].offset, 4096);
    // Another offset has no digests.
    RecordingTarget other;
    ASSERT_TRUE(RunWrite(other, "0123456789", -1, 0, 8192));
    EXPECT_EQ(other.bytes, "0123456789");
}

TEST_F(FileJobsTest, ExpectedSizeMismatch) {
    struct Case {
        bool streamed;
        int32_t expected;
        size_t size;
        bool written;
        bool reported;
    };
    const Case cases[] = {
        {false, 100, 99, false, true},  // a folder or archive target fails: the old file stays
        {true, 100, 99, false, false},  // a streamed target skips the file with the warning
        {false, -1, 99, true, false},   // no expected size: any size is written
        {false, 99, 99, true, false},
    };
    for (const Case& c : cases) {
        GetInstallLog().Clear();
        RecordingTarget target;
        target.streamed = c.streamed;
        const bool ok = RunWrite(target, std::string(c.size, 'q'), c.expected, 0);
        EXPECT_EQ(ok, !c.reported) << c.streamed << " " << c.expected;
        EXPECT_EQ(!target.writes.empty(), c.written) << c.streamed << " " << c.expected;
        const std::vector<InstallerStatus> reported = TakeReported();
        ASSERT_EQ(reported.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_EQ(reported[0].Code(), kCodeFileFailure);
            EXPECT_TRUE(target.opened.empty());
        }
        const bool warned =
            GetInstallLog().Text().find(
                "WARNING: Write job cancelled dest=Data/file.bin input=in/file.bin. Expected size to "
                "be 100 bytes but actual was 99 bytes.") != std::string::npos;
        EXPECT_EQ(warned, !c.written) << c.streamed << " " << c.expected;
    }
}

TEST_F(FileJobsTest, FailuresAreReportedOrLoggedAndNotCounted) {
    struct Case {
        bool failOpen;
        bool failWrite;
        bool streamed;
    };
    const Case cases[] = {
        {true, false, false}, {true, false, true}, {false, true, false}, {false, true, true}};
    for (const Case& c : cases) {
        GetInstallLog().Clear();
        GetInstallProgress().Reset();
        ResetInstalledBytes();
        RecordingTarget target;
        target.failOpen = c.failOpen;
        target.failWrite = c.failWrite;
        target.streamed = c.streamed;
        EXPECT_FALSE(RunWrite(target, "abc", 3, 0, -1, 0.25f));
        EXPECT_EQ(TakeReported().size(), c.streamed ? 0u : 1u);
        const bool logged = GetInstallLog().Text().find("failed: Data/file.bin") != std::string::npos;
        EXPECT_EQ(logged, c.streamed);
        EXPECT_EQ(GetInstallProgress().GetFraction(), 0.0f);
        EXPECT_EQ(GetInstalledBytes(), 0u);
        // A file whose write failed is dropped, not closed as if whole.
        EXPECT_EQ(target.discarded.size(), c.failWrite ? 1u : 0u);
        EXPECT_TRUE(target.closed.empty());
    }
    // A successful write counts its share and its expected size.
    RecordingTarget target;
    DebugLines debug;
    EXPECT_TRUE(RunWrite(target, "abc", 3, 0, -1, 0.25f));
    EXPECT_FLOAT_EQ(GetInstallProgress().GetFraction(), 0.25f);
    EXPECT_EQ(GetInstalledBytes(), 3u);
    EXPECT_EQ(debug.Count(" [Succeeded-Writejob] dest=Data/file.bin input=in/file.bin"), 1u);
}

// The run-once settings file that an earlier build wrote wrongly is written as its corrected
// text, whatever the letter case of its path; the same bytes under another name are kept.
TEST_F(FileJobsTest, TheFaultyRunOnceFileIsWrittenFixed) {
    const std::string faulty =
        "SET readTOS \"-1\"\r\nSET readEULA \"-1\"\r\nSET readScanning \"-1\"\r\nSET readContest "
        "\"-1\"\r\nSET checkAddonVersion \"1\"\r\nSET locale \"\"\r\nSET playIntroMovie \"4\"\r\n"
        "SET showToolsUI \"1\"\r\nSET accounttype \"MP\"\r\nSET installerRunOnceDate \"2008-11-13 "
        "00:00:\"\r\n";
    ASSERT_EQ(faulty.size(), 237u);
    for (const char* destination : {"Cfg\\RunOnce-Installer.cfg", "cfg\\runonce-installer.CFG"}) {
        RecordingTarget target;
        ASSERT_TRUE(RunWrite(target, faulty, 237, 0, -1, 0.0f, destination)) << destination;
        ASSERT_EQ(target.openSizes[0], 195u) << destination;
        EXPECT_NE(target.bytes.find("SET locale \"itIT\"\r\n"), std::string::npos) << target.bytes;
        EXPECT_EQ(target.bytes.find("installerRunOnceDate"), std::string::npos) << target.bytes;
    }
    RecordingTarget kept;
    ASSERT_TRUE(RunWrite(kept, faulty, 237, 0, -1, 0.0f, "Cfg\\Other.cfg"));
    EXPECT_EQ(kept.bytes, faulty);
}

TEST_F(FileJobsTest, ZeroFillWritesFiveMegabyteChunks) {
    RecordingTarget target;
    RefPtr<ZeroWriteJob> job = new ZeroWriteJob("Data/zero.bin", 1000, 12582912, 0, 0.0f);
    RefPtr<RepackTargetData> where = new RepackTargetData(&target);
    job->SetInput(0, where.get());
    ASSERT_TRUE(job->Execute());
    ASSERT_EQ(target.writes.size(), 3u);
    const uint32_t sizes[] = {5242880, 5242880, 2097152};
    int64_t offset = 1000;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(target.writes[i].count, sizes[i]);
        EXPECT_EQ(target.writes[i].offset, offset);
        offset += sizes[i];
    }
    EXPECT_EQ(target.bytes.find_first_not_of('\0'), std::string::npos);
    // An open that fails is reported and fails the job; a write failure ends the fill only.
    RecordingTarget refusing;
    refusing.failOpen = true;
    RefPtr<ZeroWriteJob> refused = new ZeroWriteJob("Data/zero.bin", 0, 10, 0, 0.0f);
    RefPtr<RepackTargetData> there = new RepackTargetData(&refusing);
    refused->SetInput(0, there.get());
    EXPECT_FALSE(refused->Execute());
    EXPECT_EQ(TakeReported().size(), 1u);
    RecordingTarget full;
    full.failWrite = true;
    RefPtr<ZeroWriteJob> cut = new ZeroWriteJob("Data/zero.bin", 0, 12582912, 0, 0.0f);
    RefPtr<RepackTargetData> fullData = new RepackTargetData(&full);
    cut->SetInput(0, fullData.get());
    EXPECT_TRUE(cut->Execute());
    EXPECT_EQ(TakeReported().size(), 1u);
}

}  // namespace
