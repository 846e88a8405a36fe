// A Bootstrapper killed in the middle of its work: the next run must find the old or the new
// application whole and a readable ".agent.db".
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Bootstrapper/Setup/BootstrapperExceptions.h"
#include "Bootstrapper/Setup/Locator.h"
#include "Bootstrapper/SetupWork/SetupArchive.h"
#include "testdata/SignedSetupTestSupport.h"

namespace {

using namespace Bootstrapper;
namespace fs = std::filesystem;

// Set in the forked child before the hook is installed. KillHere compares against it without a
// null check, so the hook must not be installed while it is null.
const char* g_killAt = nullptr;
int g_filesLeft = 0;

// For "file" with a count of 3, the first two calls lower it to 2 and 1 and return, and the third
// reaches 0 and kills. Other points leave the count alone. SIGKILL cannot be caught, so no
// destructor or handler gets to tidy up, just as in a real kill.
void KillHere(const char* point) {
    if (std::strcmp(point, g_killAt) != 0) return;
    if (std::strcmp(point, "file") == 0 && --g_filesLeft > 0) return;
    ::kill(::getpid(), SIGKILL);
}

// Every file below a folder with its bytes.
std::map<std::string, std::string> Tree(const std::string& root) {
    // Paths are relative to the root, so the result compares directly with the maps of expected
    // files. Folders are not recorded; an empty one left behind goes unnoticed.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = SetupTest::ReadFile(e.path());
    return files;
}

TEST(SetupReliability, KilledRunsLeaveWholeApplications) {
    SetupTest::TestSetupKey key;
    struct Case {
        const char* point;
        int files;  // for "file": killed after this many
    };
    // Counts 1 and 3 stop the run with only part of the five application files written; the other
    // two points come later and ignore the count.
    const Case cases[] = {{"file", 1}, {"file", 3}, {"renamed", 0}, {"agentdb", 0}};
    for (const Case& c : cases) {
        SetupTest::ScratchFolder scratch;
        const std::string bundle = scratch / "Disc/Tharvex II Setup.app";
        SetupTest::MakeBundle(bundle, "2.0.0.321");
        Locator locator(bundle);
        locator.SetOrvalisFolder(scratch / "Shared/Orvalis");
        locator.SetLocale("deDE");
        locator.Resolve();
        const std::string client = locator.GetClientFolder();
        // Archive names use backslashes, the files on disk slashes. "<locale>" is a placeholder
        // that WriteAgentDb replaces with the locator's "deDE".
        std::vector<Vexmoor::Publisher::ArchiveEntry> entries = {{"Client\\.agent.db", "locale=<locale>"}};
        std::map<std::string, std::string> oldApp, newApp;
        for (int i = 0; i < 5; ++i) {
            const std::string name = "Vexmoor Launcher.app/Contents/File" + std::to_string(i);
            // Old and new files share their names and differ in content, so a mixture of both
            // applications matches neither map.
            oldApp[name] = "old " + std::to_string(i);
            newApp[name] = "new " + std::to_string(i);
            SetupTest::WriteFile(client + "/" + name, oldApp[name]);
            entries.push_back(
                {"Client\\Vexmoor Launcher.app\\Contents\\File" + std::to_string(i), newApp[name]});
        }
        SetupTest::WriteFile(client + "/.agent.db", "locale=enUS");
        oldApp[".agent.db"] = "locale=enUS";
        newApp[".agent.db"] = "locale=<locale>";
        ASSERT_TRUE(
            SetupTest::WriteSignedArchiveFile(scratch / "Disc/SetupOSX.pkv", entries, scratch / "work"));

        const pid_t child = ::fork();
        if (child == 0) {
            // These globals and the hook change in the child alone. The parent's copy of the
            // process stays without a hook, so its own extraction further down runs to the end.
            g_killAt = c.point;
            g_filesLeft = c.files;
            SetExtractionHook(&KillHere);
            try {
                SetupData data(&locator, nullptr, nullptr);
                data.ExtractClient();
                data.WriteAgentDb();
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A normal exit fails the case: 0 means the kill point was never reached, 3 that an
        // exception ended the work first.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.point << " " << status;

        // The next run sweeps first.
        ArchiveExtractor::RemoveLeftovers(client);
        std::map<std::string, std::string> found = Tree(client);
        // A kill can leave this half-finished file behind; it is no part of either application and
        // is taken out of the comparison.
        found.erase(".agent.db.new");
        // A filled-in locale is turned back into the placeholder so that it equals newApp. If the
        // file is missing, the lookup adds an empty entry, which matches neither map and fails the
        // check.
        if (found[".agent.db"] == "locale=deDE") found[".agent.db"] = "locale=<locale>";
        EXPECT_TRUE(found == oldApp || found == newApp) << c.point << " " << c.files;

        // The parent now does the same work undisturbed on what the killed run left, which shows
        // that the remains do not block a later run.
        SetupData data(&locator, nullptr, nullptr);
        data.ExtractClient();
        data.WriteAgentDb();
        EXPECT_EQ(SetupTest::ReadFile(client + "/.agent.db"), "locale=deDE") << c.point;
        EXPECT_EQ(SetupTest::ReadFile(client + "/Vexmoor Launcher.app/Contents/File4"), "new 4") << c.point;
    }
}

uint64_t PlentyOfSpace(const char*) {
    // The cast comes before the shift, since shifting a 32-bit int by 40 is undefined. The result
    // is 1 TiB.
    return uint64_t(1) << 40;
}

// Runs in a private mount namespace with the shared folder on a 1 MiB tmpfs, where the new
// application's 2 MiB file cannot fit; the exit status says what went wrong. With the real free
// space the extraction refuses before writing; told there is plenty, it runs into the full disk.
int ExtractOntoAFullDisk(const std::string& root, bool trustFreeSpace) {
    // Codes 20 and 21 mean the preparation failed, 78 that the mount was refused, 30 to 33 a wrong
    // outcome of the extraction, and 40 a changed application folder.
    const std::string shared = root + "/Shared";
    if (::mkdir(shared.c_str(), 0755) != 0) return 20;
    // Mounts are made private first, so the tmpfs does not spread to the namespace the test runner
    // lives in.
    if (std::system(
            ("mount --make-rprivate / && mount -t tmpfs -o size=1m tmpfs '" + shared + "'").c_str()) != 0)
        return 78;
    const std::string bundle = root + "/Disc/Tharvex II Setup.app";
    SetupTest::MakeBundle(bundle, "2.0.0.321");
    Locator locator(bundle);
    // Only the shared folder is on the small disk. The archive and its work folder stay outside,
    // so they take none of its 1 MiB.
    locator.SetOrvalisFolder(shared + "/Orvalis");
    locator.SetLocale("deDE");
    locator.Resolve();
    const std::string client = locator.GetClientFolder();
    std::map<std::string, std::string> oldApp;
    std::vector<Vexmoor::Publisher::ArchiveEntry> entries;
    for (int i = 0; i < 3; ++i) {
        const std::string name = "Vexmoor Launcher.app/Contents/File" + std::to_string(i);
        oldApp[name] = "old " + std::to_string(i);
        SetupTest::WriteFile(client + "/" + name, oldApp[name]);
        // The large file is the middle one: 2 << 20 is 2097152 bytes, twice the disk, with a small
        // file before and after it.
        entries.push_back({"Client\\Vexmoor Launcher.app\\Contents\\File" + std::to_string(i),
                           i == 1 ? std::string(2 << 20, 'n') : "new " + std::to_string(i)});
    }
    if (!SetupTest::WriteSignedArchiveFile(root + "/Disc/SetupOSX.pkv", entries, root + "/work")) return 21;
    if (!trustFreeSpace) SetFreeSpaceFunction(&PlentyOfSpace);
    int code = 0;
    // The exception tells where the extraction stopped: InsufficientDiskException from the space
    // check, WriteFileException from the writing itself. Each is right in one case only; the other
    // way round gives 31 or 32.
    try {
        SetupData data(&locator, nullptr, nullptr);
        data.ExtractClient();
        code = 30;  // a full disk reported as success
    } catch (const InsufficientDiskException&) {
        code = trustFreeSpace ? 0 : 31;
    } catch (const WriteFileException&) {
        code = trustFreeSpace ? 32 : 0;
    } catch (...) {
        code = 33;
    }
    SetFreeSpaceFunction(nullptr);
    if (code != 0) return code;
    // No sweep comes first, unlike after a kill: a failed extraction has to remove its own partial
    // files.
    if (Tree(client) != oldApp) return 40;  // the old application, whole, and nothing of the new
    return 0;
}

TEST(SetupReliability, AFullDiskLeavesTheOldApplicationWhole) {
    SetupTest::TestSetupKey key;
    for (const bool trustFreeSpace : {true, false}) {
        SCOPED_TRACE(trustFreeSpace ? "free space checked" : "free space misreported");
        SetupTest::ScratchFolder scratch;
        const std::string root = scratch / "";
        const pid_t child = ::fork();
        if (child == 0) {
            // Done in the child, so the mount disappears with it and the next case starts without
            // one.
            if (::unshare(CLONE_NEWNS) != 0) ::_exit(77);
            ::_exit(ExtractOntoAFullDisk(root, trustFreeSpace));
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        // A skip leaves the whole test, so the second case is not tried either.
        if (WEXITSTATUS(status) == 77 || WEXITSTATUS(status) == 78)
            GTEST_SKIP() << "no private mount namespace";
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

}  // namespace
