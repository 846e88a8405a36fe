/*
 * Drives the report writers against real files in a temporary folder and compares the bytes that
 * arrive. The writer tests open a descriptor, hand it to a writer, print through it and read the
 * file back by path. The report tests fill a context, let the log be opened from it, and then
 * check the path stored in that context, the file's text and its permission bits. The extra-text
 * function is process-wide state, so the test that sets it clears it again.
 */
#include "System/Log/LogWriter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "System/Log/LogTestUtil.h"

namespace Vexmoor::Debug {
namespace {

using Log::Testing::ReadText;
using Log::Testing::TempFolder;

struct WriterFixture : ::testing::Test {
    TempFolder folder;
    std::string path = folder / "writer.txt";
    // O_TRUNC empties the file on every call, so each table case starts from nothing although all
    // of them share one path.
    int Open() { return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644); }
};

using FileLogWriterTest = WriterFixture;

TEST_F(FileLogWriterTest, LinesAreCutAt508Characters) {
    struct Case {
        size_t length;
        size_t written;
    } cases[] = {{0, 0}, {10, 10}, {508, 508}, {509, 508}, {600, 508}};
    // The 509-character case loses just its last character. The line end is added after the cut,
    // so the longest line takes 510 bytes in the file.
    for (const Case& c : cases) {
        FileLogWriter writer(Open());
        writer.Printf("%s", std::string(c.length, 'm').c_str());
        EXPECT_EQ(ReadText(path), std::string(c.written, 'm') + "\r\n") << c.length;
    }
}

TEST_F(FileLogWriterTest, ClosedWriterWritesNothing) {
    FileLogWriter writer;
    writer.Printf("ignored %d", 1);
    EXPECT_EQ(writer.Descriptor(), -1);
}

// Splits at each "\r\n" and drops what follows the last one: "a\r\n\r\nb" gives "a" and an empty
// line, without "b". A header line lacking its line end would therefore show up as a wrong line
// count.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

TEST_F(FileLogWriterTest, ReportHeaderFlags) {
    const std::string equals(78, '='), dashes(78, '-');
    ReportContext context;
    context.applicationName = "Probe";
    struct Case {
        uint32_t flags;
        const char* title;
        std::vector<std::string> patterns;
    } cases[] = {
        {kHeaderTitle, "Title", {equals, "Title", "", dashes}},
        {kHeaderApp | kHeaderComputer, "", {equals, "App:      Probe", "Computer: .+", dashes}},
        {0,
         "T",
         {equals, "T", "", "App:      Probe", "Time:     \\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d",
          "User:     .+", "Computer: .+", dashes}},
        {kHeaderAll | kHeaderTitle,
         "",
         {equals, "App:      Probe", "Time:     .+", "User:     .+", "Computer: .+", dashes}},
    };
    for (const Case& c : cases) {
        {
            FileLogWriter writer(Open());
            WriteReportHeader(c.flags, &writer, c.title, &context);
        }
        const std::vector<std::string> lines = Lines(ReadText(path));
        // Stops here on a different count, because the loop below uses the same index for both
        // lists.
        ASSERT_EQ(lines.size(), c.patterns.size()) << c.flags;
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(std::regex_match(lines[i], std::regex(c.patterns[i]))) << c.flags << ": " << lines[i];
    }
}

TEST(ReportLog, IsTruncatedPrivateAndUsesCrLf) {
    TempFolder folder;
    ReportContext context;
    context.reportFolder = folder.path();
    context.fileNamePrefix = "2010-01-02 03.04.05 Error";
    context.projectName = "Vexmoor";
    context.versionText = "1.2.3";
    context.buildNumber = 4567;
    const std::string expectedPath = folder / "2010-01-02 03.04.05 Error Crash.txt";
    {
        // A longer, older report at the same path must leave no tail behind.
        std::string stale(10000, 'S');
        FILE* f = fopen(expectedPath.c_str(), "w");
        fputs(stale.c_str(), f);
        fclose(f);
    }
    // The lambda captures nothing, so it converts to the plain function pointer the setter takes.
    // It returns the caller's buffer, which is still valid after the lambda ends.
    SetReportExtraTextFunction([](char* buffer, size_t size) -> const char* {
        snprintf(buffer, size, "extra\n");
        return buffer;
    });
    FileLogWriter* writer = OpenReportLog("Crash", "line one\nline two\r\nlast", &context);
    ASSERT_NE(writer, nullptr);
    writer->Printf("after %d", 1);
    EXPECT_EQ(context.reportLogPath, expectedPath);
    const std::string text = ReadText(expectedPath);
    EXPECT_EQ(text.find("SSSS"), std::string::npos);
    EXPECT_NE(text.find("Vexmoor: 1.2.3 (build 4567)\r\n"), std::string::npos);
    // The body mixes line ends: the bare "\n" becomes "\r\n", the existing "\r\n" is not doubled,
    // and "last" gains an end. An empty line then separates the body from the extra text, and
    // later prints follow that.
    const std::string tail = "\r\nline one\r\nline two\r\nlast\r\n\r\nextra\r\nafter 1\r\n";
    // The sizes are unsigned, so a shorter text would wrap the subtraction in the next check.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    struct stat info;
    ASSERT_EQ(stat(expectedPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    SetReportExtraTextFunction(nullptr);
}

TEST(ReportLog, DefaultSuffixAndFailure) {
    TempFolder folder;
    ReportContext context;
    context.reportFolder = folder.path();
    context.fileNamePrefix = "P";
    ASSERT_NE(OpenReportLog(nullptr, "", &context), nullptr);
    // The default suffix carries its own leading space, which follows the separating one, hence
    // two spaces after "P".
    EXPECT_EQ(context.reportLogPath, folder / "P  Log.txt");
    // This folder does not exist, and opening a report does not create it.
    context.reportFolder = folder / "missing";
    EXPECT_EQ(OpenReportLog("X", "", &context), nullptr);
}

}  // namespace
}  // namespace Vexmoor::Debug
