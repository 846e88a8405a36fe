#include "Packages/Pakvane/SFile.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "Packages/Pakvane/Detail/CoreSeam.h"
#include "Packages/Pakvane/PakvaneCipher.h"
#include "Packages/Pakvane/SectorReadHandler.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"
#include "System/File/FileError.h"
#include "System/File/FilePosix.h"

namespace Vexmoor::Pakvane {
namespace {

using PkvFixture::Bytes;
using PkvFixture::Data;

class SFileTest : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pkvsfileXXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
    }
    void TearDown() override {
        for (uint64_t h : opened_) SFileCloseArchive(h);
        std::filesystem::remove_all(dir_);
    }
    std::string Write(const std::string& name, const Bytes& bytes) {
        std::string p = dir_ + "/" + name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return p;
    }
    uint64_t Open(const Bytes& bytes, uint32_t priority = 0, const std::string& name = "a.pkv") {
        uint64_t h = 0;
        EXPECT_TRUE(SFileOpenArchive(Write(name, bytes).c_str(), priority, 0, &h));
        if (h) opened_.push_back(h);
        return h;
    }
    Bytes ReadAll(SFileHandle f) {
        Bytes out(size_t(SFileGetFileSize(f)));
        uint32_t got = 0;
        EXPECT_TRUE(SFileReadFile(f, out.data(), uint32_t(out.size()), &got));
        EXPECT_EQ(got, out.size());
        return out;
    }
    std::string dir_;
    std::vector<uint64_t> opened_;
};

// An archive with one plain file and sectored files in every stored form.
struct Catalogue {
    Bytes plain = Data(100, 1);
    Bytes big = Data(10000, 2);     // 3 sectors of 4096, last of 1808
    Bytes exact = Data(4096, 3);    // one sector exactly
    Bytes plusOne = Data(4097, 4);  // a 1-byte last sector
    Bytes single = Data(3000, 5);   // one unit
    Bytes archive;

    Catalogue() {
        PkvFixture::Archive a;
        a.AddStored("plain.txt", plain);
        auto add = [&](const char* name, const Bytes& data, PkvFixture::SectorOptions o, uint32_t flags) {
            Bytes stored = PkvFixture::SectoredFile(data, o);
            a.AddRaw({name, stored, uint32_t(data.size()), PkvFixture::kExists | flags, 0, 0});
        };
        add("dir\\big.bin", big, {}, kBlockCompressZlib);
        PkvFixture::SectorOptions enc;
        enc.key = PkvFixture::Hash(3, "secret.bin");
        enc.checksums = true;
        add("deep/dir/secret.bin", big, enc, kBlockCompressZlib | kBlockEncrypted | kBlockSectorChecksums);
        add("exact.bin", exact, {}, kBlockCompressZlib);
        add("plusone.bin", plusOne, {.checksums = true}, kBlockCompressZlib);
        Bytes unit = PkvFixture::ZlibStored(single);
        a.AddRaw({"single.bin", unit, uint32_t(single.size()),
                  PkvFixture::kExists | kBlockCompressZlib | kBlockSingleUnit});
        a.AddListFile();
        archive = a.Build();
    }
};

TEST_F(SFileTest, ReadsEveryStoredForm) {
    Catalogue c;
    uint64_t h = Open(c.archive);
    ASSERT_NE(h, 0u);
    struct {
        const char* name;
        const Bytes* data;
    } cases[] = {{"plain.txt", &c.plain}, {"DIR/BIG.BIN", &c.big},     {"deep\\dir\\secret.bin", &c.big},
                 {"exact.bin", &c.exact}, {"plusone.bin", &c.plusOne}, {"single.bin", &c.single}};
    for (auto& t : cases) {
        SCOPED_TRACE(t.name);
        SFileHandle f = nullptr;
        ASSERT_EQ(SFileOpenFileEx(h, t.name, nullptr, 0, &f, nullptr, -1), 1);
        EXPECT_EQ(SFileGetFileSize(f), int64_t(t.data->size()));
        EXPECT_EQ(ReadAll(f), *t.data);
        SFileCloseFile(f);
    }
}

TEST_F(SFileTest, SectorTablesAndChecksums) {
    Catalogue c;
    uint64_t h = Open(c.archive);
    struct {
        const char* name;
        uint32_t sectors;
        bool checksums;
    } cases[] = {{"exact.bin", 1, false},
                 {"plusone.bin", 2, true},
                 {"deep/dir/secret.bin", 3, true},
                 {"dir/big.bin", 3, false}};
    for (auto& t : cases) {
        SFileHandle f = nullptr;
        ASSERT_TRUE(SFileOpenFile(h, t.name, 0, &f));
        uint8_t b[1];
        uint32_t got = 0;
        ASSERT_TRUE(SFileReadFile(f, b, 1, &got));
        auto s = dynamic_cast<System_Pakvane::SectorReadHandler*>(f->object->handler);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->SectorCount(), t.sectors) << t.name;
        EXPECT_EQ(s->HasChecksums(), t.checksums) << t.name;
        SFileCloseFile(f);
    }
}

TEST_F(SFileTest, UnalignedReadsUseTheOneSectorCache) {
    Catalogue c;
    uint64_t h = Open(c.archive);
    SFileHandle f = nullptr;
    ASSERT_TRUE(SFileOpenFile(h, "deep/dir/secret.bin", 0, &f));
    struct {
        int64_t at;
        uint32_t count;
    } reads[] = {{10, 10}, {20, 10}, {4090, 20}, {100, 9000}, {8190, 1810}, {9999, 1}, {0, 10000}};
    for (auto r : reads) {
        Bytes buf(r.count);
        uint32_t got = 0;
        SFileSetFilePointer(f, r.at, 0);
        ASSERT_TRUE(SFileReadFile(f, buf.data(), r.count, &got)) << r.at;
        EXPECT_EQ(got, r.count);
        EXPECT_EQ(buf, Bytes(c.big.begin() + r.at, c.big.begin() + r.at + r.count)) << r.at;
    }
    SFileCloseFile(f);
}

TEST_F(SFileTest, ReadsAtAndPastTheEnd) {
    Catalogue c;
    uint64_t h = Open(c.archive);
    SFileHandle f = nullptr;
    ASSERT_TRUE(SFileOpenFile(h, "plain.txt", 0, &f));
    uint8_t buf[10];
    uint32_t got = 0;
    EXPECT_EQ(SFileSetFilePointer(f, 95, 0), 95);
    SFileSetLastError(0);
    EXPECT_TRUE(SFileReadFile(f, buf, 10, &got));
    EXPECT_EQ(got, 5u);
    EXPECT_EQ(SFileGetFilePosition(f), 100);
    EXPECT_EQ(SFileGetLastError(), SFILE_ERROR_END_OF_FILE);
    EXPECT_TRUE(SFileReadFile(f, buf, 10, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(SFileReadFile(f, buf, 10, nullptr));
    EXPECT_EQ(SFileSetFilePointer(f, -200, 2), 0);
    EXPECT_EQ(SFileSetFilePointer(f, -10, 2), 90);
    EXPECT_EQ(SFileSetFilePointer(f, 5, 1), 95);
    EXPECT_EQ(SFileSetFilePointer(nullptr, 5, 1), 4);
    SFileCloseFile(f);
}

TEST_F(SFileTest, LookupRulesAndOpenErrors) {
    PkvFixture::Options o;
    o.tweakTables = [](std::vector<PkvFixture::HashSlot>& slots, std::vector<PkvFixture::BlockRow>& blocks) {
        blocks[2].flags = 0x00000000;                   // no exists flag
        blocks[3].storedSize = blocks[3].fileSize - 1;  // untransformed with sizes that differ
        (void)slots;
    };
    PkvFixture::Archive a(o);
    a.AddStored("neutral.txt", Data(5, 1));
    a.AddStored("german.txt", Data(6, 2), PkvFixture::kExists, 0x407);
    a.AddStored("gone.txt", Data(7, 3));
    a.AddStored("bad.txt", Data(8, 4));
    uint64_t h = Open(a.Build());
    SFileHandle f = nullptr;
    EXPECT_EQ(SFileOpenFileEx(h, "NEUTRAL.TXT", nullptr, 0, &f, nullptr, -1), 1);
    SFileCloseFile(f);
    EXPECT_EQ(SFileOpenFileEx(h, "neutral.txt", nullptr, 0, &f, nullptr, 6), 0);  // size differs
    EXPECT_EQ(SFileGetLastError(), SFILE_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(SFileOpenFileEx(h, "german.txt", nullptr, 0, &f, nullptr, -1), 0);  // other locale
    ASSERT_TRUE(SFileSetArchiveLocale(h, 0x407));
    EXPECT_EQ(SFileOpenFileEx(h, "german.txt", nullptr, 0, &f, nullptr, -1), 1);
    SFileCloseFile(f);
    EXPECT_EQ(SFileOpenFileEx(h, "neutral.txt", nullptr, 0, &f, nullptr, -1), 1);  // falls back
    SFileCloseFile(f);
    EXPECT_EQ(SFileOpenFileEx(h, "gone.txt", nullptr, 0, &f, nullptr, -1), 0);
    EXPECT_EQ(SFileOpenFileEx(h, "bad.txt", nullptr, 0, &f, nullptr, -1), 0);
    EXPECT_EQ(SFileGetLastError(), SFILE_ERROR_FILE_INVALID);
    EXPECT_EQ(Detail::LastErrorInfoMessage(), "SFileOpenFileEx - bad.txt");
    EXPECT_EQ(f, nullptr);
}

TEST_F(SFileTest, PrioritiesAreSearchedHighToLow) {
    PkvFixture::Archive low, high;
    low.AddStored("x", Data(5, 1));
    high.AddStored("x", Data(9, 2));
    uint64_t l = Open(low.Build(), 5, "low.pkv");
    uint64_t hi = Open(high.Build(), 7, "high.pkv");
    EXPECT_GT(hi, l);
    SFileHandle f = nullptr;
    ASSERT_EQ(SFileOpenFileEx(0, "x", nullptr, 0, &f, nullptr, -1), 1);
    EXPECT_EQ(SFileGetFileSize(f), 9);
    SFileCloseFile(f);
    ASSERT_EQ(SFileOpenFileEx(hi, "x", nullptr, 0x1000, &f, nullptr, -1), 1);  // only after `hi`
    EXPECT_EQ(SFileGetFileSize(f), 5);
    SFileCloseFile(f);
    EXPECT_EQ(SFileGetPrevArchiveHandle(0), hi);
    EXPECT_EQ(SFileGetPrevArchiveHandle(hi), l);
}

TEST_F(SFileTest, OpenFileStaysReadableAfterItsArchiveCloses) {
    Catalogue c;
    uint64_t h = Open(c.archive);
    SFileHandle f = nullptr;
    ASSERT_TRUE(SFileOpenFile(h, "dir/big.bin", 0, &f));
    EXPECT_TRUE(SFileCloseArchive(h));
    opened_.clear();
    // A closing archive no longer answers lookups, but its open file reads on.
    EXPECT_EQ(GetFileBlockEntry(0, "dir/big.bin", nullptr, 0, nullptr, nullptr, nullptr, nullptr, -1),
              kFoundNone);
    EXPECT_EQ(ReadAll(f), c.big);
    SFileCloseFile(f);
}

TEST_F(SFileTest, SecondCloseIsStale) {
    Catalogue c;
    uint64_t h = Open(c.archive);
    opened_.clear();
    SFileHandle f = nullptr;
    ASSERT_TRUE(SFileOpenFile(h, "plain.txt", 0, &f));  // keeps the slot alive
    EXPECT_TRUE(SFileCloseArchive(h));
    SFileCloseArchive(h);
    EXPECT_EQ(Vexmoor::File::GetLastError(), SFILE_ERROR_INVALID_HANDLE);
    EXPECT_EQ(Detail::LastErrorInfoMessage(),
              "SFileCloseArchive - Stale Archive Handle - " + dir_ + "/a.pkv");
    SFileCloseFile(f);
    EXPECT_FALSE(SFileCloseArchive(h));
}

TEST_F(SFileTest, The257thArchiveIsOutOfHandles) {
    PkvFixture::Archive a;
    a.AddStored("x", Data(5, 1));
    std::string path = Write("many.pkv", a.Build());
    for (int i = 0; i < 256; ++i) {
        uint64_t h = 0;
        ASSERT_TRUE(SFileOpenArchive(path.c_str(), 0, 0, &h)) << i;
        opened_.push_back(h);
    }
    SFileSetLastError(0);
    uint64_t h = 1;
    EXPECT_FALSE(SFileOpenArchive(path.c_str(), 0, 0, &h));
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(Vexmoor::File::GetLastError(), SFILE_ERROR_OUT_OF_HANDLES);
    EXPECT_EQ(SFileGetLastError(), 0);
    uint64_t all[256];
    EXPECT_EQ(SFileListArchiveHandles(all, 256), 256u);
    EXPECT_EQ(SFileListArchiveHandles(all, 10), 256u);
}

// The listing names every open archive, largest handle first, however the slots were taken and
// given back before: slots are handed out in turn, so hundreds of opens and closes use all of them.
TEST_F(SFileTest, TheListingNamesExactlyTheOpenArchivesThroughSlotReuse) {
    PkvFixture::Archive a;
    a.AddStored("x", Data(5, 1));
    const std::string path = Write("cycle.pkv", a.Build());
    const auto listed = [] {
        uint64_t all[256];
        const uint32_t n = SFileListArchiveHandles(all, 256);
        return std::vector<uint64_t>(all, all + std::min<uint32_t>(n, 256));
    };
    const std::vector<uint64_t> before = listed();  // whatever the test program holds open
    std::vector<uint64_t> kept;
    uint64_t held = 0;  // closed while a file of it is open: listed until the file goes
    SFileHandle file = nullptr;
    for (int i = 0; i < 600; ++i) {
        uint64_t h = 0;
        ASSERT_TRUE(SFileOpenArchive(path.c_str(), uint32_t(i % 7), 0, &h)) << i;
        if (i % 37 == 0) {
            kept.push_back(h);
            opened_.push_back(h);
        } else if (i == 301) {
            held = h;
            ASSERT_TRUE(SFileOpenFile(h, "x", 0, &file));
            SFileCloseArchive(h);
        } else {
            SFileCloseArchive(h);
        }
    }
    std::vector<uint64_t> expected = before;
    expected.insert(expected.end(), kept.begin(), kept.end());
    expected.push_back(held);
    std::sort(expected.begin(), expected.end(), std::greater<uint64_t>());
    EXPECT_EQ(listed(), expected);

    SFileCloseFile(file);
    expected.erase(std::find(expected.begin(), expected.end(), held));
    EXPECT_EQ(listed(), expected);
    for (uint64_t h : kept) SFileCloseArchive(h);
    opened_.clear();
    EXPECT_EQ(listed(), before);
}

// Callers size a buffer from the claimed size: a compressed entry claiming more than its stored
// bytes can expand to is refused at open, before anyone allocates for it.
TEST_F(SFileTest, ACompressedClaimBeyondItsStoredBytesIsRefusedAtOpen) {
    const Bytes unit = PkvFixture::ZlibStored(Data(3000, 5));
    const uint32_t most = uint32_t(unit.size() * System_Pakvane::kMaxSectorExpansion + 65536);
    struct {
        const char* name;
        uint32_t claim;
        uint32_t flags;
        bool opens;
    } cases[] = {
        {"huge-single.bin", 0xF0000000u, kBlockCompressZlib | kBlockSingleUnit, false},
        {"huge-sectored.bin", 0xF0000000u, kBlockCompressZlib, false},
        {"one-past.bin", most + 1, kBlockCompressZlib | kBlockSingleUnit, false},
        {"at-bound.bin", most, kBlockCompressZlib | kBlockSingleUnit, true},
        {"real.bin", 3000, kBlockCompressZlib | kBlockSingleUnit, true},
    };
    PkvFixture::Archive a;
    for (auto& t : cases) a.AddRaw({t.name, unit, t.claim, PkvFixture::kExists | t.flags});
    uint64_t h = Open(a.Build());
    ASSERT_NE(h, 0u);
    for (auto& t : cases) {
        SCOPED_TRACE(t.name);
        SFileHandle f = nullptr;
        EXPECT_EQ(SFileOpenFileEx(h, t.name, nullptr, 0, &f, nullptr, -1), t.opens ? 1 : 0);
        if (!t.opens) {
            EXPECT_EQ(SFileGetLastError(), SFILE_ERROR_FILE_INVALID);
            EXPECT_EQ(f, nullptr);
        }
        void* loaded = nullptr;
        uint32_t size = 0;
        if (!t.opens) {
            EXPECT_FALSE(SFileLoadFile(h, t.name, &loaded, &size, 0, 0));
        }
        if (loaded) SFileUnloadFile(loaded);
        if (f) SFileCloseFile(f);
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A stored size is a claim as well: an entry whose stored bytes the archive's
// file cannot hold is refused at open, in a child whose address space lies
// far below the claim (an allocation of it would abort the child).
TEST_F(SFileTest, AStoredSizeBeyondTheArchiveFileIsRefusedAtOpen) {
    const Bytes text = Data(3000, 5);
    const Bytes unit = PkvFixture::ZlibStored(text);
    struct Case {
        const char* label;
        Bytes stored;
        uint32_t fileSize, flags, storedClaim, fileClaim;
    } cases[] = {
        {"plain entry claiming 0xF0000000 stored and file bytes", text, 3000, 0, 0xF0000000u, 0xF0000000u},
        {"compressed entry whose stored size is raised to 1 MiB", unit, 3000, kBlockCompressZlib, 1u << 20,
         0},
        {"compressed unit whose stored size is raised to 1 MiB", unit, 3000,
         kBlockCompressZlib | kBlockSingleUnit, 1u << 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PkvFixture::Options o;
        o.tweakTables = [&](auto&, auto& rows) {
            rows[0].storedSize = c.storedClaim;
            if (c.fileClaim) rows[0].fileSize = c.fileClaim;
        };
        PkvFixture::Archive a(o);
        Bytes stored = c.stored;
        if (c.flags == kBlockCompressZlib) stored = PkvFixture::SectoredFile(text, {});
        a.AddRaw({"installerpatch.lst", stored, c.fileSize, PkvFixture::kExists | c.flags});
        const Bytes archive = a.Build();
        ASSERT_LT(archive.size(), 4000u);
        const std::string path = Write("claim.pkv", archive);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const rlimit limit{1000000ull * 1024, 1000000ull * 1024};
            ::setrlimit(RLIMIT_AS, &limit);
            uint64_t h = 0;
            if (!SFileOpenArchive(path.c_str(), 0, 0, &h)) ::_exit(3);
            void* loaded = nullptr;
            uint32_t size = 0;
            if (SFileLoadFile(h, "installerpatch.lst", &loaded, &size, 0, 0)) ::_exit(4);
            SFileHandle f = nullptr;
            if (SFileOpenFileEx(h, "installerpatch.lst", nullptr, 0, &f, nullptr, -1) != 0) ::_exit(5);
            ::_exit(SFileGetLastError() == SFILE_ERROR_FILE_INVALID ? 0 : 6);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}
#endif

TEST_F(SFileTest, LoadFileIntoRefusesAFileThatDoesNotFit) {
    Catalogue c;
    uint64_t h = Open(c.archive);
    Bytes buf(102, 0xCC);
    uint32_t size = 0;
    EXPECT_TRUE(SFileLoadFileInto(h, "plain.txt", buf.data(), 102, &size, 2, 0));
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 100), c.plain);
    EXPECT_EQ(buf[100], 0);
    EXPECT_EQ(buf[101], 0);
    Bytes small(101, 0xCC);
    EXPECT_FALSE(SFileLoadFileInto(h, "plain.txt", small.data(), 101, &size, 2, 0));
    EXPECT_EQ(small, Bytes(101, 0xCC));
}

TEST_F(SFileTest, DamagedSectorsFailTheRead) {
    Catalogue c;
    // Damage one sector of dir\big.bin: its compressed bytes.
    Bytes damaged = c.archive;
    Bytes stored = PkvFixture::SectoredFile(c.big, {});
    auto it = std::search(damaged.begin(), damaged.end(), stored.begin(), stored.end());
    ASSERT_NE(it, damaged.end());
    size_t start = size_t(it - damaged.begin());
    uint32_t sector1 = PkvFixture::Get32(stored, 4);
    damaged[start + sector1 + 8] ^= 0xFF;
    uint64_t h = Open(damaged);
    SFileHandle f = nullptr;
    ASSERT_TRUE(SFileOpenFile(h, "dir/big.bin", 0, &f));
    Bytes buf(10000);
    uint32_t got = 0;
    EXPECT_FALSE(SFileReadFile(f, buf.data(), 10000, &got));
    EXPECT_EQ(SFileGetFilePosition(f), 0);
    // The first sector alone still reads.
    EXPECT_TRUE(SFileReadFile(f, buf.data(), 4096, &got));
    SFileCloseFile(f);

    // A sector table with two equal neighbours fails validation.
    Bytes badTable = c.archive;
    PkvFixture::Put32(badTable, start + 8, PkvFixture::Get32(stored, 4));
    uint64_t h2 = Open(badTable, 0, "b.pkv");
    ASSERT_TRUE(SFileOpenFile(h2, "dir/big.bin", 0, &f));
    Detail::ClearErrorChain();
    EXPECT_FALSE(SFileReadFile(f, buf.data(), 10, &got));
    EXPECT_TRUE(Detail::LastErrorInfoMessage().rfind("SFileReadFile - ", 0) == 0);
    bool sawValidate = false;
    for (auto e = Vexmoor::File::GetErrorChain(); e; e = e->next)
        sawValidate =
            sawValidate || std::string(e->message).rfind("ValidateSectorTable - fail to validate 2 ", 0) == 0;
    EXPECT_TRUE(sawValidate);
    SFileCloseFile(f);
}

TEST_F(SFileTest, BasePathLimits) {
    std::string p259(259, 'a');
    EXPECT_FALSE(SFileSetBasePath(p259.c_str()));
    EXPECT_EQ(SFileGetLastError(), SFILE_ERROR_BAD_PATHNAME);
    EXPECT_TRUE(SFileSetBasePath(dir_.c_str()));
    char buf[300];
    SFileGetBasePath(buf, sizeof buf);
    EXPECT_EQ(std::string(buf), dir_ + "/");
    Catalogue c;
    Write("rel.pkv", c.archive);
    uint64_t h = 0;
    EXPECT_TRUE(SFileOpenArchive("rel.pkv", 0, 0, &h));
    opened_.push_back(h);
    EXPECT_FALSE(SFileOpenArchive("missing.pkv", 0, 0, &h));
    EXPECT_EQ(SFileGetLastError(), SFILE_ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(SFileCheckArchive(opened_.back()));
}

// With lock-on-open a writer holds the host file alone: a second writer, in
// this process or another, is refused with 2012; readers still share it.
TEST_F(SFileTest, SecondWriterOfAnArchiveIsRefused) {
    PkvFixture::Archive a;
    a.AddStored("x", Data(10, 1));
    const std::string path = Write("w.pkv", a.Build());
    const bool wasLocking = Vexmoor::File::SetLockOnOpen(true);
    uint64_t first = 0, second = 0, reader = 0;
    ASSERT_TRUE(SFileOpenArchive(path.c_str(), 0, SFILE_OPEN_WRITE, &first));
    SFileSetLastError(0);
    EXPECT_FALSE(SFileOpenArchive(path.c_str(), 0, SFILE_OPEN_WRITE, &second));
    EXPECT_EQ(second, 0u);
    EXPECT_EQ(SFileGetLastError(), SFILE_ERROR_OPEN_FAILED);
    EXPECT_EQ(Detail::LastErrorInfoMessage(), "SFileOpenArchive - Open Failed - " + path);
    {
        // The other process is a program of its own: a fork of this one, which has threads,
        // could stop on a lock another thread held at the fork.
        const char* argv[] = {SECOND_WRITER_CHILD, path.c_str(), nullptr};
        pid_t child = 0;
        ASSERT_EQ(
            ::posix_spawn(&child, SECOND_WRITER_CHILD, nullptr, nullptr, const_cast<char**>(argv), environ),
            0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    EXPECT_TRUE(SFileOpenArchive(path.c_str(), 0, 0, &reader));
    EXPECT_TRUE(SFileCloseArchive(reader));
    EXPECT_TRUE(SFileCloseArchive(first));
    // Once the first writer is gone the next one gets the file.
    EXPECT_TRUE(SFileOpenArchive(path.c_str(), 0, SFILE_OPEN_WRITE, &second));
    EXPECT_TRUE(SFileCloseArchive(second));
    Vexmoor::File::SetLockOnOpen(wasLocking);
}

}  // namespace
}  // namespace Vexmoor::Pakvane
