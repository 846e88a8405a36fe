/*
 * Exercises the process-wide log by writing through its channels into a temporary folder and
 * matching whole files against regular expressions. The patterns at the top describe the two kinds
 * of header and the time prefix of a line, and the tests join them into the full expected content.
 * The fixture restarts logging around each case and then points channels 0 to 4 at its folder,
 * since a restart brings the default options back. Most cases close the files before reading them;
 * others read while files are open, or check which ones are open through the count and the
 * process's descriptor list.
 */
#include "System/Log/Log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <thread>
#include <vector>

#include "System/Log/LogTestUtil.h"
#include "System/Thread/ThreadTestUtil.h"

namespace Vexmoor::Log {
namespace {

using Testing::Exists;
using Testing::ReadText;
using Testing::TempFolder;
using Vexmoor::Thread::Testing::WaitUntil;

const std::string kRule = "#" + std::string(59, '-');
// Header of the first file a slot opens after logging starts. Each "[^\n]+" stops at the line end,
// so the system text has to fit on one line and cannot swallow the lines after it.
const std::string kStartHeader =
    "\n" + kRule +
    "\n# System started at \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{4}\n# system: [^\n]+\n" + kRule +
    "\n";
// Header of a file newly created by a slot that has already written its start header: it carries
// just the date, not the start time.
const std::string kNewFileHeader =
    "\n" + kRule + "\n# \\d{4}-\\d\\d-\\d\\d\n# system: [^\n]+\n" + kRule + "\n";
const std::string kPrefix = "\\d\\d:\\d\\d:\\d\\d\\.\\d{4} ";

// True while this process holds the file open.
bool OpenHere(const std::filesystem::path& path) {
    // Each entry is a link to the absolute path of an open file, so the path passed in must be
    // absolute and free of links itself.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // A descriptor may be gone by the time its link is read. With the error argument that
        // gives an empty path, which does not match, instead of an exception.
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) == path) return true;
    }
    return false;
}

struct LogTest : ::testing::Test {
    TempFolder folder;
    // Channels 1 to 4 start as copies of channel 0, folder included, so each gets the test's folder.
    // Logging is process-wide and tests may run whole in one process, so each case starts logging
    // afresh and ends it before its folder goes.
    void SetUp() override {
        RestartForTesting();
        for (int channel = 0; channel <= 4; ++channel)
            SetChannelOption(channel, kOptionFolder, folder.path().c_str());
    }
    void TearDown() override { RestartForTesting(); }
    // The pattern must cover the entire file, so a surplus header or line fails too. On a mismatch
    // the file's text goes into the test output.
    bool Matches(const std::string& name, const std::string& pattern) {
        const std::string text = ReadText(folder / name);
        const bool ok = std::regex_match(text, std::regex(pattern));
        if (!ok) ADD_FAILURE() << name << " holds:\n" << text;
        return ok;
    }
};

TEST_F(LogTest, FirstMessageGetsStartHeaderThenPrefixedLine) {
    Printf(0, "a.log", "hello %d\n", 5);
    Printf(0, "a.log", "again\n");
    CloseAllFiles(0);
    EXPECT_TRUE(Matches("a.log", kStartHeader + kPrefix + "hello 5\n" + kPrefix + "again\n"));
}

// The file holds each line as soon as the call returns, with the file still open: a process
// killed right after logging loses nothing it logged.
TEST_F(LogTest, LinesReachTheFileBeforeItIsClosed) {
    Printf(0, "open.log", "first\n");
    Write(0, "raw.log", "bytes", 5);
    // Much longer than the 1023 characters a callback receives: text bound for a file is not cut
    // at that length.
    Printf(0, "open.log", "%s\n", std::string(3000, 'x').c_str());
    ASSERT_EQ(OpenFileCount(), 2);
    EXPECT_TRUE(
        Matches("open.log", kStartHeader + kPrefix + "first\n" + kPrefix + std::string(3000, 'x') + "\n"));
    // Raw writes get the header and time prefix as well, but no line end is added.
    EXPECT_TRUE(Matches("raw.log", kStartHeader + kPrefix + "bytes"));
}

TEST_F(LogTest, FilesAreCreatedWithoutWorldWrite) {
    // With an empty mask the files show the exact mode the log asks for. Under a common mask of
    // 022, a request for 0666 would also end up as 0644 and go unnoticed.
    const mode_t previous = umask(0);  // this test's own process
    Printf(0, "Logs/deep/b.log", "x\n");
    CloseAllFiles(0);
    // Restored before the first assertion, since a failing one leaves the test at once.
    umask(previous);
    struct stat info;
    ASSERT_EQ(stat((folder / "Logs/deep/b.log").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    ASSERT_EQ(stat((folder / "Logs/deep").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
}

TEST_F(LogTest, SeventeenthFileTakesTheLeastRecentlyUsedSlot) {
    for (int i = 0; i < 16; ++i) Printf(0, ("f" + std::to_string(i) + ".log").c_str(), "line %d\n", i);
    EXPECT_EQ(OpenFileCount(), 16);
    EXPECT_TRUE(OpenHere(folder / "f0.log"));
    // All 16 slots are taken and f0.log has gone longest without a message, so it is closed to
    // make room. f1.log, the next oldest, stays open.
    Printf(0, "f16.log", "line 16\n");
    EXPECT_EQ(OpenFileCount(), 16);
    EXPECT_FALSE(OpenHere(folder / "f0.log"));
    EXPECT_TRUE(Matches("f0.log", kStartHeader + kPrefix + "line 0\n"));
    EXPECT_TRUE(OpenHere(folder / "f1.log"));
    CloseAllFiles(0);
    // The inherited slot already wrote a start header; the new file gets the new-file header.
    EXPECT_TRUE(Matches("f16.log", kNewFileHeader + kPrefix + "line 16\n"));
}

TEST_F(LogTest, ClosedFileReopensWithoutHeaderOrWithNewFileHeaderWhenDeleted) {
    Printf(1, "r.log", "one\n");  // channel 1 keeps files open for 1 ms
    // One sweep could come before the millisecond has passed, so the sweep is repeated until no
    // file is open.
    ASSERT_TRUE(WaitUntil([] {
        CloseIdleFilesNow();
        return OpenFileCount() == 0;
    }));
    // The file still exists, so it is appended to without a second header. Once it has been
    // deleted below, the same name counts as a new file and gets the new-file header.
    Printf(1, "r.log", "two\n");
    CloseAllFiles(1);
    EXPECT_TRUE(Matches("r.log", kStartHeader + kPrefix + "one\n" + kPrefix + "two\n"));
    ASSERT_EQ(unlink((folder / "r.log").c_str()), 0);
    Printf(1, "r.log", "three\n");
    CloseAllFiles(1);
    EXPECT_TRUE(Matches("r.log", kNewFileHeader + kPrefix + "three\n"));
}

TEST_F(LogTest, IdleThreadClosesFiles) {
    Printf(kChannelAgentClient, "agentclient.log", "idle soon\n");
    EXPECT_EQ(OpenFileCount(), 1);
    // No call here closes the file, so the count drops only when the log's own idle thread does
    // it. The long limit allows for slow machines.
    EXPECT_TRUE(WaitUntil([] { return OpenFileCount() == 0; }, std::chrono::seconds(60)));
    EXPECT_TRUE(Matches("agentclient.log", kStartHeader + kPrefix + "idle soon\n"));
}

TEST_F(LogTest, FileNamesExpandStartTime) {
    char t1[1024], t2[1024], y[1024], other[1024];
    ASSERT_TRUE(BuildLogFileName(0, "run-%T.log", t1, sizeof t1, false));
    ASSERT_TRUE(BuildLogFileName(5, "again-%T.log", t2, sizeof t2, false));
    ASSERT_TRUE(BuildLogFileName(0, "day-%Y.log", y, sizeof y, false));
    // "%%" yields one percent sign, and the unknown "%q" disappears together with its letter,
    // which leaves "a%bc.log".
    ASSERT_TRUE(BuildLogFileName(0, "a%%b%qc.log", other, sizeof other, false));
    std::smatch m1, m2, my;
    // The match results point into these strings, so the strings need names and must live as long
    // as the matches.
    const std::string s1 = t1, s2 = t2, sy = y;
    ASSERT_TRUE(std::regex_match(s1, m1, std::regex(folder.path() + "/run-(\\d{6})-(\\d{6})\\.log")));
    ASSERT_TRUE(std::regex_match(s2, m2, std::regex(folder.path() + "/again-(\\d{6})-(\\d{6})\\.log")));
    ASSERT_TRUE(std::regex_match(sy, my, std::regex(folder.path() + "/day-(\\d{6})\\.log")));
    EXPECT_EQ(m1[1], m2[1]);  // one start time for every file of the process
    EXPECT_EQ(m1[2], m2[2]);
    EXPECT_EQ(m1[1], my[1]);
    EXPECT_EQ(std::string(other), folder.path() + "/a%bc.log");
}

TEST_F(LogTest, FoldersOfChannelsAndNames) {
    // The backslash becomes a slash, and a relative folder is placed under that of channel 0,
    // giving "sub/dir" inside the test folder.
    SetChannelOption(6, kOptionFolder, "sub\\dir");
    TempFolder elsewhere;
    SetChannelOption(7, kOptionFolder, elsewhere.path().c_str());
    struct Case {
        int channel;
        std::string name;
        std::string expected;
    } cases[] = {
        {0, "plain.log", folder / "plain.log"},
        {0, "Logs\\repair-on-demand.log", folder / "Logs/repair-on-demand.log"},
        {6, "c.log", folder / "sub/dir/c.log"},  // relative under channel 0's absolute folder
        {7, "d.log", elsewhere / "d.log"},
        {6, elsewhere / "abs.log", elsewhere / "abs.log"},  // an absolute name ignores the folders
        {5, "Exceptions.log", folder / "Exceptions.log"},   // channel 5 falls back to channel 0
    };
    for (const Case& c : cases) {
        char path[1024];
        ASSERT_TRUE(BuildLogFileName(c.channel, c.name.c_str(), path, sizeof path, false));
        EXPECT_EQ(std::string(path), c.expected) << c.name;
    }
    // Building a name was enough for the table above; logging to it also creates the missing
    // folders.
    Printf(6, "c.log", "in sub\n");
    CloseAllFiles(6);
    EXPECT_TRUE(Exists(folder / "sub/dir/c.log"));
}

TEST_F(LogTest, DisabledChannels) {
    Printf(3, "three.log", "channel 3 starts disabled\n");
    CloseAllFiles(0);
    EXPECT_FALSE(Exists(folder / "three.log"));
    EXPECT_TRUE(IsChannelDisabled(3));
    // Disabling channel 0 reaches other channels: channel 2 reports itself disabled, and a raw
    // write to channel 5 leaves no file.
    SetChannelOption(0, kOptionDisabled, intptr_t(1));
    EXPECT_TRUE(IsChannelDisabled(2));
    Printf(2, "two.log", "x\n");
    Write(5, "five.log", "y", 1);
    CloseAllFiles(0);
    EXPECT_FALSE(Exists(folder / "two.log"));
    EXPECT_FALSE(Exists(folder / "five.log"));
}

TEST_F(LogTest, NothingIsWrittenAfterShutdown) {
    Printf(0, "s.log", "before\n");
    Shutdown();
    EXPECT_TRUE(Matches("s.log", kStartHeader + kPrefix + "before\n"));
    // After the shutdown neither a file used before nor a new name receives anything, and closing
    // or shutting down again changes nothing.
    Printf(0, "s.log", "after\n");
    Write(0, "s.log", "raw", 3);
    Printf(0, "new.log", "after\n");
    CloseAllFiles(0);
    Shutdown();
    EXPECT_TRUE(Matches("s.log", kStartHeader + kPrefix + "before\n"));
    EXPECT_FALSE(Exists(folder / "new.log"));
    EXPECT_EQ(OpenFileCount(), 0);
}

TEST_F(LogTest, RestartAfterShutdownStartsWithANewStartHeader) {
    Printf(0, "first.log", "one\n");
    Shutdown();
    RestartForTesting();
    // The restart dropped the folders set by the fixture, so they are set again before the next
    // message.
    for (int channel = 0; channel <= 4; ++channel)
        SetChannelOption(channel, kOptionFolder, folder.path().c_str());
    EXPECT_EQ(GetChannelMaxOpenTime(1), 1);  // the defaults are back
    Printf(0, "second.log", "two\n");
    CloseAllFiles(0);
    // A full start header, not the new-file one: the restart also forgets which slots have already
    // written theirs.
    EXPECT_TRUE(Matches("second.log", kStartHeader + kPrefix + "two\n"));
}

TEST_F(LogTest, CallbackChannelGetsBoundedText) {
    // Static because the callback is a plain function pointer, and a lambda that captures cannot
    // become one.
    static std::string gotName, gotText;
    SetCallback([](const char* name, const char* text) {
        gotName = name;
        gotText = text;
    });
    Printf(kChannelCallback, "cb.log", "%s", std::string(2000, 'x').c_str());
    EXPECT_EQ(gotName, "cb.log");
    EXPECT_EQ(gotText, std::string(1023, 'x'));
    // Cleared so that text left from the print cannot pass for a raw write; the callback is not
    // called for those.
    gotText.clear();
    Write(kChannelCallback, "cb.log", "raw", 3);
    EXPECT_EQ(gotText, "");
    EXPECT_FALSE(Exists(folder / "cb.log"));
}

TEST_F(LogTest, NoPrefixAndRawBytes) {
    SetChannelOption(8, kOptionNoPrefix, intptr_t(1));
    Printf(8, "np.log", "bare\n");
    // Nine bytes: "raw", a zero byte and "bytes". The length decides how much is written, so the
    // zero does not end it.
    Write(8, "np.log", "raw\0bytes", 9);
    Printf(8, "np.log", "text again\n");
    CloseAllFiles(8);
    const std::string text = ReadText(folder / "np.log");
    const std::string expectedTail = "bare\n" + std::string("raw\0bytes", 9) + "text again\n";
    ASSERT_GE(text.size(), expectedTail.size());
    EXPECT_EQ(text.substr(text.size() - expectedTail.size()), expectedTail);
    // What precedes the tail must be the start header and nothing else, which shows that no time
    // prefix was written.
    EXPECT_TRUE(
        std::regex_match(text.substr(0, text.size() - expectedTail.size()), std::regex(kStartHeader)));
}

TEST_F(LogTest, ReserveChannelAndDefaults) {
    const int first = ReserveChannel();
    // A lower bound, because tests sharing the process may have reserved channels earlier; the
    // next call must then give the following number.
    EXPECT_GE(first, 5);
    EXPECT_EQ(ReserveChannel(), first + 1);
    EXPECT_EQ(GetChannelMaxOpenTime(0), 30000);
    EXPECT_EQ(GetChannelMaxIdleTime(0), 15000);
    EXPECT_EQ(GetChannelMaxOpenTime(1), 1);
    EXPECT_EQ(GetChannelMaxOpenTime(2), 1);
    // Channel 5 has no options of its own here, so it answers with those of channel 0, as the
    // folder check below does too.
    EXPECT_EQ(GetChannelMaxOpenTime(5), 30000);
    EXPECT_STREQ(GetChannelOpenMode(5), "a");
    EXPECT_EQ(GetChannelStartHeader(9), &MakeStartHeader);
    EXPECT_STREQ(GetChannelFolder(5), folder.path().c_str());
    SetChannelOption(5, 99, intptr_t(1));  // unknown options change nothing
    EXPECT_FALSE(IsChannelDisabled(5));
}

TEST_F(LogTest, ExceptionRecord) {
    ExceptionRegisters r{};
    // Each register gets a different value, so two swapped registers would show. The record lists
    // EDI before ESI and ESP before EBP, unlike the order here.
    r.eax = 1, r.ebx = 2, r.ecx = 3, r.edx = 4, r.esi = 5, r.edi = 6, r.ebp = 7, r.esp = 8, r.eip = 9,
    r.eflags = 10;
    WriteException(4, 0xC0000094, 0x1234, &r);
    CloseAllFiles(0);
    const std::string text = ReadText(folder / "Exceptions.log");
    // Searched for as a part, since a header and prefix come before this text and more follows its
    // last tab.
    EXPECT_NE(text.find("\n\tVexmoor Core Exception: divide by zero\n\tNative Exception Code: 0xc0000094\n"
                        "\tException Address: 0x00001234\n\tEAX    = 0x00000001\n\tEBX    = 0x00000002\n"
                        "\tECX    = 0x00000003\n\tEDX    = 0x00000004\n\tEDI    = 0x00000006\n"
                        "\tESI    = 0x00000005\n\tESP    = 0x00000008\n\tEBP    = 0x00000007\n"
                        "\tEIP    = 0x00000009\n\tEFLAGS = 0x0000000a\n\t"),
              std::string::npos)
        << text;
}

TEST_F(LogTest, LinesFromManyThreadsDoNotInterleave) {
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < 200; ++i) Printf(0, "many.log", "thread %d line %d of a longer text\n", t, i);
        });
    for (auto& w : writers) w.join();
    CloseAllFiles(0);
    std::istringstream lines(ReadText(folder / "many.log"));
    std::string line;
    int count = 0;
    const std::regex pattern(kPrefix + "thread \\d line \\d+ of a longer text");
    while (std::getline(lines, line)) {
        // Skips the header, whose lines are empty or start with "#". Every other line must match
        // whole, and 8 threads with 200 lines each make 1600, so both mixed and lost lines are
        // noticed.
        if (line.empty() || line[0] == '#') continue;
        EXPECT_TRUE(std::regex_match(line, pattern)) << line;
        ++count;
    }
    EXPECT_EQ(count, 1600);
}

TEST_F(LogTest, UnwritableFolderLosesMessageQuietly) {
    // No folder can be created under /proc, so opening fails and the message is dropped without
    // taking a slot.
    SetChannelOption(0, kOptionFolder, "/proc/vexmoor-no-such-folder");
    Printf(0, "lost.log", "gone\n");
    EXPECT_EQ(OpenFileCount(), 0);
    SetChannelOption(0, kOptionFolder, folder.path().c_str());
    Printf(0, "lost.log", "kept\n");
    CloseAllFiles(0);
    // The lost message did not use up the start header; the first one that reaches a file still
    // gets it.
    EXPECT_TRUE(Matches("lost.log", kStartHeader + kPrefix + "kept\n"));
}

}  // namespace
}  // namespace Vexmoor::Log
