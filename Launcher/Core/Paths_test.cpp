/*
 * Checks the launcher's name, the text helpers, the cached paths and a real relaunch. The last
 * test is one long sequence because the paths are fixed at first use: it sets the folder root,
 * reads the paths, fails a start, then puts a recording bundle at the client path and starts that.
 * What the started program recorded and what the launcher logged are both read back from files.
 */
#include "Launcher/Core/Paths.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QString>
#include <QStringList>
#include <string>

#include "Launcher/Core/LogPaths.h"
#include "Launcher/Core/Relaunch.h"
#include "Launcher/Core/Text.h"
#include "Shared/LocalAgent/LocalAgentTestSupport.h"
#include "System/Log/Log.h"

namespace {

using namespace LocalAgentTest;

TEST(Names, TheLauncher) {
    EXPECT_EQ(Kestrin::GetCommonLauncherName(), QString("Vexmoor Launcher"));
}

// The search must go on after the inserted text: replacing "/" with "//" in "a/b" would otherwise
// find its own output again and never end.
TEST(Text, ReplaceAllNeverScansWhatItInserted) {
    struct Case {
        std::string text;
        char character;
        std::string replacement;
        std::string result;
    } cases[] = {
        {"a/b", '/', "//", "a//b"}, {"//", '/', "\\/", "\\/\\/"}, {"abc", 'x', "y", "abc"},
        {"aaa", 'a', "", ""},       {"", 'a', "b", ""},           {"a.b.c", '.', "..", "a..b..c"},
    };
    for (Case& c : cases) {
        Kestrin::ReplaceAll(c.text, c.character, c.replacement);
        EXPECT_EQ(c.text, c.result);
    }
    const std::string accented = "/Games/\xc3\xa9t\xc3\xa9";
    EXPECT_EQ(Kestrin::ToStdString(Kestrin::ToQString(accented)), accented);
    EXPECT_EQ(Kestrin::ToQString(accented), QString::fromUtf8("/Games/\u00e9t\u00e9"));
}

// The paths are made once for the process: one test follows them from their first use.
TEST(Paths, AreMadeOnceAndTheRelaunchStartsTheLauncherThere) {
    // Must come before the first path getter in this process, since the getters keep whatever root
    // they see first.
    ScopedFolderRoot root;
    const fs::path service = root.Shared() / "Orvalis";
    EXPECT_EQ(fs::path(Kestrin::GetServiceFolder()), service);
    EXPECT_EQ(fs::path(Kestrin::GetAgentBundlePath()), service / "Agent" / "Agent.app");
    const fs::path client = service / "Client" / "Vexmoor Launcher.app";
    EXPECT_EQ(fs::path(Kestrin::GetClientAppPath()), client);
    // The Agent reports the launcher's path later: the first value stays.
    Kestrin::SetClientInfo({"http://eu.patch.example/", "/elsewhere/Other.app"});
    EXPECT_EQ(fs::path(Kestrin::GetClientAppPath()), client);
    EXPECT_EQ(Kestrin::GetClientInfo().launchPath, "/elsewhere/Other.app");
    Kestrin::ResetClientInfo();
    EXPECT_EQ(Kestrin::GetClientInfo().patchUrl, "");

    // Nothing there yet: the failed start is told, and logged.
    EXPECT_FALSE(Kestrin::Relaunch({"--game=T2"}));

    // Made only now, so that the start above had nothing to launch.
    MakeBundle(client, RECORDING_BUILD_EXECUTABLE, "Vexmoor Launcher");
    const QString accented = QString::fromUtf8("/Games/\u00e9t\u00e9 2");
    ASSERT_TRUE(Kestrin::Relaunch({"--game=T2", accented}));
    const fs::path record = client.parent_path() / "record";
    // The record is written by another process, so its appearance has to be waited for.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(record); }));
    const std::string recorded = ReadText(record);
    const size_t at = recorded.find("pid=");
    // Ends the started program so that it does not outlive the test; stoi stops at the first
    // character after the digits.
    if (at != std::string::npos) kill(std::stoi(recorded.substr(at + 4)), SIGKILL);
    EXPECT_NE(recorded.find("arg=--game=T2\narg=/Games/\xc3\xa9t\xc3\xa9 2\n"), std::string::npos)
        << recorded;
    // The search above would still pass with extra arguments, so they are counted as well.
    size_t arguments = 0;
    for (size_t from = recorded.find("arg="); from != std::string::npos;
         from = recorded.find("arg=", from + 1))
        ++arguments;
    EXPECT_EQ(arguments, 2u);  // exactly those two

    Vexmoor::Log::CloseAllFiles(0);
    const std::string log = ReadText(Kestrin::GetLogFilePath());
    // Relaunch logs this line before each attempt, so the failed start writes it too; only the
    // "failed" line tells the two apart.
    const std::string started = "Relaunch " + client.string() + "\n";
    EXPECT_NE(log.find(started), std::string::npos) << log;
    EXPECT_NE(log.find("Relaunch of " + client.string() + " failed\n"), std::string::npos) << log;
}

}  // namespace
