// The archive repack target on archive files written by the archive library
// and read back through it.
#include "Agent/AgentInstaller/Source/Targets/PKVTarget.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <thread>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/PKVFile.h"
#include "Agent/AgentInstaller/Source/Script/ScriptTestSupport.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/SFileWrite.h"

using namespace script_test;
using namespace Vexmoor::Pakvane;

namespace {

// Gives -1 when the path cannot be read, which no real size can be, so tests also use it to show
// that a file does not exist.
int64_t SizeOf(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? int64_t(info.st_size) : -1;
}

class PKVTargetTest : public ScriptTest {
protected:
    // The empty file is written first because the target creates an archive only where an empty
    // file already exists. Tests hand the returned pointer to ReleaseTarget and neither delete it
    // nor use it afterwards.
    PKVTarget* Make(const std::string& name, int32_t version = 0) {
        installer_test::WriteFile(dir.File(name), std::string());
        return new PKVTarget(dir.File(name), version, ConflictResolution(), nullptr, "");
    }

    // Adds a whole file through the target.
    void Add(RepackTarget& target, const std::string& name, const std::string& data,
             const std::string& options = "") {
        RepackTarget::FileHandle file = nullptr;
        // A failed ASSERT in this void helper ends only Add, not the calling test. It keeps Write
        // and Close from running on a null handle.
        ASSERT_EQ(target.Open(name, "in/" + name, uint32_t(data.size()), options, 0, &file).Severity(),
                  kSeverityOk);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(
            target.Write(file, data.data(), uint32_t(data.size()), RepackTarget::kCurrentPosition).Severity(),
            kSeverityOk);
        EXPECT_EQ(target.Close(file).Severity(), kSeverityOk);
    }

    // The file's bytes in the archive at the path, or "<missing>".
    std::string ReadBack(const std::string& path, const std::string& name) {
        uint64_t archive = 0;
        // The archive is opened here through a separate handle, so call this after ReleaseTarget
        // has written the target's changes back. A failed open has its own result text, so a test
        // that expects "<missing>" cannot pass merely because the archive was unreadable.
        if (!SFileOpenArchive(path.c_str(), 0, 0, &archive)) return "<no archive>";
        void* bytes = nullptr;
        uint32_t size = 0;
        std::string result = "<missing>";
        if (SFileLoadFile(archive, name.c_str(), &bytes, &size, 0, 0)) {
            // Copies by length, so zero bytes inside the file survive, and does so before the
            // library's buffer is unloaded.
            result.assign(static_cast<const char*>(bytes), size);
            SFileUnloadFile(bytes);
        }
        SFileCloseArchive(archive);
        return result;
    }

    installer_test::TempDir dir;
};

// Version 0 must give no per-chunk checksums (chunk size 0) and version 3 chunks of 16384 bytes.
// Sector size and checksum flags are the same for both.
TEST_F(PKVTargetTest, AnEmptyFileBecomesAnArchiveOfTheRequestedFormat) {
    struct Case {
        int32_t version;
        uint32_t chunkSize;
    };
    for (const Case& c : {Case{0, 0}, Case{3, 16384}}) {
        const std::string name = "v" + std::to_string(c.version) + ".pkv";
        PKVTarget* target = Make(name, c.version);
        uint64_t archive = 0;
        // This is the first request, so it is the call that turns the empty file into an archive.
        ASSERT_EQ(target->GetPKVArchive(&archive).Severity(), kSeverityOk);
        EXPECT_EQ(SFileGetSectorSize(archive), 16384u);
        EXPECT_EQ(SFileGetMD5ChunkSize(archive), c.chunkSize);
        uint32_t checks = 0;
        EXPECT_TRUE(SFileGetChecksumFlags(archive, &checks));
        EXPECT_EQ(checks, 5u);
        Add(*target, "Data\\a.txt", "alpha");
        EXPECT_EQ(target->ReleaseTarget().Severity(), kSeverityOk);
        EXPECT_EQ(ReadBack(dir.File(name), "Data\\a.txt"), "alpha");
    }
}

TEST_F(PKVTargetTest, CompressionIsChosenByName) {
    // No file is made at this path: the flags depend on the name alone, so the archive is never
    // opened and the target can live on the stack.
    PKVTarget target(dir.File("x.pkv"), 0, ConflictResolution(), nullptr, "");
    struct Case {
        const char* name;
        bool compressed;
    };
    // The extension is taken from the file part only, so "Dir.wav\\noext" is still compressed. The
    // two OpenGLShaders names are left uncompressed because of their directory, whatever the slash
    // style or letter case.
    const Case cases[] = {
        {"Texture.dds", true},
        {"Movie.BIK", false},
        {"Data/OpenGLShaders/x.glsl", false},
        {"data\\openglshaders\\y.txt", false},
        {"Flash.swf", true},
        {"Sound.ogg", false},
        {"Archive.Pkv", false},
        {"Dir.wav\\noext", true},
        {"Speech.wav_", false},
    };
    // The incoming flag 1 must survive either way: 1 | 0x200 gives 0x201 for compressed names, and
    // plain 1 for the rest.
    for (const Case& c : cases)
        EXPECT_EQ(target.AdjustCreateFlags(c.name, 1), c.compressed ? 0x201u : 1u) << c.name;
}

TEST_F(PKVTargetTest, OpenErrorsNameTheFile) {
    PKVTarget* target = Make("e.pkv");
    // Starts as a non-null value so that the null check below proves that a failing Open clears
    // the handle.
    RepackTarget::FileHandle file = reinterpret_cast<RepackTarget::FileHandle>(1);
    // An empty name is refused, and the message shows "<unknown>" in its place.
    const InstallerStatus empty = target->Open("", "in", 3, "", 0, &file);
    EXPECT_EQ(empty.Severity(), kSeverityError);
    EXPECT_EQ(empty.Code(), kCodeFileFailure);
    EXPECT_EQ(empty.Message(),
              InstallerUtil::FormatLocalized(
                  "{CouldntOpenFile%s} {ContactTechSupport} (PKVTarget::Open/path)", "<unknown>"));
    EXPECT_EQ(file, nullptr);
    // A name that climbs out through ".." is refused as well. The failed opens must not spoil the
    // target, so the release below still succeeds.
    const InstallerStatus outside = target->Open("..\\escape.txt", "in", 3, "", 0, &file);
    EXPECT_EQ(outside.Severity(), kSeverityError);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(target->ReleaseTarget().Severity(), kSeverityOk);

    // The directory "Gone" does not exist, so the archive can be neither opened nor created. The
    // error then comes from the step that creates the file inside the archive, and releasing a
    // target that never got an archive is still a success.
    PKVTarget* missing = new PKVTarget(dir.File("Gone/none.pkv"), 0, ConflictResolution(), nullptr, "");
    const InstallerStatus noFile = missing->Open("a", "in", 1, "", 0, &file);
    EXPECT_EQ(noFile.Severity(), kSeverityError);
    EXPECT_EQ(noFile.Code(), kCodeFileFailure);
    EXPECT_NE(noFile.Message().find("(PKVTarget::Write/SFileCreateFile)"), std::string::npos)
        << noFile.Message();
    EXPECT_EQ(missing->ReleaseTarget().Severity(), kSeverityOk);
}

TEST_F(PKVTargetTest, ADeleteMarkerIsWrittenOnlyWithAValue) {
    struct Case {
        const char* options;
        bool marked;
    };
    for (const Case& c :
         {Case{"delete_marker/1", true}, Case{"delete_marker", false}, Case{"other/1", false}}) {
        // Make empties m.pkv again for each case, so no blocks carry over from the previous round.
        PKVTarget* target = Make("m.pkv");
        uint64_t archive = 0;
        ASSERT_EQ(target->GetPKVArchive(&archive).Severity(), kSeverityOk);
        // Counted after the archive exists but before Open, so the difference holds only what Open
        // adds: marker plus file gives 2, the file alone gives 1.
        const uint32_t blocksBefore = SFileGetBlockCount(archive);
        RepackTarget::FileHandle file = nullptr;
        ASSERT_EQ(target->Open("Gone.txt", "in", 0, c.options, 0, &file).Severity(), kSeverityOk);
        // The marker takes a block entry of its own before the file takes the next one.
        EXPECT_EQ(SFileGetBlockCount(archive) - blocksBefore, c.marked ? 2u : 1u) << c.options;
        EXPECT_EQ(target->Discard(file).Severity(), kSeverityOk);
        EXPECT_EQ(target->ReleaseTarget().Severity(), kSeverityOk);
    }
}

// Bytes that do not compress, so that the archive grows by about their size.
std::string Noise(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // A linear congruential step that wraps modulo 2^32, so a seed gives the same bytes on
        // every run. The top byte is used because the low bits of such a generator repeat quickly.
        // Seed 1 becomes 1015568748, whose top byte is 60.
        seed = seed * 1664525u + 1013904223u;
        bytes[i] = char(seed >> 24);
    }
    return bytes;
}

TEST_F(PKVTargetTest, ReleaseCountsTheGrowthOfTheArchiveFile) {
    InstallerState& state = GetInstallerState();
    PKVTarget* first = Make("g.pkv");
    Add(*first, "big.bin", Noise(1000000, 1));
    // Cleared after the file is added, so the counter shows what the release alone counts. The
    // archive file began empty, so its growth equals its whole size.
    state.bytesWritten = 0;
    ASSERT_EQ(first->ReleaseTarget().Severity(), kSeverityOk);
    const int64_t created = SizeOf(dir.File("g.pkv"));
    ASSERT_GT(created, 1000000);
    EXPECT_EQ(int64_t(state.bytesWritten), created);

    // An existing archive: only the growth counts.
    state.bytesWritten = 7;
    PKVTarget* second = new PKVTarget(dir.File("g.pkv"), 0, ConflictResolution(), nullptr, "");
    const std::string more = Noise(500000, 2);
    Add(*second, "more.bin", more);
    ASSERT_EQ(second->ReleaseTarget().Severity(), kSeverityOk);
    const int64_t grown = SizeOf(dir.File("g.pkv"));
    EXPECT_GE(grown - created, 500000);
    EXPECT_EQ(int64_t(state.bytesWritten), 7 + grown - created);
    EXPECT_EQ(ReadBack(dir.File("g.pkv"), "more.bin"), more);

    // Bytes behind the archive's end are cut off at write-back: the archive file shrinks and the
    // difference is given back.
    installer_test::WriteFile(dir.File("g.pkv"),
                              installer_test::ReadFile(dir.File("g.pkv")) + std::string(600000, 'j'));
    const int64_t padded = SizeOf(dir.File("g.pkv"));
    // Large enough that giving back roughly 600000 bytes leaves the counter above zero.
    state.bytesWritten = 2000000;
    PKVTarget* third = new PKVTarget(dir.File("g.pkv"), 0, ConflictResolution(), nullptr, "");
    Add(*third, "small.txt", "s");
    ASSERT_EQ(third->ReleaseTarget().Severity(), kSeverityOk);
    const int64_t shrunk = SizeOf(dir.File("g.pkv"));
    ASSERT_LT(shrunk, padded);
    EXPECT_EQ(int64_t(state.bytesWritten), 2000000 - (padded - shrunk));
    EXPECT_EQ(ReadBack(dir.File("g.pkv"), "small.txt"), "s");
}

TEST_F(PKVTargetTest, FilesNeverLeaveTheArchiveAsLooseDiskFiles) {
    PKVTarget* target = Make("l.pkv");
    RepackTarget::FileHandle file = nullptr;
    // An absolute path serves as the name inside the archive. If bit 0x2 reached the library, a
    // file would appear at this very place on disk.
    const std::string loose = dir.File("loose.txt");
    // The library's loose-file creation bit is dropped.
    ASSERT_EQ(target->Open(loose, "in", 4, "", 0x2, &file).Severity(), kSeverityOk);
    EXPECT_EQ(target->Write(file, "data", 4, RepackTarget::kCurrentPosition).Severity(), kSeverityOk);
    EXPECT_EQ(target->Close(file).Severity(), kSeverityOk);
    EXPECT_EQ(target->ReleaseTarget().Severity(), kSeverityOk);
    EXPECT_EQ(SizeOf(loose), -1);
    EXPECT_EQ(ReadBack(dir.File("l.pkv"), loose), "data");

    // Without an archive nothing is created anywhere.
    PKVTarget* missing = new PKVTarget(dir.File("Gone/none.pkv"), 0, ConflictResolution(), nullptr, "");
    // The handle still holds the value from the first target, so the null check below shows that
    // this failing Open reset it.
    EXPECT_EQ(missing->Open(loose, "in", 4, "", 0x2, &file).Severity(), kSeverityError);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(missing->ReleaseTarget().Severity(), kSeverityOk);
    EXPECT_EQ(SizeOf(loose), -1);
}

TEST_F(PKVTargetTest, TheNonDestructiveModeWritesUncompressedWithCrcChecks) {
    // Set before the archive is created, because the mode also decides its checksum flags: 1 here,
    // against 5 in normal mode.
    SetInstallerParameter("1", 7);
    PKVTarget* target = Make("n.pkv");
    uint64_t archive = 0;
    ASSERT_EQ(target->GetPKVArchive(&archive).Severity(), kSeverityOk);
    uint32_t checks = 0;
    EXPECT_TRUE(SFileGetChecksumFlags(archive, &checks));
    EXPECT_EQ(checks, 1u);
    // The compression bit is removed even when the caller passes it in: 0x201 becomes 1.
    EXPECT_EQ(target->AdjustCreateFlags("zeros.dat", 0x201), 1u);
    Add(*target, "zeros.dat", std::string(50000, '\0'));  // compressible
    ASSERT_EQ(target->ReleaseTarget().Severity(), kSeverityOk);
    ClearInstallerParameters();

    uint64_t reopened = 0;
    ASSERT_TRUE(SFileOpenArchive(dir.File("n.pkv").c_str(), 0, 0, &reopened));
    PKVFile file;
    ASSERT_EQ(file.OpenFromArchive("zeros.dat", reopened).Severity(), kSeverityOk);
    uint32_t stored = 0;
    ASSERT_EQ(file.GetCompressedFileSize(&stored).Severity(), kSeverityOk);
    // 50000 zero bytes would pack into far fewer, so a stored size of at least 50000 proves that
    // no compression took place.
    EXPECT_GE(stored, 50000u);
    file.Close();
    SFileCloseArchive(reopened);
}

TEST_F(PKVTargetTest, AHaltClosesWithoutWritingBack) {
    PKVTarget* first = Make("h.pkv");
    Add(*first, "kept.txt", "old");
    ASSERT_EQ(first->ReleaseTarget().Severity(), kSeverityOk);
    const std::string before = installer_test::ReadFile(dir.File("h.pkv"));

    PKVTarget* second = new PKVTarget(dir.File("h.pkv"), 0, ConflictResolution(), nullptr, "");
    Add(*second, "new.txt", "new");
    GetInstallerState().bytesWritten = 0;
    // The halt comes after the new file was completely added, so only the release can decide
    // whether it is kept. The release reports success, counts no bytes and leaves the archive with
    // its old content.
    BaseProductSpecific::RequestHalt();
    ASSERT_TRUE(BaseProductSpecific::IsHaltRequested());
    EXPECT_EQ(second->ReleaseTarget().Severity(), kSeverityOk);
    GetInstallerHost().Reset();
    EXPECT_EQ(GetInstallerState().bytesWritten, 0u);

    EXPECT_EQ(ReadBack(dir.File("h.pkv"), "kept.txt"), "old");
    EXPECT_EQ(ReadBack(dir.File("h.pkv"), "new.txt"), "<missing>");
}

TEST_F(PKVTargetTest, ThreadsAskingAtOnceShareOneArchive) {
    uint64_t all[16] = {};
    // Handles that are already open are counted first, so the check below concerns this target's
    // archive alone.
    const uint32_t openBefore = SFileListArchiveHandles(all, 16);
    PKVTarget* target = Make("t.pkv");
    // Sized before the threads start: each thread writes only its own element, so the vectors need
    // no lock and never reallocate. They are read only after the joins.
    std::vector<uint64_t> handles(8);
    std::vector<int32_t> severities(8, -1);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < handles.size(); ++i)
        threads.emplace_back([&, i] { severities[i] = target->GetPKVArchive(&handles[i]).Severity(); });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(std::set<int32_t>(severities.begin(), severities.end()), std::set<int32_t>{kSeverityOk});
    EXPECT_EQ(std::set<uint64_t>(handles.begin(), handles.end()).size(), 1u);
    EXPECT_NE(handles[0], 0u);
    // Equal handles alone would not reveal a second archive that was opened and then forgotten.
    // The count of open archives does.
    EXPECT_EQ(SFileListArchiveHandles(all, 16), openBefore + 1);
    EXPECT_EQ(target->ReleaseTarget().Severity(), kSeverityOk);
}

TEST_F(PKVTargetTest, DiskTargetCallsAreRefusedByTheBase) {
    PKVTarget target(dir.File("b.pkv"), 0, ConflictResolution(), nullptr, "");
    EXPECT_TRUE(target.IsArchive());
    EXPECT_FALSE(target.IsStreamed());
    EXPECT_EQ(target.GetDurationFactor(), 6.0);
    EXPECT_EQ(target.GetDiskSpaceFactor(), 0.5);
    // The target does not override these calls, so the base class answers with an error that names
    // the refused method.
    const InstallerStatus bits = target.SetBitField();
    EXPECT_EQ(bits.Code(), kCodeGeneric);
    EXPECT_EQ(bits.Message(), "Current target does not support BitFields. (RepackTarget::SetBitField)");
    EXPECT_EQ(target.SetPKVVersion(2).Message(),
              "Current target is not a streamed PKV archive. (RepackTarget::SetPKVVersion)");
}

}  // namespace
