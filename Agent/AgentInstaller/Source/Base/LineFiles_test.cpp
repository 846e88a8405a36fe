/*
 * Checks the line reader, the buffered line writer and the keyword table at their edges. The
 * writer tests read the file back from disk, so they see what has left the buffer and not what the
 * writer still holds.
 */
#include <gtest/gtest.h>

#include "Agent/AgentInstaller/Source/Base/InstallerTestSupport.h"
#include "Agent/AgentInstaller/Source/Base/KeywordTable.h"
#include "Agent/AgentInstaller/Source/Base/LineReader.h"
#include "Agent/AgentInstaller/Source/Base/LineWriter.h"

using installer_test::ReadFile;
using installer_test::TempDir;
using installer_test::WriteFile;

TEST(LineReader, LinesEndAtCrLfOrASingleCrOrLf) {
    // The first CR ends "a"; the CR LF after it ends an empty line, which gives four lines in all.
    const char text[] = "a\r\r\nb\nc";
    LineReader reader;
    // One less than sizeof leaves out the literal's closing NUL, which would otherwise count as
    // text.
    reader.Open(text, sizeof text - 1);
    std::vector<std::string> lines;
    while (!reader.AtEnd()) lines.push_back(reader.ReadLine());
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "", "b", "c"}));
    EXPECT_EQ(reader.ReadLine(), "");
}

TEST(LineReader, WordsStopAtWhiteSpaceAndSkipTheBlanksAfter) {
    const char text[] = "  name\tvalue\n";
    LineReader reader;
    reader.Open(text, sizeof text - 1);
    reader.SkipBlanks();
    EXPECT_EQ(reader.ReadWord(), "name");
    // Two blanks, four letters and the skipped tab make 7.
    EXPECT_EQ(reader.Position(), 7u);
    EXPECT_EQ(reader.ReadWord(), "value");
    EXPECT_EQ(reader.ReadWord(), "") << "a line break is not skipped by ReadWord";
}

TEST(LineWriter, TheBufferReachesTheFileAt4096Bytes) {
    TempDir dir;
    // With the two bytes of CR LF, 4093 gives 4095 bytes, which stay in the buffer, and 4094 gives
    // 4096, which are written at once.
    for (size_t length : {size_t(4093), size_t(4094)}) {
        const std::string path = dir.File("out" + std::to_string(length));
        LineWriter writer;
        ASSERT_EQ(writer.Create(path).Severity(), kSeverityOk);
        ASSERT_EQ(writer.WriteLine(std::string(length, 'x')).Severity(), kSeverityOk);
        EXPECT_EQ(ReadFile(path).size(), length == 4094 ? 4096u : 0u) << length;
        ASSERT_EQ(writer.Close().Severity(), kSeverityOk);
        EXPECT_EQ(ReadFile(path), std::string(length, 'x') + "\r\n");
    }
}

TEST(LineWriter, OpenAppendsAndClearStartsOver) {
    TempDir dir;
    const std::string path = dir.File("log.txt");
    WriteFile(path, "first\r\n");
    {
        LineWriter writer;
        ASSERT_EQ(writer.Open(path).Severity(), kSeverityOk);
        // The text is far below the flush size; it reaches the file when the destructor closes the
        // writer at the end of the block.
        writer.WriteLine("second");
    }
    EXPECT_EQ(ReadFile(path), "first\r\nsecond\r\n");
    {
        LineWriter writer;
        ASSERT_EQ(writer.Open(path).Severity(), kSeverityOk);
        writer.Clear();
        writer.WriteLine("only");
    }
    EXPECT_EQ(ReadFile(path), "only\r\n");
}

TEST(LineWriter, WithoutAFileTheTextStaysBuffered) {
    LineWriter writer;
    // 5000 bytes are past the flush size, so Flush does run, but it leaves the buffer as it is
    // without a file.
    EXPECT_EQ(writer.Write(std::string(5000, 'x')).Severity(), kSeverityOk);
    EXPECT_EQ(writer.Buffered(), 5000u);
}

TEST(KeywordTable, FirstNumberOfANameStaysAndCaseMatters) {
    KeywordTable table("normal", 0, "skip", 1, nullptr);
    table.Add("skip", 7);
    int32_t n = -1;
    EXPECT_TRUE(table.Lookup("skip", &n));
    EXPECT_EQ(n, 1);
    n = -1;
    EXPECT_FALSE(table.Lookup("Skip", &n));
    EXPECT_EQ(n, -1);
    // A null first name ends the list at once, so the table stays empty.
    EXPECT_EQ(KeywordTable(nullptr).Size(), 0u);
}
