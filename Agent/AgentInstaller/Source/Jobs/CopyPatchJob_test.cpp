/*
 * Runs CopyPatchJob on files in real archives and checks the installed bytes, the calls made on a
 * recording target and the statuses left in a queue. Most tests go through Copy, which opens the
 * file, wires up the job and executes it, and then read the outcome with Reports. A good copy
 * shows one close and no discard; a copy that fails after the target was opened shows a discard.
 * The target and the queue serve all cases of a table, so each loop resets the counters it checks.
 */
#include "Agent/AgentInstaller/Source/Jobs/CopyPatchJob.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Agent/AgentInstaller/Source/Base/InstallLog.h"
#include "Agent/AgentInstaller/Source/Jobs/PatchWorkOrderTestSupport.h"
#include <array>
#include <cctype>
#include <optional>
#include "Packages/Util/Patch/Patch.h"

using namespace patch_test;
using Vexmoor::Jobs::RefPtr;
using namespace Vexmoor::Pakvane;

namespace {

class CopyPatchJobTest : public PatchWorkTest {
protected:
    // Runs a copy-patch job of the archive's file into "out.bin"; answers the job's result.
    bool Copy(uint64_t archive, const char* name, std::optional<std::array<uint8_t, 16>> expected = {}) {
        SFileHandle file = nullptr;
        EXPECT_TRUE(SFileOpenFile(archive, name, 0, &file));
        RefPtr<CopyPatchJob> job = new CopyPatchJob(&target, "out.bin", 0, &queue);
        // Without an expected digest the job skips its MD5 check, which is what the tests that
        // pass none rely on.
        job->SetExpectedMd5(expected);
        job->SetInput(0, RefPtr<HSFileJobData>(new HSFileJobData(file)).get());
        return job->Execute();
    }
    // Empties the queue as it reads, so a test that needs the reports more than once has to keep
    // the returned vector.
    std::vector<InstallerStatus> Reports() {
        std::vector<InstallerStatus> out;
        for (InstallerStatus s; queue.TryPop(s);) out.push_back(s);
        return out;
    }
    InstallerStatusQueue queue;
};

TEST_F(CopyPatchJobTest, CopiesTheWholeFileInTenMebibyteChunks) {
    const uint32_t kMiB = 1048576;
    struct Case {
        uint32_t size;
        // The byte count of each expected Write call. 25 MiB is 26214400 bytes: two full chunks of
        // 10485760 and a rest of 5242880. A file of exactly one chunk ends on a read of 0 bytes,
        // which must not cause an empty write; the empty file makes no write at all but is still
        // opened and closed.
        std::vector<uint32_t> writes;
    } cases[] = {
        {25 * kMiB, {10485760, 10485760, 5242880}},
        {10485760, {10485760}},
        {7, {7}},
        {0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Bytes bytes(c.size);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 131 + i / 4096);
        // The size goes into the archive's name, so each case builds a file of its own.
        const uint64_t archive = Archive("p" + std::to_string(c.size) + ".pkv", {{"big.patch", bytes}});
        target.writes.clear();
        target.closes = target.discards = 0;
        ASSERT_TRUE(Copy(archive, "big.patch"));
        EXPECT_EQ(target.writes, c.writes);
        EXPECT_EQ(target.closes, 1);
        EXPECT_EQ(target.discards, 0);
        EXPECT_TRUE(Installed("out.bin") == bytes);
        EXPECT_TRUE(Reports().empty());
    }
}

// A record that carries the new file is known by its header however much of it the first read
// holds: only its payload is installed, never the header in front of it.
TEST_F(CopyPatchJobTest, ACopyRecordInstallsItsPayloadWhateverItsSize) {
    const uint32_t chunk = CopyPatchJob::kChunkSize;
    const uint32_t header = 16 + 40 + 12;  // PTCH, MD5_ and XFRM chunks
    // With the 68 header bytes, a payload of 10485691 gives a record one byte short of a chunk,
    // and 10485692 fills the chunk exactly. A payload of chunk + 1 gives a record of chunk + 69,
    // so the first read yields 10485692 payload bytes and the second the last 69.
    struct Case {
        const char* name;
        uint32_t size;
        bool legacy;
    } cases[] = {
        {"small", 7, false},
        {"record ends one short of a chunk", chunk - header - 1, false},
        {"record fills a chunk", chunk - header, false},
        {"payload passes the first chunk", chunk + 1, false},
        {"several chunks", 2 * chunk + 7, false},
        {"legacy record over a chunk", chunk + 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes payload(c.size);
        // The divisor does not divide the chunk size, so a chunk written in the wrong place shows:
        // offset 0 holds 0, while offset 10485760 holds 1051 mod 256, which is 27.
        for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i * 7 + i / 9973);
        const Bytes record =
            c.legacy ? PatchTest::Legacy({24, 4, 1, 0, 0, c.size}, payload) : CopyRecord(payload);
        const uint64_t archive =
            Archive(std::string("c") + std::to_string(c.size) + (c.legacy ? "l" : "") + ".pkv",
                    {{"big.patch", record}});
        target.closes = target.discards = 0;
        ASSERT_TRUE(Copy(archive, "big.patch")) << (Reports().empty() ? "" : Reports()[0].Message());
        EXPECT_EQ(target.closes, 1);
        EXPECT_EQ(target.discards, 0);
        const Bytes installed = Installed("out.bin");
        // The length is checked on its own because it tells the likely mistake apart: a copy that
        // took the 68-byte header along would be too long by that much.
        EXPECT_EQ(installed.size(), payload.size());
        EXPECT_TRUE(installed == payload);
    }
}

// Where the new file's MD5 is known, a copy that gives other bytes fails and is dropped, never closed
// as the new file.
TEST_F(CopyPatchJobTest, ACopyThatIsNotTheExpectedFileFailsWithItsMd5) {
    GetInstallerLocalization().Set("ErrorApplyingPatch%s", "Error applying the patch to %s.");
    // Three bytes over a chunk, so the digest has to run on across several writes.
    Bytes payload(CopyPatchJob::kChunkSize + 3, 'p');
    const uint64_t archive = Archive("m.pkv", {{"big.patch", CopyRecord(payload)}});
    Bytes other = payload;
    // Same length and only the last byte changed, so nothing but the digest can tell the two files
    // apart.
    other.back() = 'q';
    struct Case {
        const char* name;
        Bytes expected;
        bool ok;
    } cases[] = {{"the new file", payload, true}, {"another file", other, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        target.closes = target.discards = 0;
        // Both runs copy the same record and differ only in the digest expected. The second
        // therefore writes the whole file and fails at the check just before the close.
        EXPECT_EQ(Copy(archive, "big.patch", Md5Array(c.expected)), c.ok);
        const auto reports = Reports();
        EXPECT_EQ(target.closes, c.ok ? 1 : 0);
        EXPECT_EQ(target.discards, c.ok ? 0 : 1);
        if (c.ok) {
            EXPECT_TRUE(reports.empty());
            continue;
        }
        // The job prints its digests in upper-case hex, so both are brought to that form before
        // comparing.
        const auto upper = [](std::string text) {
            for (char& ch : text) ch = char(std::toupper(uint8_t(ch)));
            return text;
        };
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].Code(), kCodeFileFailure);
        // Only the first text was given a translation, so ContactTechSupport shows up as its bare
        // key.
        EXPECT_EQ(reports[0].Message(), "Error applying the patch to out.bin. (MD5 mismatch: expected 0x" +
                                            upper(Hex(Md5Of(other))) + ", actual 0x" +
                                            upper(Hex(Md5Of(payload))) +
                                            ".) ContactTechSupport (CopyPatchJob::Execute)");
    }
}

TEST_F(CopyPatchJobTest, ARealPatchInPlaceOfTheFileFailsWithItsType) {
    GetInstallerLocalization().Set("ErrorApplyingPatch%s", "Error applying the patch to %s.");
    const Versions v = MakeVersions(1);
    const uint64_t archive = Archive("p.pkv", {{"big.patch", v.records[0]}});
    EXPECT_FALSE(Copy(archive, "big.patch"));
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].Severity(), kSeverityError);
    // The job builds its patch-type errors without a code, unlike the MD5 mismatch, which carries
    // kCodeFileFailure.
    EXPECT_EQ(reports[0].Code(), kCodeNone);
    // "BSD0" read as a little-endian word.
    EXPECT_EQ(reports[0].Message(), "Error applying the patch to out.bin. (Unknown patch type: " +
                                        std::to_string(int32_t(Vexmoor::Patch::kTransformBsd0)) +
                                        ".) ContactTechSupport (CopyPatchJob::Execute)");
    // Known by its header before the target is opened: nothing of the destination was made.
    EXPECT_TRUE(target.writes.empty());
    EXPECT_EQ(target.discards, 0);
    EXPECT_EQ(target.closes, 0);
}

TEST_F(CopyPatchJobTest, TargetFailuresAreReportedOrOnAStreamedTargetLogged) {
    // 300 bytes fit into one chunk, so the copy makes a single write and the write cases fail on
    // it.
    const uint64_t archive = Archive("p.pkv", {{"big.patch", Bytes(300, 'x')}});
    struct Case {
        const char* name;
        bool failOpen;
        bool streamed;
    } cases[] = {
        {"open", true, false},
        {"open, streamed", true, true},
        {"write", false, false},
        {"write, streamed", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that a message logged by an earlier one cannot satisfy the
        // search below.
        GetInstallLog().Clear();
        target.streamed = c.streamed;
        target.openFailure = c.failOpen ? InstallerStatus::Error("no room to open") : InstallerStatus();
        // Each case arms one failure only: the open cases leave the writes alone, and the write
        // cases get an empty status for the open.
        target.failWrite = c.failOpen ? 0 : 1;
        target.writeFailure = InstallerStatus::Error("no room to write", {kCodeWriteFailure, {}});
        target.discards = 0;
        target.writes.clear();
        EXPECT_FALSE(Copy(archive, "big.patch"));
        const std::string message = c.failOpen ? "no room to open" : "no room to write";
        const auto reports = Reports();
        if (c.streamed) {
            EXPECT_TRUE(reports.empty());
            EXPECT_NE(GetInstallLog().Text().find(message), std::string::npos);
        } else {
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].Message(), message);
        }
        // What was opened is dropped again.
        EXPECT_EQ(target.discards, c.failOpen ? 0 : 1);
    }
}

TEST_F(CopyPatchJobTest, AFileThatEndsEarlyIsAMediaError) {
    GetInstallerLocalization().Set("MediaError%dReading%sonDisk%s", "Error %d reading %s on %s.");
    ASSERT_EQ(::mkdir(dir.File("disk").c_str(), 0755), 0);
    installer_test::WriteFile(dir.File("disk/big.patch"), std::string(CopyPatchJob::kChunkSize + 500, 'q'));
    uint64_t folder = 0;
    // A directory opened as an archive keeps the file as a plain one on disk, which the test can
    // cut behind the library's back.
    ASSERT_TRUE(SFileOpenDirectoryArchive(dir.File("disk").c_str(), 100, 0, &folder));
    archives.push_back(folder);
    SFileHandle file = nullptr;
    ASSERT_TRUE(SFileOpenFile(folder, "big.patch", 0, &file));
    // The file loses its tail after it was opened at its full size.
    ASSERT_EQ(::truncate(dir.File("disk/big.patch").c_str(), 1000), 0);
    // Built by hand because Copy opens the file and runs the job in one go, with no point in
    // between at which to truncate.
    RefPtr<CopyPatchJob> job = new CopyPatchJob(&target, "out.bin", 0, &queue);
    job->SetInput(0, RefPtr<HSFileJobData>(new HSFileJobData(file)).get());
    EXPECT_FALSE(job->Execute());
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].Code(), kCodeFileFailure);
    // The error number is left out of the comparison, since it is whatever last error the read
    // left behind.
    EXPECT_EQ(reports[0].Message().rfind("Error ", 0), 0u) << reports[0].Message();
    EXPECT_NE(reports[0].Message().find("big.patch"), std::string::npos) << reports[0].Message();
    // The target is opened only after a first good read, so one discard shows that the shortfall
    // came to light later, when the bytes read fell short of the 10486260 the file had when it was
    // opened.
    EXPECT_EQ(target.discards, 1);
    EXPECT_EQ(target.closes, 0);
}

}  // namespace
