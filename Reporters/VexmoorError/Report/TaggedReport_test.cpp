/*
 * Checks the tagged reader at two levels. Tables of short texts go through AddTaggedPairs in
 * memory and are compared with the pairs they should give. The file tests write into a fresh
 * temporary folder, call ReadTaggedReportFile and check both the status and what reached the
 * report. They need a POSIX system, as they use mkdtemp, truncate, a FIFO and a symbolic link.
 */
#include "Reporters/VexmoorError/Report/TaggedReport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "Reporters/VexmoorError/Report/Report.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Walks the report's list from its first pair, so the comparison covers order and duplicates as
// well as content. The texts pass through c_str(), so a value is compared up to its first NUL.
Pairs Read(const std::string& text, CReport* into = nullptr) {
    CReport local;
    CReport& report = into != nullptr ? *into : local;
    AddTaggedPairs(report, text.data(), text.size());
    Pairs pairs;
    for (const CKeyValuePair* p = report.FirstPair(); p != nullptr; p = p->next)
        pairs.emplace_back(p->key.c_str(), p->value.c_str());
    return pairs;
}

// Covers the three kinds of line break and malformed tags, which cost their own line while the
// next one is still read.
TEST(TaggedReport, LinePairs) {
    struct Case {
        const char* name;
        std::string text;
        Pairs pairs;
    };
    // Blanks before a value go and those after it stay: "<A> \t 1 2 " gives "1 2 ". In "x <A>1"
    // the tag is not the first thing on its line, so A is no pair.
    const Case cases[] = {
        {"LF", "<A> 1\n<B> 2\n", {{"A", "1"}, {"B", "2"}}},
        {"CR", "<A> 1\r<B> 2\r", {{"A", "1"}, {"B", "2"}}},
        {"CR LF", "<A> 1\r\n<B> 2\r\n", {{"A", "1"}, {"B", "2"}}},
        {"blanks and tabs before the value", "<A> \t 1 2 \n", {{"A", "1 2 "}}},
        {"blanks before the tag", "  \t<A>1\n", {{"A", "1"}}},
        {"a blank before >", "<A >1\n<B>2\n", {{"B", "2"}}},
        {"no < first", "x <A>1\n<B>2\n", {{"B", "2"}}},
        {"an empty key", "<>1\n<B>2\n", {{"B", "2"}}},
        {"a key of odd characters", "<A$>1\n<a.b-c_9>2\n", {{"a.b-c_9", "2"}}},
        {"no final line break", "<A>1\n<B>last", {{"A", "1"}, {"B", "last"}}},
        {"an empty value", "<A>\n<B>   \n", {{"A", ""}, {"B", ""}}},
        {"empty lines", "\n\r\n\r<A>1", {{"A", "1"}}},
        {"nothing", "", {}},
    };
    // EXPECT lets the remaining rows run after a failure, and the printed name tells which row it
    // was.
    for (const Case& c : cases) EXPECT_EQ(Read(c.text), c.pairs) << c.name;
}

// A block ends at a line that begins, after blanks, with the closing tag of the same key in the
// same case; whatever comes before that line is body.
TEST(TaggedReport, Blocks) {
    struct Case {
        const char* name;
        std::string text;
        Pairs pairs;
    };
    // In "blanks kept" the value ends at the break after "b", so the two blanks in front of the
    // closing tag are not part of it. In the unterminated case B is lost as well, because the
    // parser moves to the end of the text.
    const Case cases[] = {
        {"two lines",
         "<Casebook.Comments:>\nfirst\nsecond\n<:Casebook.Comments>\n",
         {{"Casebook.Comments", "first\nsecond"}}},
        {"CR LF", "<K:>\r\nfirst\r\nsecond\r\n<:K>\r\n<L>1\r\n", {{"K", "first\r\nsecond"}, {"L", "1"}}},
        {"blanks kept", "<K:>\n  a  \n\tb\n  <:K>\n", {{"K", "  a  \n\tb"}}},
        {"text on the opening line", "<K:> head\nbody\n<:K>\n", {{"K", " head\nbody"}}},
        {"a closing tag of other case does not close", "<K:>\na\n<:k>\nb\n<:K>\n", {{"K", "a\n<:k>\nb"}}},
        {"a closing tag inside a line does not close", "<K:>\na <:K>\nb\n<:K>\n", {{"K", "a <:K>\nb"}}},
        {"the rest of the closing line", "<K:>\na\n<:K> <L>1\n", {{"K", "a"}, {"L", "1"}}},
        {"an empty block", "<K:>\n<:K>\n<L>1\n", {{"K", ""}, {"L", "1"}}},
        {"unterminated ends the reading", "<A>1\n<K:>\nbody\n<B>2\n", {{"A", "1"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Read(c.text), c.pairs) << c.name;
}

TEST(TaggedReport, TheGamesFileReadsBackWhole) {
    // As the game's writer lays it out: tags padded to 24 characters, then the three blocks.
    const auto tag = [](const std::string& key, const std::string& value) {
        // resize pads a short tag and would cut a long one: "<Casebook.Assignments>" has 22
        // characters and gets 2 blanks, but a tag of more than 24 would lose its '>'.
        std::string line = "<" + key + ">";
        line.resize(24, ' ');
        return line + value + "\n";
    };
    // The last line does not begin with '<', so it adds no pair and the expected list ends with
    // the hash block.
    const std::string text = tag("Casebook.ProjectId", "3") + tag("Casebook.IssueType", "Task") +
                             tag("Casebook.BuildNumber", "1234") + tag("Casebook.Branch", "main") +
                             tag("Casebook.Platform", "Mac") + tag("Casebook.Module", "Perf") +
                             tag("Casebook.Priority", "3 - Medium") +
                             tag("Casebook.Assignments", ".Mac Team") +
                             tag("Casebook.Summary", "Frame time above budget") +
                             tag("ErrorType", "PERF-REPORT") + tag("Application", "Tharvex II") +
                             "<Casebook.Assertion:>\nx > 0\n<:Casebook.Assertion>\n"
                             "<Casebook.Comments:>\nline one\nline two\n<:Casebook.Comments>\n"
                             "<Casebook.HashBlock:>\n0123abcd\n<:Casebook.HashBlock>\n"
                             "further crash text\n";
    // mkdtemp writes the folder's real name over the X characters, so the pattern has to be a
    // modifiable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "taggedXXXXXX").string();
    const std::string folder = ::mkdtemp(pattern.data());
    const std::string path = folder + "/Error.txt";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(path, std::ios::binary) << text;
    CReport report;
    ASSERT_EQ(ReadTaggedReportFile(report, path.c_str()), TaggedFileStatus::kRead);
    Pairs pairs;
    for (const CKeyValuePair* p = report.FirstPair(); p != nullptr; p = p->next)
        pairs.emplace_back(p->key.c_str(), p->value.c_str());
    const Pairs expected = {{"Casebook.ProjectId", "3"},
                            {"Casebook.IssueType", "Task"},
                            {"Casebook.BuildNumber", "1234"},
                            {"Casebook.Branch", "main"},
                            {"Casebook.Platform", "Mac"},
                            {"Casebook.Module", "Perf"},
                            {"Casebook.Priority", "3 - Medium"},
                            {"Casebook.Assignments", ".Mac Team"},
                            {"Casebook.Summary", "Frame time above budget"},
                            {"ErrorType", "PERF-REPORT"},
                            {"Application", "Tharvex II"},
                            {"Casebook.Assertion", "x > 0"},
                            {"Casebook.Comments", "line one\nline two"},
                            {"Casebook.HashBlock", "0123abcd"}};
    EXPECT_EQ(pairs, expected);
    // The report's typed accessors must agree with the raw pairs: "Task" is seen as an issue type,
    // and an assignment is found although its case differs from the file's ".Mac Team".
    EXPECT_EQ(report.IssueType(), kIssueTask);
    EXPECT_STREQ(report.FieldPair(kFieldProjectId)->value.c_str(), "3");
    EXPECT_STREQ(report.FieldPair(kFieldComments)->value.c_str(), "line one\nline two");
    EXPECT_TRUE(report.HasAssignment(".mac team"));

    EXPECT_EQ(ReadTaggedReportFile(report, (folder + "/missing.txt").c_str()), TaggedFileStatus::kCannotRead);
    std::remove(path.c_str());
    ::rmdir(folder.c_str());
}

TEST(TaggedReport, AFileAboveTheLimitIsRefused) {
    std::string pattern = (std::filesystem::temp_directory_path() / "taggedXXXXXX").string();
    const std::string folder = ::mkdtemp(pattern.data());
    const std::string path = folder + "/Big.txt";
    {
        std::ofstream out(path, std::ios::binary);
        out << "<A>1\n";
    }
    // The size becomes 67108864 + 1 bytes, the smallest that is refused.
    ASSERT_EQ(::truncate(path.c_str(), off_t(kMaxTaggedReportSize) + 1), 0);  // sparse: no real bytes
    CReport report;
    EXPECT_EQ(ReadTaggedReportFile(report, path.c_str()), TaggedFileStatus::kTooLarge);
    // A refused file must leave the report without pairs, which also lets the same report be used
    // again below.
    EXPECT_EQ(report.FirstPair(), nullptr);
    // Five bytes are exactly "<A>1\n", so the same path is now readable and only the size made the
    // difference.
    ASSERT_EQ(::truncate(path.c_str(), 5), 0);
    EXPECT_EQ(ReadTaggedReportFile(report, path.c_str()), TaggedFileStatus::kRead);
    std::remove(path.c_str());
    ::rmdir(folder.c_str());
}

TEST(TaggedReport, OnlyARegularFileNamedByThePathItselfIsRead) {
    namespace fs = std::filesystem;
    std::string pattern = (std::filesystem::temp_directory_path() / "taggedXXXXXX").string();
    const std::string folder = ::mkdtemp(pattern.data());
    // A file of the user's that a planted link would have sent.
    const std::string secret = folder + "/secret";
    // The target holds a valid pair, so a reader that followed the link would return kRead and
    // fill the report. The "secret" row shows that the file can be read under its own name.
    std::ofstream(secret, std::ios::binary) << "<Casebook.Summary> private\n";
    fs::create_symlink(secret, folder + "/link.txt");
    // Nobody opens the other end. A blocking open would hang the test here, whereas O_NONBLOCK
    // lets it return and the type check decide.
    ASSERT_EQ(::mkfifo((folder + "/fifo.txt").c_str(), 0600), 0);
    fs::create_directory(folder + "/folder.txt");
    std::ofstream(folder + "/empty.txt", std::ios::binary).flush();
    const struct {
        const char* name;
        TaggedFileStatus status;
    } cases[] = {
        {"link.txt", TaggedFileStatus::kNotAFile},   {"fifo.txt", TaggedFileStatus::kNotAFile},
        {"folder.txt", TaggedFileStatus::kNotAFile}, {"empty.txt", TaggedFileStatus::kEmpty},
        {"secret", TaggedFileStatus::kRead},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CReport report;
        EXPECT_EQ(ReadTaggedReportFile(report, (folder + "/" + c.name).c_str()), c.status);
        // Ties the two results together: pairs are present exactly when the status is kRead.
        EXPECT_EQ(report.FirstPair() != nullptr, c.status == TaggedFileStatus::kRead);
    }
    fs::remove_all(folder);
}

}  // namespace
