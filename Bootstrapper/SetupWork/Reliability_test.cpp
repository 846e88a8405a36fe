// A Bootstrapper killed in the middle of its work: the next run must find the old or the new
// application whole and a readable ".agent.db".
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Bootstrapper/Setup/Locator.h"
#include "Bootstrapper/SetupWork/SetupArchive.h"
#include "testdata/SetupTestSupport.h"

namespace {

using namespace Bootstrapper;
namespace fs = std::filesystem;

const char* g_killAt = nullptr;
int g_filesLeft = 0;

void KillHere(const char* point) {
    if (std::strcmp(point, g_killAt) != 0) return;
    if (std::strcmp(point, "file") == 0 && --g_filesLeft > 0) return;
    ::kill(::getpid(), SIGKILL);
}

// Every file below a folder with its bytes.
std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = SetupTest::ReadFile(e.path());
    return files;
}

TEST(SetupReliability, KilledRunsLeaveWholeApplications) {
    struct Case {
        const char* point;
        int files;  // for "file": killed after this many
    };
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
        std::vector<Vexmoor::Publisher::ArchiveEntry> entries = {{"Client\\.agent.db", "locale=<locale>"}};
        std::map<std::string, std::string> oldApp, newApp;
        for (int i = 0; i < 5; ++i) {
            const std::string name = "Vexmoor Launcher.app/Contents/File" + std::to_string(i);
            oldApp[name] = "old " + std::to_string(i);
            newApp[name] = "new " + std::to_string(i);
            SetupTest::WriteFile(client + "/" + name, oldApp[name]);
            entries.push_back(
                {"Client\\Vexmoor Launcher.app\\Contents\\File" + std::to_string(i), newApp[name]});
        }
        SetupTest::WriteFile(client + "/.agent.db", "locale=enUS");
        oldApp[".agent.db"] = "locale=enUS";
        newApp[".agent.db"] = "locale=<locale>";
        ASSERT_TRUE(SetupTest::WriteArchiveFile(scratch / "Disc/SetupOSX.pkv", entries, scratch / "work"));

        const pid_t child = ::fork();
        if (child == 0) {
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
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.point << " " << status;

        // The next run sweeps first.
        ArchiveExtractor::RemoveLeftovers(client);
        std::map<std::string, std::string> found = Tree(client);
        found.erase(".agent.db.new");
        if (found[".agent.db"] == "locale=deDE") found[".agent.db"] = "locale=<locale>";
        EXPECT_TRUE(found == oldApp || found == newApp) << c.point << " " << c.files;

        SetupData data(&locator, nullptr, nullptr);
        data.ExtractClient();
        data.WriteAgentDb();
        EXPECT_EQ(SetupTest::ReadFile(client + "/.agent.db"), "locale=deDE") << c.point;
        EXPECT_EQ(SetupTest::ReadFile(client + "/Vexmoor Launcher.app/Contents/File4"), "new 4") << c.point;
    }
}

}  // namespace
