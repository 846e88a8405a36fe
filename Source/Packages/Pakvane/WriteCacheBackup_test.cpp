/*
 * Interrupts archive modifications at chosen points and checks that the next open finds either the
 * old files or the new ones. The fixture builds a small archive on disk, changes it through the
 * library, then reads it back by name and compares the result with the expected maps. Faults come
 * from a counting layer on the file stack, steered by global atomics that SetUp resets. Failed
 * writes are tested within the process, while kills happen in forked children whose parent
 * inspects the files left behind.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "Packages/Pakvane/ArchiveWrite.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"
#include "Packages/Pakvane/testdata/PkvFixtureReader.h"
#include "System/File/FileStack.h"
#include "System/Hash/MD5.h"

namespace Vexmoor::Pakvane {
namespace {

using PkvFixture::Bytes;
namespace File = Vexmoor::File;

// Builds repeatable contents in alternating runs of 500 bytes: first letters cycling through a to
// g, then pseudo-random bytes. Files longer than one run thus hold both compressible and
// incompressible parts. The seed shows only in the random runs, so Data(700, 3) and Data(700, 4)
// differ from byte 500 on, and contents that must differ by seed need more than 500 bytes.
Bytes Data(size_t n, uint32_t seed) {
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = (i / 500) % 2 ? uint8_t(x >> 24) : uint8_t('a' + (i % 7));
    }
    return b;
}

// A layer on the process-wide file stack that counts the writes below it
// and, at a chosen one, fails it or ends the process before it happens.
std::atomic<int> g_writes{0};
// The count is raised before it is compared, so the first write is number 1 and a value of 0 here
// switches the fault off.
std::atomic<int> g_failAt{0};
std::atomic<int> g_killAt{0};
std::atomic<bool> g_killAtDelete{false};

// A chosen write is stopped before it is passed down, so the layers below never see it and the
// disk keeps the result of the previous writes. SIGKILL cannot be caught, so no destructor or
// close gets the chance to tidy the files.
bool CountingWrite(File::LayerCell* cursor, File::FileRequest* request) {
    int n = ++g_writes;
    if (n == g_killAt.load()) raise(SIGKILL);
    if (n == g_failAt.load()) return false;
    return File::DispatchBelow(cursor, request);
}

// Only the removal of a backup is a kill point. The process dies before the request is passed on,
// so the backup is still there for the next open to judge.
bool CountingDelete(File::LayerCell* cursor, File::FileRequest* request) {
    if (g_killAtDelete.load() && request->path &&
        std::string(request->path).find(".writeCacheBackup") != std::string::npos)
        raise(SIGKILL);
    return File::DispatchBelow(cursor, request);
}

File::OperationTable MakeCounting() {
    File::OperationTable t{};
    t.entries[File::SlotWrite] = &CountingWrite;
    t.entries[File::SlotDelete] = &CountingDelete;
    return t;
}
// The address of this table identifies the layer: the same pointer is given when the layer is
// pushed and when it is removed.
const File::OperationTable kCounting = MakeCounting();

class BackupTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the template has to live in a
        // writable string.
        std::string tmpl = (std::filesystem::temp_directory_path() / "pkvbackupXXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
        path_ = dir_ + "/game.pkv";
        backup_ = path_ + ".writeCacheBackup";
        // The counters are globals shared by the tests in this process, so a leftover count or
        // threshold would move the fault points of the next test.
        g_writes = 0;
        g_failAt = 0;
        g_killAt = 0;
        g_killAtDelete = false;
    }
    void TearDown() override {
        // The file stack outlives the fixture, so a layer that was pushed must come off here.
        // Layers pushed in forked children need no removal, because they exist only in the child's
        // memory.
        if (layered_) File::RemoveTopLayer(&kCounting);
        std::filesystem::remove_all(dir_);
    }
    void PushCounter() {
        File::PushStackLayer(&kCounting);
        layered_ = true;
    }
    // Slurp and Spit use standard streams and bypass the file stack, so they neither advance
    // g_writes nor trigger a fault. A missing file reads as empty.
    Bytes Slurp(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    void Spit(const std::string& p, const Bytes& b) {
        std::ofstream(p, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(b.data()), b.size());
    }
    // The assertions here end only this helper, not the calling test. The size is declared at
    // creation and must match what is written; for empty data the write is skipped.
    void Put(uint64_t h, const std::string& name, const Bytes& data, uint32_t flags) {
        SFileHandle f = nullptr;
        ASSERT_TRUE(SFileCreateFile(h, name.c_str(), uint32_t(data.size()), flags, &f)) << name;
        if (!data.empty()) {
            ASSERT_TRUE(SFileWriteFile(f, data.data(), uint32_t(data.size()))) << name;
        }
        ASSERT_TRUE(SFileCloseFile(f));
    }
    // The archive's files as the library reads them, or an empty map when
    // the archive does not open.
    std::map<std::string, Bytes> Contents(const std::vector<std::string>& names) {
        std::map<std::string, Bytes> out;
        uint64_t h = 0;
        // Opening is also the step that puts a leftover backup back, so calling this after an
        // interruption runs the recovery. A read-only open is enough for that.
        if (!SFileOpenArchive(path_.c_str(), 0, SFILE_OPEN_LOAD_TABLES, &h)) return out;
        for (const std::string& n : names) {
            SFileHandle f = nullptr;
            // A name that cannot be opened is left out of the map, as is one that reads short
            // below. A deleted file and a damaged one therefore both show up as a missing key in
            // the comparison.
            if (!SFileOpenFile(h, n.c_str(), 0, &f)) continue;
            Bytes b(size_t(SFileGetFileSize(f)));
            uint32_t got = 0;
            if (b.empty() || (SFileReadFile(f, b.data(), uint32_t(b.size()), &got) && got == b.size()))
                out[n] = b;
            SFileCloseFile(f);
        }
        EXPECT_TRUE(SFileCheckArchive(h));
        SFileCloseArchive(h);
        return out;
    }
    // The old state: three files made by the library.
    void MakeOldArchive() {
        uint64_t h = 0;
        // The fixture's creation settings take effect here, so a test that wants others must set
        // info_ and userData_ before this call. An empty info_ passes null.
        ASSERT_TRUE(SFileCreateArchiveOnPath(path_.c_str(), 0, userData_, &h, info_ ? &*info_ : nullptr));
        Put(h, "keep.bin", Data(6000, 1), kBlockCompressZlib);
        Put(h, "gone.bin", Data(20000, 2), kBlockCompressZlib);
        Put(h, "plain.txt", Data(700, 3), 0);
        ASSERT_TRUE(SFileCloseArchive(h));
    }
    // Must repeat the names, sizes and seeds of MakeOldArchive, since the tests compare whole
    // maps.
    std::map<std::string, Bytes> OldState() {
        return {{"keep.bin", Data(6000, 1)}, {"gone.bin", Data(20000, 2)}, {"plain.txt", Data(700, 3)}};
    }
    // Must match what Modify leaves behind. The keys use backslashles although Modify creates the
    // files with forward slashes, so the comparison also relies on the library finding them under
    // either spelling.
    std::map<std::string, Bytes> NewState() {
        return {{"keep.bin", Data(6000, 1)},
                {"plain.txt", Data(900, 4)},
                {"new\\a.bin", Data(30000, 5)},
                {"new\\b.txt", Data(100, 6)}};
    }
    // The union of the old and the new names. Asking for both sets makes a mixture visible: if
    // gone.bin survived next to new\a.bin, the map would equal neither state.
    std::vector<std::string> AllNames() {
        return {"keep.bin", "gone.bin", "plain.txt", "new\\a.bin", "new\\b.txt"};
    }
    // The modification whose interruption is tested: a delete, a replace
    // and two new files, then the write-back.
    bool Modify() {
        uint64_t h = 0;
        if (!SFileOpenArchive(path_.c_str(), 0, SFILE_OPEN_WRITE | SFILE_OPEN_LOAD_TABLES, &h)) return false;
        bool ok = SFileDeleteFile(h, "gone.bin", 0) == 1;
        // Once ok is false, the && chain skips the create and write of later files, so the first
        // failure decides the outcome and no further changes are attempted.
        auto put = [&](const char* name, const Bytes& data, uint32_t flags) {
            SFileHandle f = nullptr;
            ok = ok && SFileCreateFile(h, name, uint32_t(data.size()), flags, &f) &&
                 SFileWriteFile(f, data.data(), uint32_t(data.size()));
            SFileCloseFile(f);
        };
        put("plain.txt", Data(900, 4), 0x1);
        put("new/a.bin", Data(30000, 5), kBlockCompressZlib);
        put("new/b.txt", Data(100, 6), 0);
        if (!ok) {
            // A caller whose writes failed drops the changes.
            SFileCloseArchiveNoFlush(h);
            return false;
        }
        // The write-back runs inside this close, so its result is part of whether the modification
        // succeeded.
        return SFileCloseArchive(h);
    }
    void RunKillPoints();
    std::string dir_, path_, backup_;
    bool layered_ = false;
    std::optional<ArchiveCreateInfo> info_;
    uint32_t userData_ = 0;
};

TEST_F(BackupTest, FirstModificationWritesTheBackupAndClearsTheMagic) {
    MakeOldArchive();
    const Bytes before = Slurp(path_);
    PkvFixture::Reader r;
    ASSERT_TRUE(r.Load(before)) << r.error;
    const int listIndex = r.Find("(listfile)");
    const int attrIndex = r.Find("(attributes)");
    ASSERT_GE(listIndex, 0);
    // The expected tail starts at the lower of the two special files' positions, the same minimum
    // that GetTailOffset takes over the block table.
    uint64_t tail = r.blocks[size_t(listIndex)].position;
    if (attrIndex >= 0) tail = std::min<uint64_t>(tail, r.blocks[size_t(attrIndex)].position);

    uint64_t h = 0;
    ASSERT_TRUE(SFileOpenArchive(path_.c_str(), 0, SFILE_OPEN_WRITE | SFILE_OPEN_LOAD_TABLES, &h));
    // Opening for writing changes nothing yet; the backup appears with the first modification,
    // which is the file creation below.
    EXPECT_FALSE(std::filesystem::exists(backup_));
    SFileHandle f = nullptr;
    ASSERT_TRUE(SFileCreateFile(h, "x", 3, 0, &f));
    Bytes backup = Slurp(backup_);
    ASSERT_GE(backup.size(), 24u);
    EXPECT_EQ(PkvFixture::Get64(backup, 0), 0u);
    EXPECT_EQ(PkvFixture::Get32(backup, 8), 44u);
    EXPECT_EQ(PkvFixture::Get64(backup, 12), tail);
    const uint32_t length = PkvFixture::Get32(backup, 20);
    EXPECT_EQ(length, before.size() - tail);
    // The parts are a 24-byte record, the 44-byte header, the tail and a 16-byte digest. The
    // digest covers what precedes it, 24 + 44 + length bytes.
    EXPECT_EQ(backup.size(), 44u + length + 40u);
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 44, backup.begin() + 24));
    EXPECT_TRUE(std::equal(before.begin() + long(tail), before.end(), backup.begin() + 24 + 44));
    auto digest = PkvFixture::Md5(backup.data(), 24 + 44 + length);
    EXPECT_TRUE(std::equal(digest.begin(), digest.end(), backup.end() - 16));
    EXPECT_EQ(PkvFixture::Get32(Slurp(path_), 0), 0u);

    // A second change makes no second backup.
    SFileHandle g = nullptr;
    // Removing the first backup makes a second one detectable. BeginArchiveModification returns
    // early once writeBack is set, so the file must not come back.
    std::filesystem::remove(backup_);
    ASSERT_TRUE(SFileCreateFile(h, "y", 3, 0, &g));
    EXPECT_FALSE(std::filesystem::exists(backup_));
    SFileCloseFile(f);
    SFileCloseFile(g);
    SFileCloseArchiveNoFlush(h);
}

TEST_F(BackupTest, AnArchiveWithoutSpecialFilesBacksUpItsHeaderOnly) {
    PkvFixture::Archive a;
    a.AddStored("only.txt", Data(100, 1));
    Spit(path_, a.Build());
    uint64_t h = 0;
    ASSERT_TRUE(SFileOpenArchive(path_.c_str(), 0, SFILE_OPEN_WRITE | SFILE_OPEN_LOAD_TABLES, &h));
    SFileHandle f = nullptr;
    ASSERT_TRUE(SFileCreateFile(h, "x", 3, 0, &f));
    Bytes backup = Slurp(backup_);
    // With no special file, GetTailOffset finds no position and the tail is placed at the
    // archive's end with length 0. That leaves 24 + 44 + 16 = 84 bytes.
    EXPECT_EQ(backup.size(), 24u + 44u + 16u);
    EXPECT_EQ(PkvFixture::Get32(backup, 20), 0u);
    SFileCloseFile(f);
    SFileCloseArchiveNoFlush(h);
}

TEST_F(BackupTest, AnArchiveWithUnnamedFilesIsPutBackAfterItsWriteBackFails) {
    // The list file does not name "secret": the hash table cannot be rebuilt.
    PkvFixture::Archive a;
    a.AddStored("named", Data(50, 1));
    a.AddStored("secret", Data(50, 2));
    std::string list = "named\r\n";
    a.AddStored("(listfile)", Bytes(list.begin(), list.end()));
    const Bytes before = a.Build();
    Spit(path_, before);
    uint64_t h = 0;
    ASSERT_TRUE(SFileOpenArchive(path_.c_str(), 0, SFILE_OPEN_WRITE | SFILE_OPEN_LOAD_TABLES, &h));
    Put(h, "added", Data(10, 3), 0);
    // The write-back fails at close and must leave the backup in place, because the following open
    // needs it to return the file to its former bytes.
    EXPECT_FALSE(SFileCloseArchive(h));
    EXPECT_TRUE(std::filesystem::exists(backup_));
    ASSERT_TRUE(SFileOpenArchive(path_.c_str(), 0, SFILE_OPEN_LOAD_TABLES, &h));
    SFileCloseArchive(h);
    EXPECT_EQ(Slurp(path_), before);
}

// Threads that open files for writing at once all find the archive under one
// modification: one backup, one cleared header, and none of them refused.
TEST_F(BackupTest, ConcurrentFirstChangesBeginOneModification) {
    MakeOldArchive();
    for (int round = 0; round < 5; ++round) {
        uint64_t h = 0;
        ASSERT_TRUE(SFileOpenArchive(path_.c_str(), 0, SFILE_OPEN_WRITE | SFILE_OPEN_LOAD_TABLES, &h));
        // The threads spin on this flag so that their first changes fall as close together as
        // possible. Those that lose the race wait for the archive lock, then find writeBack set
        // and succeed without a second backup.
        std::atomic<bool> go{false};
        std::atomic<int> opened{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 6; ++i) {
            threads.emplace_back([&] {
                while (!go.load()) std::this_thread::yield();
                SFileHandle f = nullptr;
                if (SFileOpenFileEx(h, "plain.txt", nullptr, 0x4, &f, nullptr, -1)) {
                    ++opened;
                    SFileCloseFile(f);
                }
            });
        }
        go = true;
        for (auto& t : threads) t.join();
        EXPECT_EQ(opened.load(), 6) << round;
        EXPECT_TRUE(std::filesystem::exists(backup_));
        testing::internal::CaptureStderr();
        EXPECT_TRUE(SFileCloseArchive(h));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << round;
        EXPECT_EQ(Contents(AllNames()), OldState()) << round;
    }
}

TEST_F(BackupTest, ReadOnlyArchivesAreNotModified) {
    MakeOldArchive();
    const Bytes before = Slurp(path_);
    uint64_t h = 0;
    ASSERT_TRUE(SFileOpenArchive(path_.c_str(), 0, SFILE_OPEN_LOAD_TABLES, &h));
    SFileHandle f = nullptr;
    EXPECT_FALSE(SFileCreateFile(h, "x", 3, 0, &f));
    EXPECT_EQ(SFileDeleteFile(h, "keep.bin", 0), 0);
    SFileCloseArchive(h);
    EXPECT_EQ(Slurp(path_), before);
    EXPECT_FALSE(std::filesystem::exists(backup_));
}

TEST_F(BackupTest, ClosingWithoutFlushIsUndoneAtTheNextOpen) {
    MakeOldArchive();
    const Bytes before = Slurp(path_);
    uint64_t h = 0;
    ASSERT_TRUE(SFileOpenArchive(path_.c_str(), 0, SFILE_OPEN_WRITE | SFILE_OPEN_LOAD_TABLES, &h));
    EXPECT_EQ(SFileDeleteFile(h, "gone.bin", 0), 1);
    Put(h, "new/a.bin", Data(30000, 5), kBlockCompressZlib);
    SFileCloseArchiveNoFlush(h);
    EXPECT_TRUE(std::filesystem::exists(backup_));
    // The open inside Contents performs the restore, which explains why the backup exists before
    // this call and is gone after it.
    EXPECT_EQ(Contents(AllNames()), OldState());
    EXPECT_FALSE(std::filesystem::exists(backup_));
    // What the dropped modification appended behind the old end is cut off.
    EXPECT_EQ(Slurp(path_), before);
}

TEST_F(BackupTest, ARestoreThatCannotBeWrittenFailsTheOpenAndKeepsTheBackup) {
    MakeOldArchive();
    uint64_t h = 0;
    ASSERT_TRUE(SFileOpenArchive(path_.c_str(), 0, SFILE_OPEN_WRITE | SFILE_OPEN_LOAD_TABLES, &h));
    Put(h, "x", Data(10, 1), 0);
    SFileCloseArchiveNoFlush(h);
    const Bytes backup = Slurp(backup_);
    PushCounter();
    // The layer was pushed after the modification, so write 1 is the first write of the restore:
    // the tail, which goes back before the header. The restore then returns false without deleting
    // the backup, and a later open can try again.
    g_failAt = 1;
    uint64_t r = 0;
    EXPECT_FALSE(SFileOpenArchive(path_.c_str(), 0, SFILE_OPEN_LOAD_TABLES, &r));
    EXPECT_EQ(SFileGetLastError(), SFILE_ERROR_FILE_IO_ERROR);
    EXPECT_EQ(Slurp(backup_), backup);
    g_failAt = 0;
    EXPECT_EQ(Contents(AllNames()), OldState());
    EXPECT_FALSE(std::filesystem::exists(backup_));
}

TEST_F(BackupTest, BackupsThatAreDamagedOrNotThisArchivesAreDropped) {
    MakeOldArchive();
    const Bytes before = Slurp(path_);
    struct Case {
        const char* label;
        std::function<void(Bytes&)> change;
    } cases[] = {
        {"truncated", [](Bytes& b) { b.pop_back(); }},
        {"digest", [](Bytes& b) { b[30] ^= 1; }},
        {"another archive's header",
         [](Bytes& b) {
             // The digest is recomputed after the change, so the backup passes the integrity check
             // and has to be rejected by a comparison of what its header says.
             b[24 + 20] ^= 1;  // block table position
             auto d = PkvFixture::Md5(b.data(), b.size() - 16);
             std::copy(d.begin(), d.end(), b.end() - 16);
         }},
        {"tables beyond the saved tail",
         [](Bytes& b) {
             // A consistent backup whose tail stops 16 bytes short of the
             // tables its header names: cutting the host there would lose them.
             const uint32_t h = PkvFixture::Get32(b, 8), length = PkvFixture::Get32(b, 20);
             b.erase(b.begin() + long(24 + h + length - 16), b.begin() + long(24 + h + length));
             // The length is lowered along with the removed bytes and the digest redone, so size
             // and checksum agree again. What remains wrong is that the header's archive size
             // reaches 16 bytes past the room the backup leaves, which DescribesNothingBeyond
             // refuses.
             PkvFixture::Put32(b, 20, length - 16);
             auto d = PkvFixture::Md5(b.data(), b.size() - 16);
             std::copy(d.begin(), d.end(), b.end() - 16);
         }},
    };
    for (const Case& c : cases) {
        uint64_t h = 0;
        ASSERT_TRUE(SFileOpenArchive(path_.c_str(), 0, SFILE_OPEN_WRITE | SFILE_OPEN_LOAD_TABLES, &h));
        Put(h, "x", Data(10, 1), 0);
        Bytes backup = Slurp(backup_);
        // The changes are dropped first, which leaves the header's first word cleared on disk. The
        // altered backup is put in place afterwards, so the next open has only that one to work
        // with.
        SFileCloseArchiveNoFlush(h);
        Bytes modified = Slurp(path_);
        c.change(backup);
        Spit(backup_, backup);
        uint64_t r = 0;
        // Nothing is put back: the archive stays as it is on disk.
        EXPECT_FALSE(SFileOpenArchive(path_.c_str(), 0, SFILE_OPEN_LOAD_TABLES, &r)) << c.label;
        EXPECT_FALSE(std::filesystem::exists(backup_)) << c.label;
        EXPECT_EQ(Slurp(path_), modified) << c.label;
        // The archive cannot be opened after a dropped backup, so each case needs the old bytes
        // back before the next begins.
        Spit(path_, before);
    }
}

TEST_F(BackupTest, AFailedBackupLeavesTheArchiveUntouched) {
    MakeOldArchive();
    const Bytes before = Slurp(path_);
    std::filesystem::create_directory(backup_);  // the backup cannot be made
    uint64_t h = 0;
    ASSERT_TRUE(SFileOpenArchive(path_.c_str(), 0, SFILE_OPEN_WRITE | SFILE_OPEN_LOAD_TABLES, &h));
    SFileHandle f = nullptr;
    EXPECT_FALSE(SFileCreateFile(h, "x", 3, 0, &f));
    EXPECT_EQ(SFileDeleteFile(h, "keep.bin", 0), 0);
    // Closing succeeds because the modification never began: writeBack stayed unset and there is
    // nothing to write back.
    EXPECT_TRUE(SFileCloseArchive(h));
    EXPECT_EQ(Slurp(path_), before);

    // A write of the backup that fails half way is no better.
    std::filesystem::remove(backup_);
    PushCounter();
    // Write 1 copies the header into the backup and write 2 the first piece of the tail. The
    // failure thus leaves a partial backup, which WriteCacheBackup has to delete itself.
    g_failAt = 2;
    ASSERT_TRUE(SFileOpenArchive(path_.c_str(), 0, SFILE_OPEN_WRITE | SFILE_OPEN_LOAD_TABLES, &h));
    EXPECT_FALSE(SFileCreateFile(h, "x", 3, 0, &f));
    g_failAt = 0;
    EXPECT_TRUE(SFileCloseArchive(h));
    EXPECT_EQ(Slurp(path_), before);
    EXPECT_FALSE(std::filesystem::exists(backup_));
}

TEST_F(BackupTest, AFailedWriteBackKeepsTheBackupAndIsUndone) {
    MakeOldArchive();
    PushCounter();
    // Count the writes of a full modification, then fail each one in turn.
    const Bytes before = Slurp(path_);
    ASSERT_TRUE(Modify());
    const int total = g_writes.load();
    ASSERT_GT(total, 5);
    const auto newState = NewState();
    for (int k = 1; k <= total; ++k) {
        Spit(path_, before);
        // The count must restart for each run, otherwise k would not name the same write as in the
        // full modification measured above.
        g_writes = 0;
        g_failAt = k;
        bool ok = Modify();
        // Faults are switched off before the archive is read back, since the restore has to write
        // to the host.
        g_failAt = 0;
        EXPECT_FALSE(ok) << "write " << k;
        auto got = Contents(AllNames());
        EXPECT_TRUE(got == OldState() || got == newState) << "failed write " << k << " of " << total;
        EXPECT_FALSE(std::filesystem::exists(backup_)) << "write " << k;
    }
}

// Forks one child per kill point and lets the parent, which has no counting layer, do the
// recovery. The parent's own g_writes stays at 0, so every child starts counting from there.
void BackupTest::RunKillPoints() {
    MakeOldArchive();
    const Bytes before = Slurp(path_);
    // Dry run in a child: how many writes the modification makes.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        File::PushStackLayer(&kCounting);
        bool ok = Modify();
        int n = g_writes.load();
        (void)!write(pipeFds[1], &n, sizeof n);
        // _exit skips the test framework and the fixture's TearDown in the child, which would
        // otherwise delete the directory the parent still uses.
        _exit(ok ? 0 : 1);
    }
    int total = 0, status = 0;
    ASSERT_EQ(read(pipeFds[0], &total, sizeof total), ssize_t(sizeof total));
    waitpid(pid, &status, 0);
    close(pipeFds[0]);
    close(pipeFds[1]);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_GT(total, 5);
    const auto oldState = OldState(), newState = NewState();
    int sawOld = 0, sawNew = 0;
    // Every write is a kill point (after the backup, after each table,
    // before the header); the last run dies between the header and the
    // removal of the backup.
    for (int k = 1; k <= total + 1; ++k) {
        // Each run starts from the same old bytes with no backup, so the outcome depends on the
        // kill point alone.
        Spit(path_, before);
        std::filesystem::remove(backup_);
        pid_t child = fork();
        if (child == 0) {
            File::PushStackLayer(&kCounting);
            if (k <= total)
                g_killAt = k;
            else
                g_killAtDelete = true;
            Modify();
            // Reached only when the kill did not happen. The normal exit then makes the signal
            // check in the parent fail instead of passing an uninterrupted run as a tested one.
            _exit(0);
        }
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "kill point " << k;
        auto got = Contents(AllNames());
        if (got == oldState) ++sawOld;
        if (got == newState) ++sawNew;
        EXPECT_TRUE(got == oldState || got == newState) << "kill point " << k << " of " << total;
        EXPECT_FALSE(std::filesystem::exists(backup_)) << "kill point " << k;
    }
    // Both outcomes must occur, or the either-or check above could pass without covering one side.
    // Early kills give the old state. The run killed at the backup's removal gives the new one:
    // the header on disk no longer matches the saved one, so the restore drops the backup.
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
}

TEST_F(BackupTest, AKilledWriteBackLeavesTheOldOrTheNewArchive) {
    RunKillPoints();
}

TEST_F(BackupTest, KilledWriteBacksOfCompactArchivesWithUserData) {
    ArchiveCreateInfo info;
    info.chunkSize = 4096;
    // Both settings must be in place before RunKillPoints, which creates the archive. A start
    // other than 0 checks that the backup's record and the restore work with positions in the host
    // file, not in the archive.
    info_ = info;
    userData_ = 1000;  // the archive starts 1024 bytes into its file
    RunKillPoints();
}

}  // namespace
}  // namespace Vexmoor::Pakvane
