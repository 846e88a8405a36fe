/*
 * Checks the dated file names, the single process stamp and what arrives in the log files and on
 * standard output. Expected names are built from GetLogTimestamp, because the stamp differs from
 * run to run. Tests that write set up a ScopedLogFolder first and read the file back before it
 * leaves scope, which deletes the folder.
 */
#include "Agent/Log/AgentLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/Log/LogFolder.h"
#include "Agent/Testing/TextMatch.h"

namespace {

TEST(AgentLog, FileNamesCarryTheProcessStamp) {
    const std::string stamp = Agent::GetLogTimestamp();
    EXPECT_TRUE(AgentTest::FullMatch("\\d{8}-\\d{9}", stamp)) << stamp;
    struct Case {
        const char* name;
        std::string expected;
    };
    const Case cases[] = {
        {"Shutdown.log", "Shutdown-" + stamp + ".log"},
        {"Logs/Agent.log", "Logs/Agent-" + stamp + ".log"},
        {"Logs/noextension", "Logs/noextension-" + stamp},
        {"a.b.txt", "a.b-" + stamp + ".txt"},
        {"", "-" + stamp},
    };
    for (const Case& c : cases) {
        char buffer[1024];
        Agent::MakeLogFileName(c.name, buffer, sizeof buffer);
        EXPECT_EQ(buffer, c.expected) << c.name;
    }
    // Bounded and terminated.
    char small[8];
    // Seven characters and the terminator fill the buffer, so the stem is cut and neither stamp
    // nor extension finds room.
    Agent::MakeLogFileName("Logs/Agent.log", small, sizeof small);
    EXPECT_STREQ(small, "Logs/Ag");
}

TEST(AgentLog, StampIsComputedOnceForAllThreads) {
    // Sized before the threads start: each writes its own element, so no lock is needed and no
    // growth moves the strings.
    std::vector<std::string> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = Agent::GetLogTimestamp(); });
    for (auto& t : threads) t.join();
    // The stamp counts milliseconds, so one computed again after this pause would differ.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (const std::string& s : seen) EXPECT_EQ(s, Agent::GetLogTimestamp());
}

TEST(AgentLog, MessagesGoToTheDatedFileAndStandardOutput) {
    AgentTest::ScopedLogFolder folder;
    testing::internal::CaptureStdout();
    Agent::LogOut("Logs/Test.log", "value %d and %s\n", 42, "text");
    Agent::LogOut("Logs/Test.log", "second\n");
    // Longer than any fixed buffer on the way, with format characters in the text itself.
    const std::string longText = std::string(1500, 'x') + " 100%d %s " + std::string(1500, 'y');
    // 3011 characters with the line feed, well over the 1024 of the first buffer in LogOutV, so
    // this takes the second formatting pass.
    Agent::LogOut("Logs/Test.log", "%s\n", longText.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "value 42 and text\nsecond\n" + longText + "\n");
    // LogOut is given the plain name; the file on disk carries the stamp.
    const std::string path = folder.Path() + "/Logs/Test-" + Agent::GetLogTimestamp() + ".log";
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // After the core's header, each message behind the time of day.
    EXPECT_TRUE(
        AgentTest::FullMatch("(?:\\n|#[^\\n]*\\n)*"
                             "\\d\\d:\\d\\d:\\d\\d\\.\\d{4} value 42 and text\n"
                             "\\d\\d:\\d\\d:\\d\\d\\.\\d{4} second\n"
                             "\\d\\d:\\d\\d:\\d\\d\\.\\d{4} x{1500} 100%d %s y{1500}\n",
                             text.str()))
        << text.str();
}

TEST(AgentLog, InstallerDebugLinesGoToTheDatedInstallDebugLog) {
    AgentTest::ScopedLogFolder folder;
    Agent::ConnectInstallerDebugLog();
    InstallerDebugLog(" [Succeeded-Writejob] dest=%s input=%s\n", "Data/a.bin", "a.bin");
    // Takes back the connection made above, which would otherwise outlast the test.
    SetInstallerLogWriter(nullptr);
    std::ifstream in(folder.Path() + "/Logs/AgentInstallDebug-" + Agent::GetLogTimestamp() + ".log");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find(" [Succeeded-Writejob] dest=Data/a.bin input=a.bin\n"), std::string::npos)
        << text.str();
}

}  // namespace
