// Archive files as the installer loads them: a claimed size that the stored bytes cannot give is
// refused before anything of that size is allocated, in this process and in an install run whose
// address space is limited well below the claim.
#include "Agent/AgentInstaller/Source/Base/PKVFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Packages/Pakvane/SFile.h"
#include "Packages/Pakvane/testdata/PkvFixture.h"

namespace {

using installer_test::TempDir;
using PkvFixture::Bytes;

constexpr uint32_t kClaim = 0xF0000000u;
constexpr uint32_t kZlib = 0x00000200;
constexpr uint32_t kSingleUnit = 0x01000000;

// What the claiming entry lies about.
enum class Claim { FileSize, PlainSizes, StoredSize };

// A small archive whose first entry claims more than it holds, beside a sound entry: a compressed
// entry claiming kClaim bytes, a plain one whose stored and file sizes are both kClaim, or a
// compressed one whose stored size is raised to 1 MiB.
Bytes ClaimingArchive(const std::string& name, Claim claim = Claim::FileSize) {
    PkvFixture::Options o;
    o.tweakTables = [claim](auto&, auto& rows) {
        if (claim == Claim::PlainSizes) rows[0].storedSize = rows[0].fileSize = kClaim;
        if (claim == Claim::StoredSize) rows[0].storedSize = 1u << 20;
    };
    PkvFixture::Archive a(o);
    const Bytes small = PkvFixture::Data(64, 9);
    if (claim == Claim::PlainSizes)
        a.AddRaw({name, small, uint32_t(small.size()), PkvFixture::kExists});
    else
        a.AddRaw({name, PkvFixture::ZlibStored(small),
                  claim == Claim::FileSize ? kClaim : uint32_t(small.size()),
                  PkvFixture::kExists | kZlib | kSingleUnit});
    a.AddRaw({"sound.bin", PkvFixture::ZlibStored(small), uint32_t(small.size()),
              PkvFixture::kExists | kZlib | kSingleUnit});
    return a.Build();
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    installer_test::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

TEST(PKVFileTest, LoadRefusesAClaimTheStoredBytesCannotGive) {
    TempDir dir;
    const std::string path = dir.File("claimed.pkv");
    WriteBytes(path, ClaimingArchive("installerpatch.lst"));
    uint64_t archive = 0;
    ASSERT_TRUE(Vexmoor::Pakvane::SFileOpenArchive(path.c_str(), 0, 0, &archive));
    std::vector<uint8_t> buffer;
    const InstallerStatus refused = LoadPKVFile("installerpatch.lst", archive, buffer);
    EXPECT_TRUE(refused.IsFailure());
    EXPECT_EQ(refused.Code(), kCodeFileFailure);
    EXPECT_EQ(buffer.capacity(), 0u);
    const InstallerStatus sound = LoadPKVFile("sound.bin", archive, buffer);
    EXPECT_FALSE(sound.IsFailure()) << sound.Message();
    EXPECT_EQ(buffer, PkvFixture::Data(64, 9));
    Vexmoor::Pakvane::SFileCloseArchive(archive);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

// The run's output lines, and whether it ended by itself (not by a signal such as an abort).
struct LimitedRun {
    std::string output;
    bool exited = false;
    int code = -1;
};

// One install of the installer folder in a child process whose address space is limited to `kib`.
LimitedRun RunLimited(const std::string& installer, const std::string& product, const std::string& record,
                      rlim_t kib) {
    LimitedRun run;
    int out[2];
    if (::pipe(out) != 0) return run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        const rlimit limit{kib * 1024, kib * 1024};
        ::setrlimit(RLIMIT_AS, &limit);
        const char* argv[] = {
            INSTALLER_RUN_CHILD, installer.c_str(), product.c_str(), record.c_str(), "run", nullptr};
        ::execv(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(out[1]);
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(out[0], chunk, sizeof chunk)) > 0) run.output.append(chunk, size_t(got));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exited = WIFEXITED(status);
    run.code = run.exited ? WEXITSTATUS(status) : -1;
    return run;
}

// A crafted archive of a few hundred bytes fails the install with its file error, under a limit far
// below what it claims, instead of allocating the claim (or aborting on it).
TEST(PKVFileTest, AClaimingArchiveFailsTheInstallWithinALimitedAddressSpace) {
    struct Case {
        const char* name;
        const char* entry;
        const char* script;
        Claim claim = Claim::FileSize;
    } cases[] = {
        {"patch list of a patch archive", "installerpatch.lst",
         "<install><patch_archive path=\"claimed.pkv\"/></install>"},
        {"plain patch list claiming its stored size", "installerpatch.lst",
         "<install><patch_archive path=\"claimed.pkv\"/></install>", Claim::PlainSizes},
        {"compressed patch list with a raised stored size", "installerpatch.lst",
         "<install><patch_archive path=\"claimed.pkv\"/></install>", Claim::StoredSize},
        {"raw repack of a data archive", "Data\\Movie.bin",
         "<install><target location=\"user\"><archive path=\"claimed.pkv\" origin=\"installer\">"
         "<repack_into type=\"file\"><repack type=\"raw\" from=\"Data\\Movie.bin\" to=\"Movie.bin\" "
         "size=\"4026531840\"/></repack_into></archive></target></install>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(::mkdir(dir.File("installer").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(dir.File("product").c_str(), 0755), 0);
        const Bytes archive = ClaimingArchive(c.entry, c.claim);
        EXPECT_LT(archive.size(), 600u);
        WriteBytes(dir.File("installer/claimed.pkv"), archive);
        installer_test::WriteFile(dir.File("installer/InstallerFileList.xml"), c.script);
        const LimitedRun run =
            RunLimited(dir.File("installer"), dir.File("product"), dir.File("record"), 1000000);
        ASSERT_TRUE(run.exited) << run.output;
        EXPECT_EQ(run.code, 1) << run.output;
        EXPECT_NE(run.output.find("ERROR code=108 "), std::string::npos) << run.output;  // the run's error
        EXPECT_NE(run.output.find("DONE ok=0"), std::string::npos) << run.output;
    }
}

#endif

}  // namespace
