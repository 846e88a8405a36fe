/*
 * Calls each job's Run directly on the test's thread, without a worker pool, against real archives
 * in a temporary folder. A test builds and opens a source archive, may damage stored files in it,
 * and hands file handles from it to the jobs. Patch and Ogg jobs write into a cache archive that
 * is then read back, while extract and delete jobs are judged by the loose files they leave.
 * Damaging closes and reopens the source archive, so file handles have to be taken after it.
 */
#include "Agent/Patcher/PatcherJobs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Agent/Patcher/testdata/PatcherFixtures.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"
#include "Shared/OggConverter/testdata/OggTestEncoder.h"
#include "System/Hash/MD5.h"

namespace Agent {
namespace {

namespace P = Vexmoor::Pakvane;
using Testing::Bytes;
using Testing::BytesOf;

// Holds the source archive, the cache archives and the folder they live in. dir_ is declared first
// and so destroyed last, after the cache helpers have been released.
class PatcherJobsTest : public testing::Test {
protected:
    void TearDown() override {
        // Damage empties this list after closing its handles, so none is closed a second time
        // here.
        for (uint64_t h : opened_) P::SFileCloseArchive(h);
    }
    uint64_t OpenArchive(const std::string& path) {
        uint64_t h = 0;
        EXPECT_TRUE(P::SFileOpenArchive(path.c_str(), 0, 0x9C48, &h)) << path;
        opened_.push_back(h);
        return h;
    }
    // The source archive, written with the library's writer.
    void Source(const std::vector<Testing::ArchiveEntry>& entries) {
        ASSERT_TRUE(Testing::WriteArchive(dir_ / "source.PKV", entries));
        source_ = OpenArchive(dir_ / "source.PKV");
    }
    // Wraps the open file for a job. Call sites pass on the raw pointer of a temporary, which
    // works because the job takes its own reference before the temporary goes.
    Vexmoor::Jobs::RefPtr<AutocloseFile> File(const char* name) {
        P::SFileHandle f = nullptr;
        EXPECT_EQ(P::SFileOpenFileEx(source_, name, nullptr, 0, &f, nullptr, -1), 1) << name;
        return Vexmoor::Jobs::RefPtr<AutocloseFile>(new AutocloseFile(f));
    }
    // Flips a byte in the middle of the named file's stored data in the archive file, so that the
    // bytes read no longer match the MD5 the archive recorded.
    void Damage(const char* name) {
        P::SFileHandle f = nullptr;
        ASSERT_EQ(P::SFileOpenFileEx(source_, name, nullptr, 0, &f, nullptr, -1), 1);
        // Start of the stored data plus half its stored length: data at offset 1000 with 200000
        // stored bytes gives 101000, well inside this file's own bytes.
        const uint64_t at = P::SFileGetFileArchiveOffset(f) + uint64_t(P::SFileGetFileCompressedSize(f)) / 2;
        P::SFileCloseFile(f);
        // The archive is closed before it is rewritten and opened anew afterwards, so source_
        // changes and earlier handles are no longer valid.
        for (uint64_t h : opened_) P::SFileCloseArchive(h);
        opened_.clear();
        Bytes bytes = Testing::ReadBytes(dir_ / "source.PKV");
        ASSERT_LT(at, bytes.size());
        // XOR with a non-zero mask is sure to change the byte, and the archive keeps its length.
        bytes[at] ^= 0x5A;
        Testing::WriteBytes(dir_ / "source.PKV", bytes);
        source_ = OpenArchive(dir_ / "source.PKV");
    }
    uint64_t Cache() {
        ArchiveHelper* cache = new ArchiveHelper(dir_ / "Cache/patch-base-1.PKV", 1, 0, false, true);
        // The helper stays in caches_ until the test ends, so the handle returned here remains
        // usable after this call.
        caches_.emplace_back(cache);
        EXPECT_TRUE(cache->Open(false));
        return cache->GetHandle();
    }
    // A missing file and an empty one both give an empty result, while a failed read gives three
    // odd bytes, so it cannot pass for an empty file.
    static Bytes ReadArchived(uint64_t archive, const char* name) {
        P::SFileHandle f = nullptr;
        if (P::SFileOpenFileEx(archive, name, nullptr, 0, &f, nullptr, -1) != 1) return {};
        Bytes out(size_t(P::SFileGetFileSize(f)));
        uint32_t got = 0;
        const bool ok = out.empty() || P::SFileReadFile(f, out.data(), uint32_t(out.size()), &got);
        P::SFileCloseFile(f);
        return ok ? out : Bytes{1, 2, 3};
    }
    static void SetOldTime(const std::string& path) {
        // An old, fixed time for access and modification, so that any later write shows up as a
        // changed time.
        struct utimbuf times = {1000000000, 1000000000};
        ASSERT_EQ(::utime(path.c_str(), &times), 0);
    }
    static time_t ModifiedAt(const std::string& path) {
        struct stat info;
        // 0 for a path that cannot be examined, which differs from the time set above and fails
        // the comparison.
        return ::stat(path.c_str(), &info) == 0 ? info.st_mtime : 0;
    }

    Testing::TempFolder dir_;
    uint64_t source_ = 0;
    std::vector<uint64_t> opened_;
    std::vector<Vexmoor::Jobs::RefPtr<ArchiveHelper>> caches_;
};

TEST_F(PatcherJobsTest, ExtractWritesOnlyWhatDiffers) {
    // Three copy buffers' worth and a bit, so that the copy and the verify hash go in chunks.
    const Bytes big = PkvFixture::Noise(3 * kPatcherCopyBufferSize + 123, 5);
    Source({{"Bin/tool.bin", big}, {"small.txt", BytesOf("new text")}});
    struct Case {
        const char* name;
        const char* file;
        int before;  // 0 missing, 1 the same bytes, 2 same size other bytes, 3 other size
        bool needs;
    } cases[] = {{"missing", "Bin/tool.bin", 0, true},
                 {"the same bytes", "Bin/tool.bin", 1, false},
                 {"same size, other bytes", "Bin/tool.bin", 2, true},
                 {"another size", "small.txt", 3, true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a folder of its own, T2/0 to T2/3, so no case finds the output of an
        // earlier one.
        const std::string out = dir_ / ("T2/" + std::to_string(n++) + "/" + c.file);
        const Bytes expected = c.file == std::string("small.txt") ? BytesOf("new text") : big;
        Bytes before = expected;
        // Changes the very last byte, which lies in the fourth chunk, so only a hash that reads to
        // the end of the file notices it.
        if (c.before == 2) before[before.size() - 1] ^= 1;
        // 3 bytes against the 8 of "new text", so the size alone decides.
        if (c.before == 3) before = BytesOf("old");
        if (c.before) {
            Testing::WriteBytes(out, before);
            // Set after the write, which would itself have refreshed the time.
            SetOldTime(out);
        }
        ExtractJob job(File(c.file).get(), out);
        EXPECT_EQ(job.NeedsExtract(), c.needs);
        EXPECT_TRUE(job.Run());
        EXPECT_EQ(Testing::ReadBytes(out), expected);
        // Having extracted once, the job finds its own output up to date.
        EXPECT_FALSE(job.NeedsExtract());
        if (!c.needs) {
            EXPECT_EQ(ModifiedAt(out), 1000000000);  // untouched
        }
        // A replaced file had a backup, whose path is still known although the backup itself is
        // gone.
        if (c.before && c.needs) {
            EXPECT_EQ(job.GetBackupPath(), out + ".temp");
            EXPECT_FALSE(std::filesystem::exists(out + ".temp"));
        }
        // With no old file there was nothing to move aside, so the path was never set.
        if (!c.before) {
            EXPECT_EQ(job.GetBackupPath(), "");
        }
    }
}

TEST_F(PatcherJobsTest, ASourceThatMissesItsDigestRestoresTheOldFile) {
    const Bytes data = PkvFixture::Noise(200000, 6);
    Source({{"data.bin", data}, {"fresh.bin", data}});
    Damage("data.bin");
    // The second call rereads the archive from disk, so the first damage stays in place.
    Damage("fresh.bin");
    const std::string out = dir_ / "T2/data.bin";
    Testing::WriteBytes(out, BytesOf("the old loose file"));
    ExtractJob job(File("data.bin").get(), out);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(job.Run());
    const std::string log = testing::internal::GetCapturedStdout();
    // The damaged bytes read as they are stored: only their digest tells.
    EXPECT_NE(log.find("MD5 Mismatch while reading archive file 'data.bin'"), std::string::npos) << log;
    // The old bytes are back because the backup was moved over the path from which the bad copy
    // had been deleted.
    EXPECT_EQ(Testing::ReadBytes(out), BytesOf("the old loose file"));
    EXPECT_FALSE(std::filesystem::exists(out + ".temp"));
    // Without an old file nothing is left behind.
    const std::string fresh = dir_ / "T2/fresh.bin";
    ExtractJob second(File("fresh.bin").get(), fresh);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(second.Run());
    // The text is not needed, but the capture has to be ended.
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(std::filesystem::exists(fresh));
}

TEST_F(PatcherJobsTest, OnlyTheBackupTheJobMadeIsRemoved) {
    Source({{"a.txt", BytesOf("new")}});
    const std::string out = dir_ / "T2/a.txt";
    Testing::WriteBytes(out, BytesOf("old!"));
    // Puts a non-empty folder at the backup path: a file cannot be renamed onto a folder, so the
    // backup fails.
    Testing::WriteBytes(out + ".temp/keep.txt", BytesOf("not the job's"));
    ExtractJob job(File("a.txt").get(), out);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(job.Run());
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Failed to back up '" + out + "' as '" + out + ".temp'."), std::string::npos) << log;
    EXPECT_EQ(Testing::ReadBytes(out), BytesOf("new"));
    // The job made no backup, so its cleanup leaves this path alone.
    EXPECT_EQ(Testing::ReadBytes(out + ".temp/keep.txt"), BytesOf("not the job's"));
}

TEST_F(PatcherJobsTest, TheCompletionCheckDecidesAfterAnExtraction) {
    Source({{"Game", BytesOf("program")}});
    for (bool allow : {true, false}) {
        const std::string out = dir_ / (allow ? "T2/a/Game" : "T2/b/Game");
        ExtractJob job(File("Game").get(), out);
        int asked = 0;
        job.SetCompletionCheck([&]() {
            ++asked;
            return allow;
        });
        EXPECT_EQ(job.Run(), allow);
        EXPECT_EQ(asked, 1);
        // The file is written in both rounds; a refusing check changes the job's answer, not the
        // output.
        EXPECT_EQ(Testing::ReadBytes(out), BytesOf("program"));
        EXPECT_TRUE(job.Run());  // nothing to extract: the check is not asked
        EXPECT_EQ(asked, 1);
    }
    // A path the resolver refused is no place to write.
    ExtractJob refused(File("Game").get(), "");
    EXPECT_FALSE(refused.Run());
}

TEST_F(PatcherJobsTest, DeleteLeavesMissingPathsAndFoldersAlone) {
    const std::string file = dir_ / "T2/gone.txt";
    const std::string folder = dir_ / "T2/folder";
    Testing::WriteBytes(file, BytesOf("x"));
    Testing::WriteBytes(folder + "/inside.txt", BytesOf("y"));
    EXPECT_TRUE(DeleteJob(file).Run());
    EXPECT_FALSE(std::filesystem::exists(file));
    // The file is already gone, and a repeated delete still succeeds.
    EXPECT_TRUE(DeleteJob(file).Run());
    EXPECT_TRUE(DeleteJob(folder).Run());
    EXPECT_TRUE(std::filesystem::exists(folder + "/inside.txt"));
    // Paths that are not absolute fail, in contrast to the missing file above.
    EXPECT_FALSE(DeleteJob("").Run());
    EXPECT_FALSE(DeleteJob("relative/path").Run());
    EXPECT_EQ(DeleteJob(file).GetType(), Vexmoor::Jobs::MakeJobType('d', 'l', 't', 'e'));
}

TEST_F(PatcherJobsTest, PatchJobsCopyIntoTheCacheArchive) {
    // 2097229 bytes: two full copy buffers and a last chunk of 77. The one-byte tiny.txt takes the
    // stack buffer instead.
    const Bytes big = PkvFixture::Noise(2 * kPatcherCopyBufferSize + 77, 8);
    Source({{"base/big.bin", big}, {"tiny.txt", BytesOf("t")}, {"bad.bin", big}});
    const uint64_t cache = Cache();
    EXPECT_TRUE(PatchJob(File("base/big.bin").get(), "base/big.bin", cache).Run());
    EXPECT_TRUE(PatchJob(File("tiny.txt").get(), "tiny.txt", cache).Run());
    EXPECT_EQ(ReadArchived(cache, "base/big.bin"), big);
    EXPECT_EQ(ReadArchived(cache, "tiny.txt"), BytesOf("t"));
    P::SFileHandle f = nullptr;
    ASSERT_EQ(P::SFileOpenFileEx(cache, "base/big.bin", nullptr, 0, &f, nullptr, -1), 1);
    uint8_t md5[16], expected[16];
    ASSERT_TRUE(P::SFileGetFileMD5(f, md5));
    // Hashes the input independently, so the digest recorded in the cache is not merely compared
    // with the source archive's.
    MD5Digest(big.data(), big.size(), expected);
    EXPECT_EQ(std::memcmp(md5, expected, 16), 0);
    P::SFileCloseFile(f);

    // The jobs above were temporaries and have released their source files by the time the archive
    // is closed here.
    Damage("bad.bin");
    EXPECT_FALSE(PatchJob(File("bad.bin").get(), "bad.bin", cache).Run());
    // The job had already created the entry when the digest failed, so its absence shows the
    // removal.
    EXPECT_EQ(P::SFileHasFile(cache, "bad.bin", 0, nullptr), 0);
    EXPECT_EQ(PatchJob(nullptr, "x", cache).GetType(), Vexmoor::Jobs::MakeJobType('p', 't', 'c', 'h'));
}

TEST_F(PatcherJobsTest, OggJobsWriteTheirWavIntoTheSoundCache) {
    const Bytes ogg = OggTest::EncodeTone(2, 22050, 4000);
    ASSERT_FALSE(ogg.empty());
    Source({{"Sound/tone.ogg", ogg}});
    const uint64_t cache = Cache();
    ASSERT_TRUE(OggJob(File("Sound/tone.ogg").get(), "Sound/tone.wav", cache).Run());
    const Bytes wav = ReadArchived(cache, "Sound/tone.wav");
    // A 44-byte header, then 4000 frames of 2 channels with 2 bytes per sample: 16044 bytes.
    ASSERT_EQ(wav.size(), 44u + 4000u * 2u * 2u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");

    // A plain disk file has no source archive.
    Testing::WriteBytes(dir_ / "loose.ogg", ogg);
    P::FileObject* plain = P::OpenLocalFileObject((dir_ / "loose.ogg").c_str(), 0);
    ASSERT_NE(plain, nullptr);
    Vexmoor::Jobs::RefPtr<AutocloseFile> file(new AutocloseFile(new P::FileCell{plain}));
    // These same Ogg bytes converted above, so the refusal comes from the missing source archive
    // and not from the content.
    EXPECT_FALSE(OggJob(file.get(), "loose.wav", cache).Run());
    EXPECT_EQ(P::SFileHasFile(cache, "loose.wav", 0, nullptr), 0);
    // The fourth character is zero, so the key is 0x6F676700.
    EXPECT_EQ(OggJob(nullptr, "x", 0).GetType(),
              int32_t(uint32_t('o') << 24 | uint32_t('g') << 16 | uint32_t('g') << 8));
}

}  // namespace
}  // namespace Agent
