/*
 * Checks how a recent excerpt is cut from a system log and how excerpts and a hardware profile
 * become a report's attachments. The fixture gives each test a scratch folder for logs and small
 * shell scripts. The log readings take their "now" as an argument, so stamps can be placed on
 * either side of the age limit. The attachment test runs in a forked child, because it changes the
 * environment and the profiler's path, and reports back through its exit code.
 */
#include "Reporters/VexmoorError/Report/LogExcerpt.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Reporters/VexmoorError/Report/Report.h"

namespace {

namespace fs = std::filesystem;

// mktime counts years from 1900 and months from 0, so 2026, 6, 15 goes in as 126, 5, 15. The -1
// lets the library decide on daylight saving time; a fixed 0 would shift a summer time by an hour
// in zones that have it.
time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return ::mktime(&t);
}

std::string Stamp(time_t t) {
    tm local{};
    ::localtime_r(&t, &local);
    char text[64];
    std::strftime(text, sizeof text, "%b %e %H:%M:%S", &local);
    return text;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class LogExcerptTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "logexcerptXXXXXX").string();
        scratch_ = ::mkdtemp(pattern.data());
    }
    void TearDown() override { fs::remove_all(scratch_); }
    // The temporary stream is destroyed at the end of its statement, which flushes and closes the
    // file before the path goes back to a reader.
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = scratch_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string scratch_;
};

TEST_F(LogExcerptTest, LinesOfTheFailure) {
    const time_t now = LocalTime(2026, 6, 15, 12, 0, 0);
    const std::string recent = Stamp(now - 10);
    // A continuation line and a "last message repeated" line share the fate of the line before
    // them: the pair after other[7] goes with it, the pair after VexmoorAgent[9] stays. Two stamps
    // fall outside the window, one 4000 s old against a limit of 1800 s and one 100 s ahead of
    // now.
    const std::string log =
        recent + " mac Tharvex II[42]: game line\n" + recent + " mac kernel: a line without an id\n" +
        recent + " mac other[7]: another process\n" + "  continuation of another process\n" + recent +
        " mac --- last message repeated 2 times ---\n" + recent + " mac VexmoorAgent[9]: agent line\n" +
        recent + " mac --- last message repeated 3 times ---\n" + "  continuation of the agent\n" +
        Stamp(now - 4000) + " mac Tharvex II[42]: too old\n" + Stamp(now + 100) +
        " mac Tharvex II[42]: ahead of now\n" + "\n";
    const std::string path = Write("system.log", log);
    // With a filter and a process id, a line stays if it carries id 42, if it holds "vexmoor" in
    // upper or lower case, or if it has no id at all, like the kernel line.
    EXPECT_EQ(GetSystemLogData(path, 1800, "vexmoor", 42, kLogExcerptCharacters, now),
              recent + " mac Tharvex II[42]: game line\n" + recent + " mac kernel: a line without an id\n" +
                  recent + " mac VexmoorAgent[9]: agent line\n" + recent +
                  " mac --- last message repeated 3 times ---\n" + "  continuation of the agent\n");
    // The kernel log's reading (no filter, no process id): every recent line.
    EXPECT_EQ(GetSystemLogData(path, 1800, nullptr, 0, kLogExcerptCharacters, now),
              recent + " mac Tharvex II[42]: game line\n" + recent + " mac kernel: a line without an id\n" +
                  recent + " mac other[7]: another process\n" + "  continuation of another process\n" +
                  recent + " mac --- last message repeated 2 times ---\n" + recent +
                  " mac VexmoorAgent[9]: agent line\n" + recent +
                  " mac --- last message repeated 3 times ---\n" + "  continuation of the agent\n");
    // A shorter age limit leaves out what is older.
    EXPECT_EQ(GetSystemLogData(path, 5, "vexmoor", 42, kLogExcerptCharacters, now),
              path + ": No recent entries.\n");
}

// The stamp holds no year. Read with the year of now it would lie in December 2027, far ahead of
// the reading, and the line would be dropped. Taken as the year before, it is 900 s old, inside
// the limit of 1800 s.
TEST_F(LogExcerptTest, LateDecemberReadInJanuary) {
    const time_t now = LocalTime(2027, 1, 1, 0, 10, 0);
    const std::string path = Write("system.log", "Dec 31 23:55:00 mac Tharvex II[42]: before midnight\n");
    EXPECT_EQ(GetSystemLogData(path, 1800, "vexmoor", 42, kLogExcerptCharacters, now),
              "Dec 31 23:55:00 mac Tharvex II[42]: before midnight\n");
}

TEST_F(LogExcerptTest, ErrorsAndBounds) {
    const std::string missing = scratch_ + "/none.log";
    EXPECT_EQ(
        GetSystemLogData(missing, 1800, nullptr, 0, 100, std::time(nullptr)),
        "Error With " + missing + ": Failed to open \"" + missing + "\" (2 : No such file or directory)\n");
    const std::string folder = scratch_ + "/a-folder.log";
    fs::create_directories(folder);
    EXPECT_EQ(
        GetSystemLogData(folder, 1800, nullptr, 0, 100, std::time(nullptr)).rfind("Error With " + folder, 0),
        0u);

    // Zero bytes go; only the last 4 × limit bytes are read.
    const time_t now = std::time(nullptr);
    const std::string line = Stamp(now - 1) + " mac a: x\n";
    // The three zero bytes go in after the fifth character, inside the stamp, so the line has to
    // be freed of them before its time can be read.
    const std::string withZeros =
        Write("zeros.log", line.substr(0, 5) + std::string(3, '\0') + line.substr(5));
    EXPECT_EQ(GetSystemLogData(withZeros, 1800, nullptr, 0, 100, now), line);
    std::string many;
    for (int i = 0; i < 200; ++i) many += line;
    const std::string big = Write("big.log", many);
    const std::string read = GetSystemLogData(big, 1800, nullptr, 0, line.size(), now);
    EXPECT_LE(read.size(), 4 * line.size());

    struct Case {
        std::string text;
        size_t limit;
        std::string tail;
    };
    // In the last case the feed at or after offset 3 is also the end of the text; starting after
    // it would leave an empty excerpt, so the last character is given instead.
    const Case cases[] = {
        {"aaa\nbbb\nccc\n", 6, "ccc\n"},  // starts after the line feed at or after length - limit
        {"aaa\nbbb\nccc\n", 100, "aaa\nbbb\nccc\n"},
        {"abcdefgh", 3, "fgh"},  // no line feed: exactly the last characters
        {"aaaa\nb", 3, "b"},
        {"abc\n", 1, "\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(ExcerptTail(c.text, c.limit), c.tail) << c.text << " " << c.limit;
    const std::string longText(kLogExcerptCharacters + 1000, 'x');
    EXPECT_EQ(ExcerptTail(longText, kLogExcerptCharacters).size(), kLogExcerptCharacters);
}

TEST_F(LogExcerptTest, AnExistingFileIsLeftAlone) {
    const std::string folder = scratch_ + "/";
    Write("SystemLog.txt", "someone else's");
    // The plain name is taken, so the excerpt goes to a new file with an underscore and eight
    // characters before the extension; the test checks their number, not their value.
    const std::string made = WriteLogExcerpt("excerpt\n", folder, "SystemLog.txt");
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(ReadAll(folder + "SystemLog.txt"), "someone else's");
    const std::string name = fs::path(made).filename();
    EXPECT_EQ(name.size(), std::string("SystemLog_XXXXXXXX.txt").size()) << name;
    EXPECT_EQ(name.rfind("SystemLog_", 0), 0u);
    EXPECT_EQ(name.substr(name.size() - 4), ".txt");
    EXPECT_EQ(ReadAll(made), "excerpt\n");
    struct stat st;
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(WriteLogExcerpt("x", scratch_ + "/no/such/folder/", "a.txt"), "");
}

TEST_F(LogExcerptTest, AgeOfTheFailedProcess) {
    const time_t now = std::time(nullptr);
    EXPECT_EQ(LogAgeLimit(0, now), 1800);
    // The child sleeps in pause so that its start time can be read while it lives. It starts at or
    // just after now and is read at now + 60, so the limit should be about 60 s; the bounds 58 and
    // 62 leave room for rounding and a slow fork.
    const pid_t child = ::fork();
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    // Read as a minute later: the process started about 60 s before.
    const double limit = LogAgeLimit(child, now + 60);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_GT(limit, 58);
    EXPECT_LE(limit, 62);
    EXPECT_EQ(LogAgeLimit(child, now + 7200), 1800) << "older than the limit";
    EXPECT_EQ(ProcessAge(-1, now), 0);
}

TEST_F(LogExcerptTest, AutoAttachmentsComeFromTheJournalOnce) {
    // A stand-in journalctl on PATH, printing recent lines of its own.
    const std::string bin = scratch_ + "/bin";
    fs::create_directories(bin);
    Write("bin/journalctl",
          "#!/bin/sh\nnow=$(date '+%b %e %H:%M:%S')\n"
          "case \" $* \" in *' -k '*) echo \"$now mac kernel: kernel line\";;\n"
          "*) echo \"$now mac Tharvex II[77]: system line\"; echo \"$now mac other[5]: not ours\";; esac\n");
    ::chmod((bin + "/journalctl").c_str(), 0755);
    // A stand-in profiler that counts its runs.
    Write("bin/profiler",
          "#!/bin/sh\necho \"$*\" >> '" + scratch_ + "/profiler-runs'\nprintf 'Hardware:\\n\\n'\n");
    ::chmod((bin + "/profiler").c_str(), 0755);
    const std::string runtime = scratch_ + "/runtime";
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    // PATH, the runtime folder and the profiler's path are changed only in the child, so tests
    // that follow don't see them. A failed check inside it ends as an exit code from 10 to 20,
    // which the parent compares with 0.
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("PATH", (bin + ":" + std::getenv("PATH")).c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        SetSystemProfilerPath(bin + "/profiler");
        // The lambda's end destroys the report and the attachments. That has to happen before the
        // folder is checked for being empty, since _exit runs no destructors.
        const int code = [&] {
            CReport report;
            report.pid = 77;
            AutoAttachments attachments;
            // Read a little later than the stand-in stamps its lines, as a report is made after them:
            // a line stamped in the next second would be ahead of the reading.
            const time_t later = std::time(nullptr) + 5;
            attachments.StartSystemProfile();  // early, as the reporter starts it
            attachments.Add(report, later);
            if (report.AttachmentCount() != 3) return 10;
            const std::string system = ReadAll(attachments.SystemLogFile());
            const std::string kernel = ReadAll(attachments.KernelLogFile());
            if (system.find("Tharvex II[77]: system line\n") == std::string::npos) return 11;
            if (system.find("not ours") != std::string::npos) return 12;
            if (kernel.find("kernel: kernel line\n") == std::string::npos) return 13;
            if (fs::path(attachments.SystemLogFile()).filename() != "SystemLog.txt") return 14;
            const std::string profile = attachments.GetSystemProfile();
            if (ReadAll(profile) != "Hardware:\n\n") return 18;
            const std::string name = fs::path(profile).filename();
            // 26 is 14 for "SystemProfile_", 8 for the varying part and 4 for ".txt", which
            // therefore starts at 22.
            if (name.size() != 26 || name.compare(0, 14, "SystemProfile_") != 0 || name.substr(22) != ".txt")
                return 19;
            // A second Add must change nothing: the count stays at 3, and the profiler's own
            // record shows one run for the early start, both Adds and the request for the profile.
            attachments.Add(report, later);
            if (report.AttachmentCount() != 3) return 15;
            if (ReadAll(scratch_ + "/profiler-runs") != "-detailLevel mini\n") return 20;  // once per run
            // Only the three attachments remain in the folder: the journal's text went with its reading.
            int files = 0;
            for (const auto& entry : fs::directory_iterator(runtime + "/Vexmoor Error"))
                files += entry.is_regular_file();
            if (files != 3) return 16;
            return 0;
        }();
        if (code != 0) ::_exit(code);
        // The excerpts go with the run.
        if (!fs::is_empty(runtime + "/Vexmoor Error")) ::_exit(17);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A profiler that is missing or says nothing leaves the report without a profile, and no file.
TEST_F(LogExcerptTest, NoProfileWithoutAProfilersOutput) {
    Write("silent", "#!/bin/sh\nexit 3\n");
    ::chmod((scratch_ + "/silent").c_str(), 0755);
    for (const std::string& program : {scratch_ + "/missing", scratch_ + "/silent"}) {
        SetSystemProfilerPath(program);
        AutoAttachments attachments;
        EXPECT_EQ(attachments.GetSystemProfile(), "") << program;
    }
    // The path outlives each AutoAttachments, so it isn't left pointing into the scratch folder
    // that TearDown removes.
    SetSystemProfilerPath("");
}

}  // namespace
