// Core logs in a report folder of the test's own: line prefixes and breaks, the byte-order mark,
// shared files with one footer, switching off and on, the header, report file names, and writers on
// many threads.
#include "Core/Runtime/Log/CLog.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Core/Basics/Error/ErrorCodes.h"
#include "Core/Os/IssueAttachments.h"
#include "Core/Os/OsSystem.h"

namespace {

using namespace LogFlags;

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

class LogFiles : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "clog-XXXXXX").string();
        folder_ = mkdtemp(pattern.data());
        folder_ += "/";
        ReportSetFolderOverride(folder_.c_str());
    }
    void TearDown() override {
        ReportSetFolderOverride(nullptr);
        ASSERT_EQ(system(("rm -rf '" + folder_ + "'").c_str()), 0);
    }
    std::string folder_;
};

TEST_F(LogFiles, TheNamePrefixIsPaddedToItsWidthInCharacters) {
    struct Case {
        const char* name;
        uint16_t width;
        const char* expected;
    } const cases[] = {
        {"AB", 4, "AB   x\r\n"},
        {"AB", 0, "AB x\r\n"},
        {"\xC3\x84"
         "b",
         4,
         "\xC3\x84"
         "b   x\r\n"},  // two characters in three bytes
        {"LONGER", 4, "LONGER x\r\n"},
    };
    for (const Case& c : cases) {
        CLog log(c.name, "prefix.txt", kFile | kNoByteOrderMark | kPrefixName, nullptr, nullptr, c.width);
        log.Write("x");
        log.CloseFile();
        EXPECT_EQ(Read(folder_ + "prefix.txt"), c.expected) << c.name;
    }
}

TEST_F(LogFiles, BreaksEndLinesAndAnOpenPieceIsContinuedWithoutPrefix) {
    CLog log("AB", "breaks.txt", kFile | kNoByteOrderMark | kPrefixName | kKeepCopy, nullptr, nullptr, 2);
    log.Write(TextRange::Of("a\r\nb"), false);
    log.Write(TextRange::Of("c\rd\ne"), true);
    log.Write(TextRange::Of("f\n"), true);  // a break then the end: one more line of only the prefix
    log.Write(TextRange::Of(""), true);
    const std::string expected = "AB a\r\nAB bc\r\nAB d\r\nAB e\r\nAB f\r\nAB \r\nAB \r\n";
    EXPECT_EQ(std::string(log.Copy().Text()), expected);
    log.CloseFile();
    EXPECT_EQ(Read(folder_ + "breaks.txt"), expected);
}

TEST_F(LogFiles, ANewFileGetsOneByteOrderMarkAndAnAppendedOneNone) {
    {
        CLog log("mark.txt", kFile);
        log.Write("one");
    }
    EXPECT_EQ(Read(folder_ + "mark.txt"), "\xEF\xBB\xBFone\r\n");
    {
        CLog log("mark.txt", kFile | kAppend);
        log.Write("two");
    }
    EXPECT_EQ(Read(folder_ + "mark.txt"), "\xEF\xBB\xBFone\r\ntwo\r\n");
    {
        CLog log("mark.txt", kFile);  // truncated: a new file again
        log.Write("three");
    }
    EXPECT_EQ(Read(folder_ + "mark.txt"), "\xEF\xBB\xBFthree\r\n");
}

TEST_F(LogFiles, TwoLogsOfOnePathShareTheFileAndTheLastCloseWritesTheFooter) {
    const std::string rule(100, '='), footer = rule + "\r\n" + rule + "\r\n";
    auto* first = new CLog("shared.txt", kFile | kNoByteOrderMark | kFooter | kFlushEachWrite);
    auto* second = new CLog("SHARED.txt", kFile | kNoByteOrderMark | kFooter | kFlushEachWrite);
    first->Write("from the first");
    second->Write("from the second");
    EXPECT_EQ(first->SharedFile(), second->SharedFile());
    delete first;
    EXPECT_EQ(Read(folder_ + "shared.txt"), "from the first\r\nfrom the second\r\n");
    delete second;
    EXPECT_EQ(Read(folder_ + "shared.txt"), "from the first\r\nfrom the second\r\n" + footer);
    EXPECT_EQ(Entries(folder_).size(), 1u);
}

TEST_F(LogFiles, ADisabledLogWritesNothingUntilSwitchedOn) {
    CVariableT<int32_t> enabled("TestLogEnabled", 1, 0, &LogVariableChanged);
    CLog log("switched.txt", kFile | kNoByteOrderMark | kStartDisabled, nullptr, &enabled);
    log.Write("lost");
    EXPECT_TRUE(Entries(folder_).empty());
    log.ApplyFlags(log.Flags(), log.Flags() & ~kStartDisabled);
    log.Write("kept");
    // The variable switches it off (its file closed) and on again (truncated anew).
    SettingLayer layer(1);
    enabled.SetValue(0, &layer, 0);
    EXPECT_EQ(log.SharedFile(), nullptr);
    log.Write("lost too");
    EXPECT_EQ(Read(folder_ + "switched.txt"), "kept\r\n");
    enabled.SetValue(1, &layer, 0);
    log.Write("again");
    log.CloseFile();
    EXPECT_EQ(Read(folder_ + "switched.txt"), "again\r\n");

    // A log tied to a variable that is 0 starts off.
    CVariableT<int32_t> off("TestLogOff", 0, 0, &LogVariableChanged);
    CLog quiet("quiet.txt", kFile, nullptr, &off);
    quiet.Write("nothing");
    EXPECT_EQ(Read(folder_ + "quiet.txt"), "");
    EXPECT_TRUE(quiet.Flags() & kVariableDisabled);
}

TEST_F(LogFiles, TheHeaderNamesTheProgramTimeUserAndMachine) {
    {
        CLog log("header.txt", kFile | kNoByteOrderMark | kHeader);
        log.Write("body");
    }
    const std::string text = Read(folder_ + "header.txt");
    CString user, computer;
    OsGetUserName(user);
    OsGetComputerName(computer);
    const std::string rule(100, '=');
    const std::regex expected(rule + "\r\n" + "Executable {14}[^\r\n]*\r\n" + "<Parameters> {12}\r\n" +
                              "LocalTime {15}\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\r\n" +
                              "<ComputerUser> {10}" + user.Text() + "\r\n" + "<ComputerName> {10}" +
                              computer.Text() + "\r\n" + rule + "\r\nbody\r\n");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(LogFiles, ReportFilesAreNamedByTheirDecorations) {
    CString computer;
    OsGetComputerName(computer);
    struct Case {
        const char* name;
        uint32_t flags;
        std::string pattern;  // of the path
    } const cases[] = {
        {"LocalityFail.txt", 0x18000,
         folder_ + "\\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d LocalityFail\\.txt"},
        {"Leaks", 0x08000, folder_ + "\\d{4}-\\d\\d-\\d\\d Leaks\\.txt"},
        {"sub/Mem.log", 0x40000, folder_ + "sub/" + computer.Text() + " Mem\\.log"},
        {"/abs/x.dat", 0, "/abs/x\\.dat"},
        {"P.txt", 0x100000, folder_ + "P\\.txt"},  // instance 0: no "P" element
    };
    for (const Case& c : cases) {
        CPath path;
        ReportFilePath(CPath(c.name), c.flags, path);
        EXPECT_TRUE(std::regex_match(path.c_str(), std::regex(c.pattern)))
            << c.name << " -> " << path.c_str();
    }
    ReportSetInstanceSource([] { return 3; });
    CPath path;
    ReportFilePath(CPath("Error.txt"), 0x100000, path);
    EXPECT_EQ(std::string(path.c_str()), folder_ + "P3 Error.txt");
    ReportSetInstanceSource(nullptr);
}

TEST_F(LogFiles, AnAttachedLogIsInTheIssueReportWhileItsFileIsOpen) {
    IssueReportTablesReset();
    {
        CLog log("attached.txt", kFile | kAttach);
        log.Write("x");
        ASSERT_EQ(IssueReportAttachmentCount(), 1);
        EXPECT_EQ(std::string(IssueReportAttachmentAt(0, nullptr)), folder_ + "attached.txt");
    }
    EXPECT_EQ(IssueReportAttachmentCount(), 0);
}

TEST_F(LogFiles, WritersOnManyThreadsNeverMixWithinALine) {
    constexpr int kThreads = 8, kLines = 400;
    {
        CLog a("A", "mixed.txt", kFile | kNoByteOrderMark | kPrefixName, nullptr, nullptr, 0);
        CLog b("B", "mixed.txt", kFile | kNoByteOrderMark | kPrefixName, nullptr, nullptr, 0);
        std::atomic<bool> closing{true};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                CLog& log = t % 2 ? a : b;
                for (int i = 0; i < kLines; ++i)
                    log.Printf("thread %d line %d %s", t, i, std::string(60, 'a' + t).c_str());
            });
        // The passes over all logs run meanwhile: they must neither deadlock with the writers nor
        // lose a line.
        std::thread closer([&] {
            while (closing.load()) LogCloseAll();
        });
        for (auto& thread : threads) thread.join();
        closing = false;
        closer.join();
    }
    const std::string text = Read(folder_ + "mixed.txt");
    std::istringstream lines(text);
    int count = 0;
    const std::regex line("[AB] thread (\\d) line \\d+ ([a-h])+\r");
    for (std::string one; std::getline(lines, one); ++count) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(one, match, line)) << one;
        EXPECT_EQ(match[1].str()[0] - '0', match[2].str()[0] - 'a');
    }
    // Closed files reopen truncated, so only the lines after the last close remain; none are torn.
    EXPECT_GT(count, 0);
}

TEST(CStdioFileWrite, FourGibibytesAreRefusedAndNothingIsWritten) {
    std::string name = (std::filesystem::temp_directory_path() / "stdio-XXXXXX").string();
    const int fd = mkstemp(name.data());
    ASSERT_GE(fd, 0);
    close(fd);
    CStdioFile file;
    EXPECT_EQ(file.Write("x", 1), e_fileInvalidHandle);
    ASSERT_EQ(file.Open(name.c_str(), CStdioFile::kModeTruncate), 0u);
    EXPECT_EQ(file.Write("x", uint64_t(1) << 32), e_fileIOError);
    EXPECT_EQ(file.Write("ab", 2), 0u);
    EXPECT_EQ(file.Close(), 0u);
    EXPECT_EQ(file.Close(), e_fileInvalidHandle);
    EXPECT_EQ(Read(name), "ab");
    EXPECT_EQ(file.Open(name.c_str(), 7), e_fileOpenFailed);
    EXPECT_EQ(file.Open("/nonexistent-folder/x", CStdioFile::kModeAppend), e_fileNotFound);
    unlink(name.c_str());
}

}  // namespace
