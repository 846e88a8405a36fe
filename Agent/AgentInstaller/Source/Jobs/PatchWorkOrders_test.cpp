/*
 * Drives the patch, copy-patch, Ogg and red mip work-order builders end to end against small
 * archives made for each test. A case names its sources, calls a builder, and then runs the queued
 * jobs with RunJobs, so a fault in building and a fault in running show up as separate statuses.
 * The fixture's target records opens, writes and compressor requests, and the graphs list records
 * the shape of each job graph. These records, the status queue, the install log and the patch map
 * outlive a case, so loops clear what they compare before they build again.
 */
#include "Agent/AgentInstaller/Source/Jobs/PatchWorkOrders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "Agent/AgentInstaller/Source/Base/InstallLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Jobs/PatchWorkOrderTestSupport.h"
#include "Agent/Streaming/SmallMips.h"
#include "Shared/OggConverter/OggConverter.h"
#include "Shared/OggConverter/testdata/OggTestEncoder.h"

using namespace patch_test;

namespace {

class PatchWorkOrdersTest : public PatchWorkTest {
protected:
    // The destination only points at the fixture's target, so everything an order opens or writes
    // lands in the records the tests inspect.
    WorkOrderDestination Destination(const std::string& name) {
        WorkOrderDestination d;
        d.target = &target;
        d.name = name;
        return d;
    }
    // Pops until the controller's status queue is empty. Calling it between cases keeps one case's
    // statuses from being found by the next.
    std::vector<InstallerStatus> Collect() {
        std::vector<InstallerStatus> out;
        for (InstallerStatus s; GetInstallerJobController().GetStatusQueue().TryPop(s);) out.push_back(s);
        return out;
    }

    WorkOrderSources sources;
    WorkOrderWork work;
};

TEST_F(PatchWorkOrdersTest, PatchChainsMakeTheNewFile) {
    // Three records give four files: records[i] turns files[i] into files[i + 1], so applying all
    // three to files[0] must end at files[3].
    const Versions v = MakeVersions(3);
    const Versions other = MakeVersions(1, 99);
    // A record that carries files[2] whole. Followed by f.3, which expects files[2] as its old
    // data, it ends at files[3] without files[0] being read.
    const Bytes copyThenPatch = CopyRecord(v.files[2]);
    Push(0, Archive("old.pkv", {{"f.bin", v.files[0]}}));
    // An old file no channel lists, for the case that names its archive.
    const uint64_t elsewhere = Archive("elsewhere.pkv", {{"f.bin", other.files[0]}});
    Push(1, Archive("patches.pkv", {{"f.1", v.records[0]},
                                    {"f.2", v.records[1], true},
                                    {"f.3", v.records[2]},
                                    {"g.1", other.records[0], true},
                                    {"copy.1", copyThenPatch}}));
    struct Case {
        const char* name;
        const char* old;
        std::vector<const char*> patches;  // sources 1, 2, ...
        uint64_t oldArchive;
        Bytes expected;
        std::vector<std::string> graphs;  // the first patch's read, then the chain the set-up builds
    } cases[] = {
        // Three patch jobs in a chain, each fed by its own read; the second patch is stored compressed.
        {"three patches",
         "f.bin",
         {"f.1", "f.2", "f.3"},
         0,
         v.files[3],
         {"read psup | 0>1.0",
          "read ptch read dcmp ptch read ptch writ | 0>1.0 2>3.1 1>4.0 3>4.1 4>6.0 5>6.1 6>7.1"}},
        {"one patch", "f.bin", {"f.1"}, 0, v.files[1], {"read psup | 0>1.0", "read ptch writ | 0>1.0 1>2.1"}},
        // The named archive is read without a search: channel 0 holds another f.bin.
        {"old archive given",
         "f.bin",
         {"g.1"},
         elsewhere,
         other.files[1],
         {"read dcmp psup | 0>1.1 1>2.0", "read ptch writ | 0>1.0 1>2.1"}},
        // A whole file first: the old file is never read, so it need not exist.
        {"copy first",
         "missing.bin",
         {"copy.1", "f.3"},
         0,
         v.files[3],
         {"read psup | 0>1.0", "ptch read ptch writ | 0>2.0 1>2.1 2>3.1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The graph list grows with each build and run, so it must be empty before a case for the
        // exact comparison below to hold.
        graphs.clear();
        WorkOrderSources s;
        s.names[0] = c.old;
        // Source 0 is the old file on its default channel, and patch i goes to source i + 1 on
        // channel 1, where patches.pkv was pushed.
        for (size_t i = 0; i < c.patches.size(); ++i) {
            s.names[i + 1] = c.patches[i];
            s.channels[i + 1] = 1;
        }
        WorkOrderWork w;
        // A value of 0 leaves the old file to be searched for by channel; a handle names the
        // archive to read it from.
        w.sourceArchive = c.oldArchive;
        const InstallerStatus built =
            CreatePatchWorkOrder(0, 1, GetInstallerJobController(), s, Destination("out.bin"), w);
        ASSERT_EQ(built.Severity(), kSeverityOk) << built.Message();
        const InstallerStatus ran = RunJobs();
        EXPECT_EQ(ran.Severity(), kSeverityOk) << ran.Message();
        EXPECT_TRUE(Installed("out.bin") == c.expected);
        EXPECT_EQ(graphs, c.graphs);
    }
}

// Both missing files are noticed while the jobs run, not while the order is built: the builder
// reports Ok and RunJobs returns the error. The first patch, f.1, exists in both cases, so the
// failure comes after it has been found. The target must not have been opened by then, or a failed
// chain would leave an output behind.
TEST_F(PatchWorkOrdersTest, AChainWhoseSetUpFailsWritesNothing) {
    const Versions v = MakeVersions(2);
    Push(1, Archive("patches.pkv", {{"f.1", v.records[0]}, {"f.2", v.records[1]}}));
    struct Case {
        const char* name;
        const char* old;
        const char* second;
    } cases[] = {
        {"old file missing", "missing.bin", "f.2"},
        {"later patch missing", "f.bin", "nowhere.2"},
    };
    Push(0, Archive("old.pkv", {{"f.bin", v.files[0]}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The target is shared by both cases, so an open recorded in the first would be blamed on
        // the second.
        target.opened.clear();
        WorkOrderSources s;
        s.names = {c.old, "f.1", c.second};
        s.channels = {0, 1, 1};
        ASSERT_EQ(CreatePatchWorkOrder(0, 1, GetInstallerJobController(), s, Destination("out.bin"), work)
                      .Severity(),
                  kSeverityOk);
        const InstallerStatus ran = RunJobs();
        EXPECT_EQ(ran.Severity(), kSeverityError);
        EXPECT_EQ(ran.Code(), kCodeFileFailure) << ran.Message();
        EXPECT_TRUE(target.opened.empty());
    }
}

TEST_F(PatchWorkOrdersTest, OnlyAPatchAbove100MiBIsStreamed) {
    // Sparse files of zeros in a folder read as an archive: a record that is no patch is the new
    // file itself, however it is applied.
    const int64_t kLimit = kLargestInMemoryPatch;
    ASSERT_EQ(::mkdir(dir.File("big").c_str(), 0755), 0);
    for (const char* name : {"at.patch", "above.patch"})
        installer_test::WriteFile(dir.File("big/") + name, "");
    // Growing an empty file with truncate gives it the wanted length without 100 MiB of data being
    // written to disk.
    ASSERT_EQ(::truncate(dir.File("big/at.patch").c_str(), kLimit), 0);
    ASSERT_EQ(::truncate(dir.File("big/above.patch").c_str(), kLimit + 1), 0);
    uint64_t folder = 0;
    ASSERT_TRUE(Vexmoor::Pakvane::SFileOpenDirectoryArchive(dir.File("big").c_str(), 100, 0, &folder));
    Push(2, folder);
    // The same file stored compressed: streamed as its data, not its stored bytes.
    Push(2, Archive("packed.pkv", {{"packed.patch", Bytes(size_t(kLimit + 1)), true}}));
    // The cases compare the sizes of the writes, not the installed bytes.
    target.countOnly = true;
    Push(3, Archive("later.pkv", {{"small.2", CopyRecord(Bytes(70, 's'))}}));
    struct Case {
        const char* patch;
        const char* later;
        std::vector<std::string> graphs;
        std::vector<uint32_t> writes;
    } cases[] = {
        // The set-up chain writes the new file at once.
        {"at.patch", "", {"read psup | 0>1.0", "ptch writ | 0>1.1"}, {uint32_t(kLimit)}},
        // One copy-patch job, enqueued without a graph, streams it in 10 MiB chunks.
        {"above.patch", "", {}, std::vector<uint32_t>(10, 10485760u)},
        {"packed.patch", "", {}, {}},
        // With a patch after it, the big one is only the first link of a chain.
        {"above.patch", "small.2", {"read psup | 0>1.0", "ptch read ptch writ | 0>2.0 1>2.1 2>3.1"}, {70}},
    };
    // The streamed file is one byte over the limit: ten chunks of 10485760 bytes make 104857600,
    // and the eleventh write carries the last byte.
    cases[1].writes.push_back(1);
    // The compressed copy must give the same eleven writes, since the chunks are cut from the
    // unpacked data.
    cases[2].writes = cases[1].writes;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.patch) + " " + c.later);
        // Both records are compared whole, so anything left from the case before would fail this
        // one.
        target.writes.clear();
        graphs.clear();
        WorkOrderSources s;
        // No archive holds old.bin, which is fine because a record that replaces the whole file
        // needs no old data. An empty third name means no second patch. With small.2 the only
        // write is its own 70 bytes, as the big file is passed along the chain and not written.
        s.names = {"old.bin", c.patch, c.later};
        s.channels = {0, 2, 3};
        ASSERT_EQ(CreatePatchWorkOrder(0, 1, GetInstallerJobController(), s, Destination("out.bin"), work)
                      .Severity(),
                  kSeverityOk);
        EXPECT_EQ(RunJobs().Severity(), kSeverityOk);
        EXPECT_EQ(graphs, c.graphs);
        EXPECT_EQ(target.writes, c.writes);
    }
}

// With source 0 alone there is nothing to apply. The builder still reports Ok, and the run
// succeeds without the target being opened, so the old file is not copied to the new name.
TEST_F(PatchWorkOrdersTest, NoPatchSourceBuildsNothing) {
    sources.names[0] = "f.bin";
    EXPECT_EQ(CreatePatchWorkOrder(0, 1, GetInstallerJobController(), sources, Destination("out.bin"), work)
                  .Severity(),
              kSeverityOk);
    EXPECT_EQ(RunJobs().Severity(), kSeverityOk);
    EXPECT_TRUE(target.opened.empty());
}

// Here source 0 is the patch itself, unlike in a patch chain, where it is the old file. The
// archive handle goes straight to the builder, so nothing is pushed on a channel.
TEST_F(PatchWorkOrdersTest, CopyPatchAppliesTheRecordWithoutOldData) {
    const Bytes file = PatchTest::RandomBytes(3000, 5);
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed);
        const uint64_t archive =
            Archive(compressed ? "z.pkv" : "s.pkv", {{"f.copy", CopyRecord(file), compressed}});
        sources.names[0] = "f.copy";
        ASSERT_EQ(CreateCopyPatchWorkOrder(archive, 1, GetInstallerJobController(), sources,
                                           Destination("out.bin"), work)
                      .Severity(),
                  kSeverityOk);
        EXPECT_EQ(RunJobs().Severity(), kSeverityOk);
        EXPECT_TRUE(Installed("out.bin") == file);
    }
}

// Where the new file's MD5 is known (recorded with the work, or in the patch index for the chain's
// last patch), a patch whose output differs fails with 108 before anything is written; the right
// MD5 or none lets it through.
TEST_F(PatchWorkOrdersTest, TheNewFilesMd5IsCheckedBeforeTheWrite) {
    const Versions v = MakeVersions(2);
    Push(0, Archive("old.pkv", {{"f.bin", v.files[0]}}));
    Push(1, Archive("patches.pkv", {{"f.1", v.records[0]}, {"f.2", v.records[1]}}));
    const uint64_t copies = Archive("copies.pkv", {{"f.copy", CopyRecord(v.files[2])}});
    // The wrong digest is the real MD5 of files[1], the result after the first patch. A check made
    // against the wrong link of the chain would therefore show up here.
    const std::array<uint8_t, 16> right = Md5Array(v.files[2]), wrong = Md5Array(v.files[1]);
    enum From { kNone, kWork, kIndex };
    struct Case {
        const char* name;
        bool copyPatch;
        From from;
        std::array<uint8_t, 16> md5;
        bool written;
    } cases[] = {
        {"chain, no MD5", false, kNone, {}, true},
        {"chain, the work's MD5", false, kWork, right, true},
        {"chain, another MD5 with the work", false, kWork, wrong, false},
        {"chain, another MD5 in the patch index", false, kIndex, wrong, false},
        {"chain, the patch index's MD5", false, kIndex, right, true},
        {"copy patch, the work's MD5", true, kWork, right, true},
        {"copy patch, another MD5 with the work", true, kWork, wrong, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(dir.File("out.bin").c_str());
        // Drops statuses left by the case before, so they can't mix with this one's.
        Collect();
        // The patch map belongs to the global installer state. An entry from an earlier case would
        // add an MD5 check to cases that expect none.
        GetInstallerState().GetInstallerPatchMap().Clear();
        // The entry is filed under F.2 while the source is named f.2, so the mismatch case fails
        // as expected only if the lookup ignores case.
        if (c.from == kIndex)
            GetInstallerState().GetInstallerPatchMap().Insert(PatchIndexEntry(c.md5, {}, "f.bin", {}, "F.2"));
        // A new work object for each case keeps an earlier case's expectedMd5 from carrying over.
        WorkOrderWork w;
        if (c.from == kWork) w.expectedMd5 = c.md5;
        WorkOrderSources s;
        InstallerStatus built;
        if (c.copyPatch) {
            s.names[0] = "f.copy";
            built = CreateCopyPatchWorkOrder(copies, 1, GetInstallerJobController(), s,
                                             Destination("out.bin"), w);
        } else {
            s.names = {"f.bin", "f.1", "f.2"};
            s.channels = {0, 1, 1};
            built = CreatePatchWorkOrder(0, 1, GetInstallerJobController(), s, Destination("out.bin"), w);
        }
        ASSERT_EQ(built.Severity(), kSeverityOk) << built.Message();
        const InstallerStatus ran = RunJobs();
        Collect();
        // The unlink at the top of the loop makes both outcomes meaningful: a file found here was
        // written by this case, and a missing one was never written.
        if (c.written) {
            EXPECT_EQ(ran.Severity(), kSeverityOk) << ran.Message();
            EXPECT_TRUE(Installed("out.bin") == v.files[2]);
        } else {
            EXPECT_GE(ran.Severity(), kSeverityError);
            EXPECT_EQ(ran.Code(), kCodeFileFailure);
            EXPECT_NE(ran.Message().find("MD5 mismatch"), std::string::npos) << ran.Message();
            EXPECT_FALSE(::access(dir.File("out.bin").c_str(), F_OK) == 0) << "nothing was written";
        }
    }
    // Leaves the global map empty for the tests that run after this one.
    GetInstallerState().GetInstallerPatchMap().Clear();
}

TEST_F(PatchWorkOrdersTest, AnArchiveTargetIsAskedForACompressor) {
    // The record is larger than the 40 bytes it produces or at least distinct from them, so the
    // expected request names record.size(), the length of the patch and not of its result.
    const Bytes record = CopyRecord(Bytes(40, 'c'));
    const auto ogg = OggTest::EncodeTone(1, 22050, 1000);
    const uint64_t archive = Archive("in.pkv", {{"f.copy", record}, {"s.ogg", ogg}});
    // An archive target makes the builders ask for a compressor, and this one records the request
    // as size and flags and then refuses it.
    target.archive = true;
    struct Case {
        const char* name;
        WorkOrderBuilder builder;
        const char* source;
        std::pair<uint32_t, uint32_t> request;
    } cases[] = {
        {"copy-patch: the patch file's size, the flags as given",
         CreateCopyPatchWorkOrder,
         "f.copy",
         {uint32_t(record.size()), 1u}},
        // A WAV image is stored compressed even when the destination's flags lack the bit.
        {"ogg: 1 and the compressed bit", CreateOggWorkOrder, "s.ogg", {1u, 0x201u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Exactly one request is expected for each builder, so the list starts empty.
        target.compressors.clear();
        sources.names[0] = c.source;
        const InstallerStatus built =
            c.builder(archive, 1, GetInstallerJobController(), sources, Destination("out.bin"), work);
        // The refused compressor stops the build: nothing is submitted.
        EXPECT_EQ(built.Message(), "no compressor in this test");
        ASSERT_EQ(target.compressors.size(), 1u);
        EXPECT_EQ(target.compressors[0], c.request);
        // With nothing queued the run has nothing to fail on, so Ok together with no opened file
        // shows that the build stopped early.
        EXPECT_EQ(RunJobs().Severity(), kSeverityOk);
        EXPECT_TRUE(target.opened.empty());
    }
}

TEST_F(PatchWorkOrdersTest, OggBecomesAWavFileOrFailsWithoutAWarning) {
    // The failure message is built from localized text, so the key is given a fixed value that the
    // exact comparison below can rely on.
    GetInstallerLocalization().Set("ContactTechSupport", "Contact support.");
    const auto ogg = OggTest::EncodeTone(2, 44100, 3000);
    auto corrupt = ogg;
    // Flipping bits in every third byte hits bytes 0 and 3 of the leading OggS mark as well as the
    // data that follows.
    for (size_t i = 0; i < corrupt.size(); i += 3) corrupt[i] ^= 0x5A;
    const uint64_t archive = Archive("in.pkv", {{"s.ogg", ogg, true}, {"bad.ogg", corrupt}});

    sources.names[0] = "s.ogg";
    ASSERT_EQ(CreateOggWorkOrder(archive, 1, GetInstallerJobController(), sources, Destination("s.wav"), work)
                  .Severity(),
              kSeverityOk);
    ASSERT_EQ(RunJobs().Severity(), kSeverityOk);
    const Bytes wav = Installed("s.wav");
    // The expected samples come from a separate plain decoding loop in the test support, so the
    // job's output is not compared with itself.
    const Bytes samples = OggTest::PlainLoopSamples(ogg);
    ASSERT_EQ(wav.size(), kWavHeaderSize + samples.size());
    Bytes header(kWavHeaderSize);
    // The channel count and rate repeat the arguments given to EncodeTone above, and the data
    // length excludes the header.
    WriteWavHeader(header.data(), uint32_t(samples.size()), 2, 44100);
    EXPECT_TRUE(Bytes(wav.begin(), wav.begin() + kWavHeaderSize) == header);
    EXPECT_TRUE(Bytes(wav.begin() + kWavHeaderSize, wav.end()) == samples);

    // A streamed target logs most failures as warnings; this one is always an error.
    for (bool streamed : {false, true}) {
        SCOPED_TRACE(streamed);
        target.streamed = streamed;
        // The search for WARNING covers the whole log, so text from earlier jobs must go first.
        GetInstallLog().Clear();
        sources.names[0] = "bad.ogg";
        ASSERT_EQ(
            CreateOggWorkOrder(archive, 1, GetInstallerJobController(), sources, Destination("bad.wav"), work)
                .Severity(),
            kSeverityOk);
        const InstallerStatus ran = RunJobs();
        EXPECT_EQ(ran.Severity(), kSeverityError);
        EXPECT_EQ(ran.Code(), kCodeFileFailure);
        EXPECT_EQ(ran.Message(), "Couldn't decompress Ogg data. Contact support. (InstallerDecompressOgg)");
        EXPECT_EQ(GetInstallLog().Text().find("WARNING"), std::string::npos);
    }
}

// A 16x16 DXT1 texture with its five levels (128, 32, 8, 8, 8 bytes).
Bytes Dxt1Texture() {
    // The first 128 bytes are the DDS magic and its 124-byte header; fields not set below stay
    // zero.
    Bytes image(128, 0);
    auto put = [&](size_t at, uint32_t v) {
        // DDS header fields are little-endian, so the lowest byte goes first whatever the host's
        // byte order.
        for (int i = 0; i < 4; ++i) image[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    std::memcpy(image.data(), "DDS ", 4);
    put(4, 124);
    // Declares the required fields plus a mip count and a linear size.
    put(8, 0x1007 | 0x20000 | 0x80000);
    put(12, 16);
    put(16, 16);
    // The linear size of the top level: 4 x 4 blocks of 8 bytes make 128.
    put(20, 128);
    put(28, 5);
    put(76, 32);
    put(80, 4);
    std::memcpy(&image[84], "DXT1", 4);
    put(108, 0x1000 | 0x400000 | 0x8);
    // The levels take 184 bytes in all. As 7 is odd, i * 7 does not repeat within 256 steps, so
    // each byte differs from the others and data copied from the wrong level is noticed.
    for (int i = 0; i < 128 + 32 + 8 + 8 + 8; ++i) image.push_back(uint8_t(i * 7));
    return image;
}

TEST_F(PatchWorkOrdersTest, RedMipOrdersWriteExactlyTheirSize) {
    const Bytes texture = Dxt1Texture();
    // The 128-byte header and the two smallest levels of 8 bytes each, 144 bytes in total.
    const uint32_t size = 128 + 8 + 8;
    Bytes expected(size);
    // Calling the extraction directly gives the reference, so the test checks the order's
    // plumbing: read, unpack, cut and write.
    ASSERT_TRUE(ExtractSmallMips(texture, expected.data(), size));
    const uint64_t archive = Archive("in.pkv", {{"t.dds", texture, true}});
    sources.names[0] = "t.dds";
    WorkOrderDestination d = Destination("t.mip");
    d.gap = 16;  // never appended after the extraction
    // For this order the file size is the exact size of the cut result, not of the texture.
    work.fileSize = int32_t(size);
    ASSERT_EQ(CreateRedMipWorkOrder(archive, 1, GetInstallerJobController(), sources, d, work).Severity(),
              kSeverityOk);
    ASSERT_EQ(RunJobs().Severity(), kSeverityOk);
    EXPECT_TRUE(Installed("t.mip") == expected);

    // Without a size there is no length to cut to, so the builder refuses at once instead of
    // queuing jobs.
    work.fileSize = -1;
    EXPECT_EQ(CreateRedMipWorkOrder(archive, 1, GetInstallerJobController(), sources, d, work).Severity(),
              kSeverityError);
}

}  // namespace
