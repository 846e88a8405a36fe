// A process killed while it writes patched data back into a cache archive leaves that archive
// readable, with the entry either absent or whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Core/Runtime/File/CFile.h"
#include "Core/Runtime/File/FileSource.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "Packages/Pakvane/testdata/PatchFixtures.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"
#include "System/Hash/MD5.h"

namespace {

namespace P = Vexmoor::Pakvane;

// Each value but kNever names one hook below at which the child stops. No hook passes kNever, so
// with it the child runs to its end.
enum class StopAt { kAfterCreate, kMidWrite, kBeforeClose, kNever };

// The child's side: where the write-back tells the parent it got to, and then waits to be killed.
StopAt g_stopAt = StopAt::kNever;
int g_notify = -1;
int g_block = -1;

// Sends one byte to the parent, which answers with the kill, and blocks so that no more of the
// write-back runs in between. At any point but the chosen one it returns at once.
void ReachedAndWait(StopAt where) {
    if (g_stopAt != where) return;
    const char byte = 'r';
    if (write(g_notify, &byte, 1) != 1) _exit(3);
    char never;
    // The parent never writes to this pipe, so read returns 0 only when the last write end is
    // closed, that is when the parent is gone. An interrupted read gives -1 and is tried again.
    while (read(g_block, &never, 1) != 0) {
    }
    _exit(4);  // the parent went away without killing
}

FileArchiveCalls g_hooked;
ArchiveFile g_created = nullptr;

// Starts from the library's own table and replaces three calls. The replacements still do the real
// work and only add the pauses. They capture nothing, which is why the state they need is in
// globals.
void InstallHooks() {
    g_hooked = FileLibraryCalls();
    g_hooked.createFile = [](uint64_t a, const char* n, uint32_t size, uint32_t flags, ArchiveFile* out) {
        const bool made = FileLibraryCalls().createFile(a, n, size, flags, out);
        // Only the write-back makes files in this run.
        if (made) g_created = *out;
        if (made) ReachedAndWait(StopAt::kAfterCreate);
        return made;
    };
    g_hooked.writeFile = [](ArchiveFile f, const void* data, uint32_t count) {
        if (g_stopAt != StopAt::kMidWrite) return FileLibraryCalls().writeFile(f, data, count);
        // Splits the data so that the kill falls between two library writes. An odd count loses
        // nothing: 5 is written as 2 and then 3 bytes.
        const uint32_t half = count / 2;
        if (!FileLibraryCalls().writeFile(f, data, half)) return false;
        ReachedAndWait(StopAt::kMidWrite);
        return FileLibraryCalls().writeFile(f, static_cast<const uint8_t*>(data) + half, count - half);
    };
    g_hooked.closeFile = [](ArchiveFile f) {
        // Other files can be closed through this table too, so the handle is compared. The pause
        // comes before the library has closed the new entry.
        if (f == g_created) ReachedAndWait(StopAt::kBeforeClose);
        return FileLibraryCalls().closeFile(f);
    };
    FileSetArchiveCalls(&g_hooked);
}

class WriteBackReliability : public testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (std::filesystem::temp_directory_path() / "corewritebackXXXXXX").string();
        dir_ = mkdtemp(pattern.data());
        cache_ = dir_ + "/cache.pkv";
        // 64 MiB of patched data that is not all alike, carried whole by a copy patch over a small
        // base file.
        target_.resize(64u << 20);
        // A fixed seed gives the same bytes in every run. The unsigned product wraps at 32 bits,
        // and the size is a multiple of 4, so the last copy ends exactly at the end of the string.
        uint32_t x = 12345;
        for (size_t i = 0; i < target_.size(); i += 4) {
            x = x * 1103515245u + 12345u;
            std::memcpy(&target_[i], &x, 4);
        }
        MD5Digest(target_.data(), target_.size(), md5_.data());
        const PkvFixture::Bytes source(3000, 's');
        const PkvFixture::Bytes record =
            PkvFixture::CopyPatch(source, PkvFixture::Bytes(target_.begin(), target_.end()));
        PkvFixture::Archive patch;
        patch.AddRaw({"Data\\big.bin", PkvFixture::PatchEntry(record), uint32_t(target_.size()),
                      PkvFixture::kExists | 0x00100000});
        const PkvFixture::Bytes built = patch.Build();
        std::ofstream(dir_ + "/patched.pkv", std::ios::binary)
            .write(reinterpret_cast<const char*>(built.data()), std::streamsize(built.size()));
        // The file the patch applies to.
        uint64_t base = 0;
        ASSERT_TRUE(P::SFileCreateArchiveOnPath((dir_ + "/base.pkv").c_str(), 1, 0, &base, nullptr));
        P::SFileHandle f = nullptr;
        ASSERT_TRUE(P::SFileCreateFile(base, "Data/big.bin", uint32_t(source.size()), 0, &f));
        ASSERT_TRUE(P::SFileWriteFile(f, source.data(), uint32_t(source.size())));
        P::SFileCloseFile(f);
        ASSERT_TRUE(P::SFileCloseArchive(base));
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

    // A cache archive holding one small file, written out and closed.
    void MakeCacheArchive() {
        // An entry left by the run before would otherwise count as written by this one.
        std::filesystem::remove(cache_);
        uint64_t h = 0;
        ASSERT_TRUE(P::SFileCreateArchiveOnPath(cache_.c_str(), 0, 0, &h, nullptr));
        P::SFileHandle f = nullptr;
        ASSERT_TRUE(P::SFileCreateFile(h, "keep.txt", 4, 0x200, &f));
        ASSERT_TRUE(P::SFileWriteFile(f, "keep", 4));
        P::SFileCloseFile(f);
        ASSERT_TRUE(P::SFileCloseArchive(h));
    }

    // Reads the patched file through the file layer with a writable cache, which sets off the
    // write-back. Each failing step has its own exit code, 5 to 8 here and 3 or 4 in
    // ReachedAndWait, and the parent prints it. _exit skips the exit handlers and buffered output
    // that fork copied from the parent.
    [[noreturn]] static void Child(StopAt stopAt, int notify, int block) {
        g_stopAt = stopAt;
        g_notify = notify;
        g_block = block;
        FileLayerStart();
        uint64_t base = 0, patched = 0, cache = 0;
        if (!P::SFileOpenArchive((dir_ + "/base.pkv").c_str(), 1, 0, &base) ||
            !P::SFileOpenArchive((dir_ + "/patched.pkv").c_str(), 5, 0, &patched) ||
            !P::SFileOpenArchive(cache_.c_str(), 0, P::SFILE_OPEN_WRITE, &cache))
            _exit(5);
        CFileSource source;
        source.mainArchive = patched;
        source.cacheArchive = cache;
        source.status = CFileSource::kCacheWritable;
        P::SFileSetArchiveUserValue(patched, &source);
        InstallHooks();
        CFile file;
        uint32_t flags = 0;
        if (file.Open(CPath("Data/big.bin").View(), &flags, &source) != e_success) _exit(6);
        std::string read(target_.size(), '\0');
        uint64_t count = read.size();
        if (file.Read(read.data(), &count) != e_success || count != target_.size() || read != target_)
            _exit(7);
        file.Close();
        source.cacheArchive = source.mainArchive = 0;
        const bool closed = P::SFileCloseArchive(cache) && P::SFileCloseArchive(patched);
        _exit(closed ? 0 : 8);
    }

    // Runs the child to the point, kills it there (unless it is to finish) and answers whether the
    // entry is in the cache archive afterwards.
    bool RunAndKill(StopAt stopAt) {
        MakeCacheArchive();
        int notify[2], block[2];
        EXPECT_EQ(pipe(notify), 0);
        EXPECT_EQ(pipe(block), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(notify[0]);
            // With its own copy of this write end still open, the child would never see end of
            // file if the parent died.
            close(block[1]);
            Child(stopAt, notify[1], block[0]);
        }
        // Without this the read below would wait forever for a child that exited early. As it is,
        // read returns 0 and reached is false.
        close(notify[1]);
        close(block[0]);
        int status = 0;
        if (stopAt != StopAt::kNever) {
            char byte = 0;
            const bool reached = read(notify[0], &byte, 1) == 1;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            EXPECT_TRUE(reached && WIFSIGNALED(status))
                << "the child never got there: status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        } else {
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        close(notify[0]);
        // This end stays open until the child has been reaped. Closed sooner, it would wake the
        // child, which would then exit with 4 instead of dying by the signal.
        close(block[1]);

        uint64_t cache = 0;
        EXPECT_TRUE(P::SFileOpenArchive(cache_.c_str(), 0, 0, &cache)) << "the cache archive does not open";
        if (!cache) return false;
        EXPECT_EQ(Read(cache, "keep.txt"), "keep");
        const std::string entry = Read(cache, "Data/big.bin");
        P::SFileCloseArchive(cache);
        // An entry that opens but cannot be read comes back as "<unreadable>", 12 characters long,
        // so it fails the size check instead of passing as absent.
        if (entry == "<none>") return false;
        EXPECT_EQ(entry.size(), target_.size());
        std::array<uint8_t, 16> md5;
        MD5Digest(entry.data(), entry.size(), md5.data());
        EXPECT_EQ(md5, md5_) << "the entry is not whole";
        return true;
    }

    static std::string Read(uint64_t archive, const char* name) {
        P::SFileHandle f = nullptr;
        if (!P::SFileOpenFileEx(archive, name, nullptr, 0, &f, nullptr, -1)) return "<none>";
        std::string bytes(size_t(std::max<int64_t>(P::SFileGetFileSize(f), 0)), '\0');
        uint32_t got = 0;
        const bool ok = bytes.empty() || P::SFileReadFile(f, bytes.data(), uint32_t(bytes.size()), &got);
        P::SFileCloseFile(f);
        return ok ? bytes : "<unreadable>";
    }

    // Static because SetUpTestSuite fills them without a test object. The child gets its own copy
    // of them by fork.
    static inline std::string dir_;
    static inline std::string target_;
    static inline std::array<uint8_t, 16> md5_;
    static inline std::string cache_;
};

TEST_F(WriteBackReliability, AKilledWriteBackLeavesTheEntryAbsentOrWhole) {
    for (StopAt stopAt : {StopAt::kAfterCreate, StopAt::kMidWrite, StopAt::kBeforeClose}) {
        SCOPED_TRACE(int(stopAt));
        // The answer is dropped because either outcome is allowed after a kill; the checks that
        // matter are inside RunAndKill.
        RunAndKill(stopAt);
    }
    // Not killed, the entry is there.
    EXPECT_TRUE(RunAndKill(StopAt::kNever));
}

}  // namespace
