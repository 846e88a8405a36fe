// Error processing in children writing into a report folder of the test: non-fatal and fatal
// reports, the file before the error state exists, the second and third levels, the start-up path
// that only starts the reporter, and the tagged report's blocks; a recording "Vexmoor Error.app"
// shows what the reporter receives.
#include "Core/Runtime/Error/ErrorProcess.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Core/Basics/Memory/Mem.h"
#include "Core/Basics/Path/CPath.h"
#include "Core/Os/IssueAttachments.h"
#include "Core/Os/OsFile.h"
#include "Core/Os/OsInspect.h"
#include "Core/Os/OsSystem.h"
#include "Core/Os/OsText.h"
#include "Core/Runtime/Error/ErrorOptions.h"
#include "Core/Runtime/Error/IssueReport.h"
#include "Core/Runtime/Log/CLog.h"
#include "Core/Runtime/Start/CoreStart.h"

namespace {

// A file that is missing or cannot be opened reads as an empty string, which lets a test expect ""
// for a reporter that never started. Binary mode keeps the report's "\r\n" for Lines to strip.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Names come in the order readdir gives, which is unspecified, so tests with several entries
// search or match them. Names starting with a dot are left out, and a folder that cannot be opened
// gives an empty list.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

// Splits at line feeds and drops one carriage return, so reports with "\r\n" and the reporter's
// shell output compare alike: "a\r\n\r\nb" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Waits for a file another process writes; the bound only ends a hung test.
bool WaitForFile(const std::string& path) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    struct stat status;
    while (stat(path.c_str(), &status) != 0) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string g_computer;

// Gives a test its own temporary tree: reports/ for the output, reporter/ with a bundle that
// records its starts, and Game.app with the error texts. The folder override and bundle path are
// process-wide, so TearDown clears them. The children made by EXPECT_EXIT write into the same
// tree, which the parent reads once they have ended; error state begun in a child by StartState
// dies with it. A test that calls StartState in its own process ends with ErrorTableShutdown.
class ErrorFiles : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "errproc-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        reports_ = root_ + "/reports/";
        reporter_ = root_ + "/reporter/";
        ASSERT_EQ(mkdir(reports_.c_str(), 0755), 0);
        ReportSetFolderOverride(reports_.c_str());
        MakeRecordingReporter();
        MakeBundle();
        CString name;
        OsGetComputerName(name);
        g_computer = name.Text();
    }
    void TearDown() override {
        ReportSetFolderOverride(nullptr);
        OsSetResourceBundlePath("");
        ASSERT_EQ(system(("rm -rf '" + root_ + "'").c_str()), 0);
    }

    // Each start appends its arguments, one a line, then "--" to calls.txt, and marks "started".
    void MakeRecordingReporter() {
        // The bundle layout a launcher expects: Info.plist names the program "record", and that
        // file lies in Contents/MacOS.
        const std::string contents = reporter_ + "Vexmoor Error.app/Contents/";
        ASSERT_EQ(system(("mkdir -p '" + contents + "MacOS'").c_str()), 0);
        std::ofstream(contents + "Info.plist")
            << "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>CFBundleExecutable</key>"
               "<string>record</string></dict></plist>\n";
        const std::string script = contents + "MacOS/record";
        // calls.txt is appended to, so several starts stay visible and the count of "--" lines
        // tells how many there were. The marker "started" is touched last: once WaitForFile sees
        // it, the arguments of that start are complete.
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << root_
                              << "/calls.txt'\necho -- >> '" << root_ << "/calls.txt'\ntouch '" << root_
                              << "/started'\n";
        ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    }
    // Writes the error texts with a byte order mark, carriage returns and a note after "//" in the
    // first entry. The fatal-error test expects plain "File missing" from that entry, so reading
    // it must drop them. A code without an entry, such as e_fileIOError, is quoted by its name
    // instead.
    void MakeBundle() {
        const std::string resources = root_ + "/Game.app/Contents/Resources/en.lproj/";
        ASSERT_EQ(system(("mkdir -p '" + resources + "'").c_str()), 0);
        std::ofstream(resources + "AppErrors.txt", std::ios::binary)
            << "\xEF\xBB\xBF"
               "e_fileNotFound=File missing // note\r\ne_errorNoSSE=This computer's processor lacks SSE.\r\n"
               "e_errorIdFatal=Something went wrong.\r\ne_errorIdRepairPrompt=Repair now?\r\n";
        OsSetResourceBundlePath(root_ + "/Game.app");
    }
    // The one error folder and its report text.
    std::string OnlyReport(const std::string& suffix) {
        // Returns a description instead of the report when the folder holds anything but one entry
        // of the expected name. The caller's checks then fail on that description, and no
        // assertion is needed here.
        const auto entries = Entries(reports_);
        if (entries.size() != 1) return "entries: " + std::to_string(entries.size());
        const std::regex name("\\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d " + g_computer + " " + suffix);
        if (!std::regex_match(entries[0], name)) return "name: " + entries[0];
        return Read(reports_ + entries[0] + "/" + entries[0] + ".txt");
    }
    // The table comes first: ErrorReporterFolder can give null, as ErrorProcess allows for, and
    // its result is used here without a test.
    void StartState() {
        ErrorTableInit();
        ErrorReporterFolder()->Set(reporter_.c_str());
    }

    std::string root_, reports_, reporter_;
};

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& one : lines)
        if (one == line) return true;
    return false;
}

// Pads the tag to 24 characters, the column where the report's values start: "<ErrorType>" has 11
// and gets 13 blanks.
std::string Tag(const char* tag, const std::string& value) {
    std::string line = tag;
    while (line.size() < 24) line += ' ';
    return line + value;
}

// Runs in the test's own process because a non-fatal report returns. The summary shows the name
// with its suffix, then the details in brackets, with the line break before "while saving" turned
// into a blank.
TEST_F(ErrorFiles, ANonFatalErrorIsReportedAndTheProgramGoesOn) {
    StartState();
    ErrorReport(0x2003000D, "while saving", false, true, nullptr);
    const auto lines = Lines(OnlyReport("Error"));
    EXPECT_TRUE(
        Has(lines, Tag("<Casebook.Summary>", "e_fileIOError (non-fatal) (\"e_fileIOError\" while saving)")))
        << lines.size();
    EXPECT_TRUE(Has(lines, Tag("<ErrorType>", "NON-FATAL")));
    EXPECT_TRUE(Has(lines, Tag("<Casebook.Priority>", "3 - Medium")));
    ErrorTableShutdown();
    // Without the error state a non-fatal error is dropped.
    ErrorReport(0x2003000D, nullptr, false, true, nullptr);
    EXPECT_EQ(Entries(reports_).size(), 1u);
}

TEST_F(ErrorFiles, AFatalErrorQuotesTheCodesMessageAndEndsWithStatusOne) {
    EXPECT_EXIT(
        {
            StartState();
            ErrorFatal(0x2003000B, "the extra");
        },
        testing::ExitedWithCode(1), "");
    const std::string text = OnlyReport("Error");
    const auto lines = Lines(text);
    EXPECT_TRUE(Has(lines, Tag("<Casebook.Summary>", "e_fileNotFound (\"File missing\" the extra)"))) << text;
    EXPECT_TRUE(Has(lines, Tag("<ErrorType>", "e_fileNotFound")));
    EXPECT_TRUE(Has(lines, Tag("<Casebook.IssueType>", "Exception")));
    EXPECT_TRUE(Has(lines, Tag("<Casebook.Platform>", "Mac")));
    EXPECT_TRUE(Has(lines, "\"File missing\""));
    EXPECT_TRUE(Has(lines, "the extra"));
    EXPECT_NE(text.find("Thread ID:"), std::string::npos);
    EXPECT_NE(text.find("<Casebook.HashBlock:>"), std::string::npos);
    // The sending switch is off: no reporter (it would have been started before the exit).
    EXPECT_EQ(Read(root_ + "/calls.txt"), "");
}

// Without StartState the fatal error takes the first branch of ErrorProcess: one plain file
// directly in the report folder, with no folder of its own, named after the title plus " Core".
TEST_F(ErrorFiles, AFatalErrorBeforeTheErrorStateWritesTheCoreFile) {
    EXPECT_EXIT(ErrorFatal(0x20010013, "(1,048,576 bytes)"), testing::ExitedWithCode(1), "");
    const auto entries = Entries(reports_);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(std::regex_match(entries[0], std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d " +
                                                        g_computer + " Error Core\\.txt")))
        << entries[0];
    const std::string text = Read(reports_ + entries[0]);
    const auto lines = Lines(text);
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0], std::string(80, '='));
    EXPECT_EQ(lines[1], "An error occurred during Core initialization/termination");
    EXPECT_EQ(lines[6], "e_errorKindCore(19)");  // no names before the tables
    EXPECT_TRUE(Has(lines, "(1,048,576 bytes)"));
    EXPECT_TRUE(Has(lines, "  Manual Stack Trace"));
    EXPECT_NE(text.find("ErrorFatal"), std::string::npos) << text;  // a frame names it
}

TEST_F(ErrorFiles, ASecondLevelWritesThe2ndErrorFileAndAThirdWritesNothing) {
    // The extra ErrorProcessingEnter plays the part of an error already being processed on this
    // thread. The one inside ErrorFatal then returns 1, and ErrorProcess writes the second-error
    // file.
    EXPECT_EXIT(
        {
            StartState();
            ErrorProcessingEnter();
            ErrorFatal(0x2001001D, nullptr);
        },
        testing::ExitedWithCode(1), "");
    const auto entries = Entries(reports_);
    ASSERT_EQ(entries.size(), 1u);
    const std::string base = entries[0];
    EXPECT_NE(base.find(" Error 2ndError"), std::string::npos);
    const std::string text = Read(reports_ + base + "/" + base + ".txt");
    EXPECT_EQ(Lines(text).at(1), "A 2nd error occurred while processing another error");

    ASSERT_EQ(system(("rm -rf '" + reports_ + "'*").c_str()), 0);
    // Two levels are taken here, so the call inside ErrorFatal makes the third and exits before a
    // path is made. The status is again 1, and the empty folder is what tells the two cases apart.
    EXPECT_EXIT(
        {
            StartState();
            ErrorProcessingEnter();
            ErrorProcessingEnter();
            ErrorFatal(0x2001001D, nullptr);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_TRUE(Entries(reports_).empty());
}

TEST_F(ErrorFiles, AStartUpFatalErrorOnlyStartsTheReporterWithItsMessage) {
    EXPECT_EXIT(
        {
            StartState();
            ErrorFatalCode(0x20010002);
        },
        testing::ExitedWithCode(1), "");
    // The reporter is a process of its own and may still be running after the child has exited,
    // hence the wait before its record is read.
    ASSERT_TRUE(WaitForFile(root_ + "/started"));
    EXPECT_EQ(Lines(Read(root_ + "/calls.txt")),
              (std::vector<std::string>{"-nobug", "-product", "Tharvex II", "-message",
                                        "This computer's processor lacks SSE.", "--"}));
    EXPECT_TRUE(Entries(reports_).empty());
}

TEST_F(ErrorFiles, TheStartUpPathAsksNoRepairWithoutArchiveAndStartsNothingInAutomatedRuns) {
    StartState();
    ErrorOptionVariable("autobug")->SetValue(1, nullptr, 0);  // no layers: the default stays
    SettingLayer layer(1);
    ErrorOptionVariable("autobug")->SetValue(1, &layer, 0);
    IssueReportStartNoBug(CPath(reporter_.c_str()), true, "first");
    ErrorOptionVariable("autobug")->SetValue(0, &layer, 0);
    // Quotes inside the message and a backslash at its end are the hard cases for building a
    // command line; they must reach the program as one argument, unchanged.
    IssueReportStartNoBug(CPath(reporter_.c_str()), true, "Two \"quoted\" words\\");
    ASSERT_TRUE(WaitForFile(root_ + "/started"));
    // Only the second start happened, and the repairable flag found no archive to offer.
    EXPECT_EQ(Lines(Read(root_ + "/calls.txt")),
              (std::vector<std::string>{"-nobug", "-product", "Tharvex II", "-message",
                                        "Two \"quoted\" words\\", "--"}));
    ErrorTableShutdown();
}

// The reporter starts as the system's launch service starts a program, whatever the starting thread
// blocks or the process ignores: the crash path starts it from the exception server thread, which
// blocks every signal but the faults, and a reporter with that mask could not be asked to end.
TEST_F(ErrorFiles, TheReporterStartsWithNoSignalBlockedOrIgnored) {
    // Replaces the recording script from SetUp. Truncating an existing file keeps its mode, so the
    // executable bit set there still holds.
    const std::string script = reporter_ + "Vexmoor Error.app/Contents/MacOS/record";
    // The program that reads its own state is the one started (a shell blocks signals of its own
    // around the commands it runs).
    std::ofstream(script, std::ios::trunc)
        << "#!/bin/sh\nexec grep -E '^Sig(Blk|Ign):' /proc/self/status > '" << root_ << "/signals'\n";
    struct sigaction ignore {
    }, before{};
    ignore.sa_handler = SIG_IGN;
    // An ignored signal stays ignored across exec, so the setting of this process would reach the
    // reporter unless the start resets it. SIGUSR2 serves as the sample and is restored after the
    // start.
    ASSERT_EQ(sigaction(SIGUSR2, &ignore, &before), 0);
    uint32_t started = 0;
    // The mask belongs to a thread, and a new process inherits it from the thread that starts it.
    // A separate thread can therefore block everything without changing the test's own mask.
    std::thread starter([&] {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, nullptr);
        OsProcessStart start;
        start.application.Set((reporter_ + "Vexmoor Error.app").c_str());
        started = OsCreateProcess(start);
    });
    starter.join();
    sigaction(SIGUSR2, &before, nullptr);
    ASSERT_EQ(started, 0u);
    // Both lines come in the one write of its end; the bound only ends a hung test.
    std::vector<std::string> lines;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((lines = Lines(Read(root_ + "/signals"))).size() < 2 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(lines.size(), 2u);
    // Signal n is bit n - 1. The C library's own signals (32 up to SIGRTMIN) are its to set up.
    const uint64_t libraryOwn = ((uint64_t(1) << (SIGRTMIN - 1)) - 1) & ~((uint64_t(1) << 31) - 1);
    const auto mask = [](const std::string& line) {
        return std::stoull(line.substr(line.find('\t') + 1), nullptr, 16);
    };
    EXPECT_EQ(mask(lines[0]), 0u) << lines[0];
    // With SIGRTMIN at 34, libraryOwn has bits 31 and 32 set, that is signals 32 and 33, and these
    // are taken out of the ignored mask.
    EXPECT_EQ(mask(lines[1]) & ~libraryOwn, 0u) << lines[1];
}

ErrorRecord Record(uint32_t kind, const char* message, int32_t skip) {
    ErrorRecord record;
    ErrorRecordInit(&record, kind, "Error", "An error occurred:", message);
    record.skipCount = skip;
    return record;
}

// IssueReportWrite is called directly and not through ErrorProcess, so even kind 1, which counts
// as fatal, returns and both cases run in one process.
TEST_F(ErrorFiles, TheTaggedReportsBlocksFollowTheKindAndTheStack) {
    StartState();
    struct Case {
        const char* what;
        uint32_t kind;
        int32_t skip;
        std::vector<std::string> present, absent;
    } const cases[] = {
        {"kind 7 without a stack",
         7,
         kErrorNoManualStack,
         {Tag("<Casebook.ProjectId>", "3"), Tag("<Casebook.IssueType>", "Bug"),
          Tag("<Casebook.Priority>", "3 - Medium"), Tag("<Casebook.Assignments>", ".Mac Team"),
          Tag("<Casebook.Summary>", "two lines"), Tag("<ErrorType>", "NON-FATAL")},
         {"<Casebook.Platform>", "<Casebook.Assertion:>", "<Casebook.HashBlock:>", "Thread ID:"}},
        {"kind 1 with a stack",
         1,
         0,
         {Tag("<Casebook.IssueType>", "Exception"), Tag("<Casebook.Platform>", "Mac"),
          Tag("<Casebook.Priority>", "1 - Critical"), Tag("<ErrorType>", "two lines"),
          "<Casebook.Assertion:>", "<:Casebook.Assertion>", "<Casebook.HashBlock:>", "<:Casebook.HashBlock>"},
         {}},
    };
    for (const Case& c : cases) {
        // Emptied for each case because OnlyReport accepts exactly one entry.
        ASSERT_EQ(system(("rm -rf '" + reports_ + "'*").c_str()), 0);
        // The line break in the message has to become a blank in the tagged lines, where a value
        // takes one line: "two lines".
        const ErrorRecord record = Record(c.kind, "two\nlines", c.skip);
        CPath path;
        ErrorMakePath("Error", true, path);
        IssueReportWrite(path, CPath(reporter_.c_str()), record);
        const std::string text = OnlyReport("Error");
        const auto lines = Lines(text);
        for (const std::string& line : c.present) EXPECT_TRUE(Has(lines, line)) << c.what << ": " << line;
        for (const std::string& part : c.absent)
            EXPECT_EQ(text.find(part), std::string::npos) << c.what << ": " << part;
        if (c.skip == 0) {
            size_t threads = 0;
            for (size_t at = 0; (at = text.find("\r\nThread ID:", at)) != std::string::npos; ++at) ++threads;
            EXPECT_EQ(threads, 1u) << "the assertion block names the thread";
            EXPECT_NE(text.find("TestBody"), std::string::npos) << "the listings name the test";
        }
    }
    ErrorTableShutdown();
}

// Unset settings must leave no tag at all, not an empty one. Kind 5 reports "Perf" as its module
// even though "Renderer" is set, so the latter may not appear.
TEST_F(ErrorFiles, TheReportSettingsAddTheirLinesOnlyWhenSet) {
    StartState();
    struct Case {
        const char* what;
        uint32_t kind;
        bool set;
        std::vector<std::string> present, absent;
    } const cases[] = {
        {"nothing set",
         1,
         false,
         {},
         {"<Application>", "<Casebook.BuildNumber>", "<Casebook.Branch>", "<Casebook.Module>"}},
        {"all set, kind 1",
         1,
         true,
         {Tag("<Casebook.BuildNumber>", "4711 b"), Tag("<Casebook.Branch>", "main"),
          Tag("<Casebook.Module>", "Renderer"), Tag("<Application>", "Tharvex II")},
         {}},
        {"all set, kind 5 names its own module", 5, true, {Tag("<Casebook.Module>", "Perf")}, {"Renderer"}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(system(("rm -rf '" + reports_ + "'*").c_str()), 0);
        // The break in "4711\nb" must come out as a blank, as in the message. The module is
        // cleared with null here and with an empty string at the end.
        IssueReportSetBuildNumber(c.set ? "4711\nb" : "");
        IssueReportSetBranch(c.set ? "main" : "");
        IssueReportSetModule(c.set ? "Renderer" : nullptr);
        IssueReportSetApplication(c.set ? "Tharvex II" : "");
        CPath path;
        ErrorMakePath("Error", true, path);
        IssueReportWrite(path, CPath(reporter_.c_str()), Record(c.kind, "settings", kErrorNoManualStack));
        const std::string text = OnlyReport("Error");
        const auto lines = Lines(text);
        for (const std::string& line : c.present) EXPECT_TRUE(Has(lines, line)) << c.what << ": " << line;
        for (const std::string& part : c.absent)
            EXPECT_EQ(text.find(part), std::string::npos) << c.what << ": " << part;
        if (c.set && c.kind == 1) {
            // The order of the tagged lines is part of the format the reporter reads.
            const size_t issue = text.find("<Casebook.IssueType>"),
                         build = text.find("<Casebook.BuildNumber>"), branch = text.find("<Casebook.Branch>"),
                         module = text.find("<Casebook.Module>"), priority = text.find("<Casebook.Priority>"),
                         type = text.find("<ErrorType>"), application = text.find("<Application>");
            EXPECT_TRUE(issue < build && build < branch && branch < module && module < priority &&
                        type < application)
                << text;
        }
    }
    // The settings are process-wide and would otherwise show up in the reports of later tests.
    IssueReportSetBuildNumber("");
    IssueReportSetBranch("");
    IssueReportSetModule("");
    IssueReportSetApplication("");
    ErrorTableShutdown();
}

// 80 frames of ReportFromDepth above the test, the innermost writing the report.
__attribute__((noinline)) int ReportFromDepth(int depth, const CPath& path, const CPath& reporter) {
    // Depth 0 writes the report, so starting at 79 gives the depths 79 down to 0, which are 80
    // frames. A call returns its own depth.
    if (depth == 0) {
        IssueReportWrite(path, reporter, Record(1, "deep", 0));
        return 0;
    }
    const int below = ReportFromDepth(depth - 1, path, reporter);
    asm volatile("" ::: "memory");  // keeps the call from becoming a jump
    return below + 1;
}

// 80 frames of one function plus the test's callers exceed the limit of a listing, so the middle
// must be left out: 13 frames, the skipped line, then 37, together 50.
TEST_F(ErrorFiles, TheCallersDeepStackKeepsItsInnermostAndOutermostFrames) {
    StartState();
    CPath path;
    ErrorMakePath("Error", true, path);
    ReportFromDepth(79, path, CPath(reporter_.c_str()));
    const std::string text = OnlyReport("Error");
    const size_t from = text.find("<Casebook.Assertion:>"), to = text.find("<:Casebook.Assertion>");
    ASSERT_NE(to, std::string::npos);
    std::vector<std::string> frames;
    std::string skipped;
    for (const std::string& line : Lines(text.substr(from, to - from))) {
        if (std::regex_search(line, std::regex(R"(^ *\d+ 0x[0-9A-F]+ )"))) frames.push_back(line);
        if (line.rfind("...<skipped ", 0) == 0) {
            skipped = line;
            EXPECT_EQ(frames.size(), 13u) << "the skipped line follows the head";
        }
    }
    ASSERT_EQ(frames.size(), 50u) << text;
    EXPECT_TRUE(std::regex_match(skipped, std::regex(R"(\.\.\.<skipped \d+ frames>\.\.\.)"))) << skipped;
    // Innermost: the caller of the report itself, at depth 0; outermost: the test's own callers.
    EXPECT_TRUE(std::regex_search(frames[0], std::regex(R"(^  0 0x.*ReportFromDepth)"))) << frames[0];
    EXPECT_NE(frames[12].find("ReportFromDepth"), std::string::npos);
    EXPECT_EQ(frames[49].find("ReportFromDepth"), std::string::npos) << frames[49];
    ErrorTableShutdown();
}

TEST_F(ErrorFiles, AReportInADeepFolderIsWrittenWholeUnderANameThatFits) {
    StartState();
    // A folder of `length` characters below the test's root, in components the system accepts.
    const auto deep = [this](size_t length) {
        std::string folder = root_ + "/deep";
        // A component is at most 200 characters, below the usual limit of 255 for a name. From 50
        // characters to a length of 300: a slash and 200 give 251, then a slash and 48 give 300.
        while (folder.size() + 1 < length)
            folder += "/" + std::string(std::min<size_t>(200, length - folder.size() - 1), 'd');
        folder.resize(length);
        if (folder.back() == '/') folder.back() = 'e';
        EXPECT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
        return folder + "/";
    };
    struct Case {
        const char* what;
        size_t length;
        bool ownFolder;  // the report in "<date> <time> <computer> Error/"; else "Error.txt" beside
    } const cases[] = {
        {"a data folder of 228 characters", 228, true},
        {"a folder where the decorated name cannot fit", size_t(kPathMaxLength) - 100, false},
    };
    // In the second case the folder with its slash takes kPathMaxLength - 99. Even "Error" with
    // the 96 characters of room needs 5 + 96 = 101, more than the 99 left, so ErrorMakePath falls
    // back to the bare name without a folder.
    for (const Case& c : cases) {
        const std::string folder = deep(c.length);
        ReportSetFolderOverride(folder.c_str());
        CPath path;
        ErrorMakePath("Error", true, path);
        IssueReportWrite(path, CPath(reporter_.c_str()), Record(7, "deep", kErrorNoManualStack));
        const std::regex decorated("\\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d " + g_computer + " Error");
        const auto entries = Entries(folder);
        ASSERT_EQ(entries.size(), 1u) << c.what;
        std::string report;
        if (c.ownFolder) {
            EXPECT_TRUE(std::regex_match(entries[0], decorated)) << c.what << ": " << entries[0];
            report = Read(folder + entries[0] + "/" + entries[0] + ".txt");
        } else {
            EXPECT_NE(std::find(entries.begin(), entries.end(), "Error.txt"), entries.end()) << c.what;
            report = Read(folder + "Error.txt");
        }
        EXPECT_NE(report.find(Tag("<Casebook.Summary>", "deep")), std::string::npos) << c.what;
        EXPECT_NE(report.find("<ErrorType>"), std::string::npos) << c.what << ": never an empty file";
    }
    ReportSetFolderOverride(reports_.c_str());
    ErrorTableShutdown();
}

// Errors in a folder too deep for the decorated name each keep a report of their own: dated when
// the date still fits, numbered when the name is taken, never one over another.
TEST_F(ErrorFiles, ErrorsInADeepFolderEachLeaveTheirOwnReport) {
    StartState();
    const auto deep = [this](size_t length) {
        std::string folder = root_ + "/deep";
        while (folder.size() + 1 < length)
            folder += "/" + std::string(std::min<size_t>(200, length - folder.size() - 1), 'd');
        folder.resize(length);
        if (folder.back() == '/') folder.back() = 'e';
        EXPECT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
        return folder + "/";
    };
    struct Case {
        const char* what;
        size_t length;
        std::string names;  // a pattern for each report's name
    } const cases[] = {
        {"room for the date", size_t(kPathMaxLength) - 150,
         R"(\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d Error( \d+)?\.txt)"},
        {"no room for the date", size_t(kPathMaxLength) - 100, R"(Error( [23])?\.txt)"},
    };
    // With kPathMaxLength - 150 the folder and its slash leave 149 characters. The dated name
    // takes 19 + 1 + 5 = 25 and 96 more of room, 121 in all, and fits. The full name in its own
    // folder needs 149 plus twice the computer name's length, and does not.
    for (const Case& c : cases) {
        const std::string folder = deep(c.length);
        ReportSetFolderOverride(folder.c_str());
        for (int i = 1; i <= 3; ++i) {
            CPath path;
            ErrorMakePath("Error", true, path);
            const std::string summary = "deep " + std::to_string(i);
            // Written before the next path is made, as ErrorMakePath finds a name taken by the
            // file on disk. The second error then gets " 2" and the third " 3", if the date part
            // is the same.
            IssueReportWrite(path, CPath(reporter_.c_str()), Record(7, summary.c_str(), kErrorNoManualStack));
        }
        const auto entries = Entries(folder);
        ASSERT_EQ(entries.size(), 3u) << c.what;
        std::string all;
        for (const std::string& entry : entries) {
            EXPECT_TRUE(std::regex_match(entry, std::regex(c.names))) << c.what << ": " << entry;
            all += Read(folder + entry);
        }
        for (int i = 1; i <= 3; ++i)
            EXPECT_NE(all.find(Tag("<Casebook.Summary>", "deep " + std::to_string(i))), std::string::npos)
                << c.what << ": report " << i;
    }
    ReportSetFolderOverride(reports_.c_str());
    ErrorTableShutdown();
}

TEST_F(ErrorFiles, AttachmentsAreCopiedBesideTheReportUnderFreeNames) {
    StartState();
    // Clears attachments and writers that earlier tests in this process may have registered, which
    // would shift the arguments checked below.
    IssueReportTablesReset();
    ASSERT_EQ(system(("mkdir -p '" + root_ + "/a' '" + root_ + "/b'").c_str()), 0);
    // Two sources with one file name: the second copy must get a name of its own, "game~00.log".
    // The missing file must leave neither a copy nor an argument.
    std::ofstream(root_ + "/a/game.log") << "first";
    std::ofstream(root_ + "/b/game.log") << "second";
    IssueReportAddAttachment((root_ + "/a/game.log").c_str());
    IssueReportAddAttachment((root_ + "/b/game.log").c_str());
    IssueReportAddAttachment((root_ + "/missing.log").c_str());
    // The lambda captures nothing and so converts to a plain function pointer. It writes the
    // record's kind and the value registered with it, hence "7 9" in the attachment; 1 is returned
    // for a file that was made, as WriteEmptyAttachment does.
    IssueReportAddAttachmentWriter(
        [](const IssueWriterContext* context, const CPath& target, uint32_t value) {
            std::ofstream(target.c_str()) << context->kind << " " << value;
            return 1;
        },
        9, " Variables.txt");
    IssueReportSetSending(true);
    CPath path;
    ErrorMakePath("Error", true, path);
    OsCreateDirectory(path, true);
    IssueReportWrite(path, CPath(reporter_.c_str()), Record(7, "attached", kErrorNoManualStack));
    IssueReportSetSending(false);
    const auto entries = Entries(reports_);
    ASSERT_EQ(entries.size(), 1u);
    const std::string folder = reports_ + entries[0] + "/";
    EXPECT_EQ(Read(folder + "game.log"), "first");
    EXPECT_EQ(Read(folder + "game~00.log"), "second");
    EXPECT_EQ(Read(folder + entries[0] + " Variables.txt"), "7 9");
    ASSERT_TRUE(WaitForFile(root_ + "/started"));
    const auto calls = Lines(Read(root_ + "/calls.txt"));
    // The report, three attachments of two arguments and the closing "--" make 1 + 6 + 1 = 8
    // lines.
    ASSERT_GE(calls.size(), 8u);
    EXPECT_EQ(calls[0], folder + entries[0] + ".txt");
    EXPECT_EQ(
        std::vector<std::string>(calls.begin() + 1, calls.begin() + 7),
        (std::vector<std::string>{"-attachment", folder + "game.log", "-attachment", folder + "game~00.log",
                                  "-attachment", folder + entries[0] + " Variables.txt"}));
    IssueReportTablesReset();
    ErrorTableShutdown();
}

// A fixed answer makes the start-up independent of the processor the test runs on.
int32_t WithSse() {
    return 0x7FFFFFFF;
}

// As the game meets it: the Core started, a fatal error leaves its folder with the report and the
// variables attachment beside it.
TEST_F(ErrorFiles, WithTheCoreStartedAFatalErrorLeavesTheReportAndItsAttachments) {
    EXPECT_EXIT(
        {
            CoreSetCpuFeaturesSource(&WithSse);
            CoreStaticInit();
            SettingLayer layer(1);
            ErrorOptionBugInfoVariable()->SetValue(CString("level 3, second boss"), &layer, 0);
            ErrorFatal(0x20010013, "(1,048,576 bytes)");
        },
        testing::ExitedWithCode(1), "");
    const auto entries = Entries(reports_);
    ASSERT_EQ(entries.size(), 1u);
    const std::string folder = reports_ + entries[0] + "/";
    const std::string text = Read(folder + entries[0] + ".txt");
    EXPECT_TRUE(Has(Lines(text),
                    Tag("<Casebook.Summary>", "e_errorIdMemory (\"e_errorIdMemory\" (1,048,576 bytes))")))
        << text;
    EXPECT_NE(text.find("<Casebook.Comments:>\r\n\r\nlevel 3, second boss\r\n"), std::string::npos);
    EXPECT_EQ(Read(folder + entries[0] + " Variables.txt"), "buginfo=level 3, second boss\r\n");
}

// While one thread processes a fatal error, another that fails waits: only one report is written.
TEST_F(ErrorFiles, ASecondThreadFailingMeanwhileWaitsUntilTheProcessEnds) {
    // Whichever thread has the lock after the leave writes its report, "first" or "second", and
    // exits while holding it; the other is still waiting. The test therefore checks the number of
    // entries and not whose error it was. The level here goes 1, 0, 1, so this record is processed
    // as a first-level error.
    EXPECT_EXIT(
        {
            StartState();
            ErrorProcessingEnter();
            std::thread second([] { ErrorFatal(0x2001001D, "second"); });
            second.detach();
            // Until the other thread is inside the lock's wait, nothing can be said; the first
            // error ends the process either way.
            ErrorProcessingLeave();
            ErrorProcessingEnter();
            ErrorRecord record;
            ErrorRecordInit(&record, kErrorKindFatal, "Error", "A fatal error occurred:", "first");
            ErrorProcess(record, 0);
        },
        testing::ExitedWithCode(1), "");
    const auto entries = Entries(reports_);
    ASSERT_EQ(entries.size(), 1u);
}

#if !defined(__SANITIZE_ADDRESS__)
// The address space used up: the report is still written, from the emergency pool.
TEST_F(ErrorFiles, WithTheHeapExhaustedTheReportIsStillWritten) {
    // The limit is the address space in use now plus 64 MiB (64 << 20 bytes), so blocks of 1 MiB
    // run out after a few dozen rounds. The failed MemAlloc reaches OutOfMemoryFatal, which the
    // static initializer in ErrorProcess.cpp handed to the memory layer. The last argument is
    // matched against the child's standard error output.
    EXPECT_EXIT(
        {
            StartState();
            std::ifstream statm("/proc/self/statm");
            size_t pages = 0;
            statm >> pages;
            const rlim_t limit = pages * size_t(sysconf(_SC_PAGESIZE)) + (64u << 20);
            rlimit value;
            value.rlim_cur = value.rlim_max = limit;
            setrlimit(RLIMIT_AS, &value);
            for (;;) MemAlloc(1 << 20, 0);
        },
        testing::ExitedWithCode(1), "Out of memory");
    const std::string text = OnlyReport("Error");
    EXPECT_TRUE(Has(Lines(text), Tag("<ErrorType>", "e_errorIdMemory"))) << text;
    // The out-of-memory report's own two files beside it.
    const auto folders = Entries(reports_);
    ASSERT_EQ(folders.size(), 1u);
    const auto files = Entries(reports_ + folders[0]);
    // Created empty by the writers OutOfMemoryFatal registers; their names are the folder's name
    // plus these endings.
    for (const char* name : {" AddressSpace.txt", " OutOfMemory.txt"})
        EXPECT_NE(std::find(files.begin(), files.end(), folders[0] + name), files.end()) << name;
}
#endif

// The report folder on a full file system: nothing can be written, the process still ends with
// status 1 (in a private mount namespace; skipped where none can be made).
TEST_F(ErrorFiles, OnAFullReportFolderTheProcessStillEndsWithStatusOne) {
    // A plain fork instead of EXPECT_EXIT, so that the statuses 77 and 78 can mean that the test
    // could not be set up, apart from the 1 it looks for.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0) _exit(77);
        // dd is expected to fail once the file system is full, so the command's own status is
        // ignored and -1, a command that could not be run at all, is the one result checked.
        if (std::system(("mount --make-rprivate / && mount -t tmpfs -o size=64k tmpfs '" + reports_ +
                         "' && dd if=/dev/zero of='" + reports_ + "fill' bs=4k 2>/dev/null")
                            .c_str()) == -1)
            _exit(78);
        struct statvfs space;
        // This is the real check of the setup: a mount that failed leaves free space, and the test
        // is skipped.
        if (statvfs(reports_.c_str(), &space) != 0 || space.f_bavail != 0) _exit(78);
        StartState();
        ErrorFatal(0x2003000D, "disk full");
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77 || WEXITSTATUS(status) == 78) GTEST_SKIP() << "no private mount namespace";
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(IssueReportStack, SkippedFramesAreNamedBetweenHeadAndTail) {
    OsFrameEntry frames[13];
    // The last field is the frame's number in the whole stack: 0 to 9 for the head and, after 5
    // skipped, 15 to 17 for the tail.
    for (uint32_t i = 0; i < 13; ++i) frames[i] = {0x1000u + i, 0, 0, i < 10 ? i : i + 5};
    CLog log("", 0x80);
    IssueReportWriteStack(log, frames, {10, 5, 3});
    const auto lines = Lines(log.Copy().Text());
    // Ten head lines, the skipped line and three tail lines make 14. The last is entry 12: number
    // 12 + 5 = 17 and address 0x1000 + 12 = 0x100C.
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines[10], "...<skipped 5 frames>...");
    EXPECT_EQ(lines[0].substr(0, 14), "  0 0x00001000");
    EXPECT_EQ(lines[13].substr(0, 14), " 17 0x0000100C");
}

TEST(OsCommandLine, WordsAsTheProgramReceivesThem) {
    // Inside a quoted part the other quote takes over as the one that closes. In "a 'b' c" d the
    // first single quote takes over, the second closes after b and the blank ends the word; the
    // last double quote opens a new part holding the blank and d, which gives the words a b and c
    // d.
    struct Case {
        const char* text;
        std::vector<std::string> words;
    } const cases[] = {
        {"", {}},
        {"  a  b ", {"a", "b"}},
        {"\"/A B/Vexmoor Error.app\" -x", {"/A B/Vexmoor Error.app", "-x"}},
        {"'it''s'", {"its"}},
        {"\"a 'b\" c' d", {"a b c d"}},  // the other quote closes from then on: here never
        {"\"a 'b' c\" d", {"a b", "c d"}},
        {"a\\ b", {"a b"}},
        {"\"a\\\"b\"", {"a\"b"}},
        {"\"a\\nb\"", {"a\\nb"}},  // inside quotes the backslash stays
        {"end\\", {"end"}},        // a backslash at the very end is dropped
        {"\"\" x", {"x"}},         // empty words are skipped
    };
    for (const Case& c : cases) EXPECT_EQ(OsSplitCommandLine(c.text), c.words) << c.text;
}

}  // namespace
