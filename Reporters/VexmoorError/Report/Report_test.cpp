#include "Reporters/VexmoorError/Report/Report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

CReport& WithAssignments(CReport& report, const char* list) {
    report.SetFieldValue(kFieldAssignments, list);
    return report;
}

std::string Assignments(const CReport& report) {
    const CKeyValuePair* pair = report.FieldPair(kFieldAssignments);
    return pair != nullptr ? pair->value.c_str() : "(none)";
}

TEST(ReportAssignments, ListQueriesAndChanges) {
    CReport report;
    WithAssignments(report, "a,b");
    EXPECT_EQ(report.UserAssignmentCount(), 2u);
    EXPECT_TRUE(report.HasAssignment("B"));
    EXPECT_EQ(report.UserAssignmentIndex("B"), 1);
    EXPECT_EQ(report.UserAssignmentIndex("ab"), -1) << "a longer name is no item";
    EXPECT_EQ(report.UserAssignmentIndex(""), -1);
    EXPECT_EQ(report.UserAssignmentIndex(nullptr), -1);
    report.AddAssignment("b");
    EXPECT_EQ(Assignments(report), "a,b");
    report.AddAssignment("c", true);
    EXPECT_EQ(Assignments(report), "a,b,c");
    EXPECT_STREQ(report.FieldPair(kFieldPrimaryAssignment)->value.c_str(), "c");
    report.RemoveUserAssignment(1);
    EXPECT_EQ(Assignments(report), "a,c");
    report.RemoveUserAssignment(1);
    EXPECT_EQ(Assignments(report), "a") << "the last item goes with the comma before it";
    report.RemoveUserAssignment(5);
    EXPECT_EQ(Assignments(report), "a");
    EXPECT_EQ(report.AddUserAssignment("A"), -1);
    EXPECT_EQ(report.AddUserAssignment("d"), 1);
    EXPECT_EQ(Assignments(report), "a,d");
    char item[2];
    report.UserAssignment(1, item, sizeof item);
    EXPECT_STREQ(item, "d");
    report.UserAssignment(7, item, sizeof item);
    EXPECT_STREQ(item, "");

    CReport empty;
    EXPECT_EQ(empty.UserAssignmentCount(), 0u);
    EXPECT_FALSE(empty.HasAssignment("x"));
    empty.AddAssignment("x");
    EXPECT_EQ(Assignments(empty), "x");
    WithAssignments(empty, ",,x");
    EXPECT_EQ(empty.UserAssignmentCount(), 3u) << "empty items count as positions";
    EXPECT_EQ(empty.UserAssignmentIndex("x"), 2);
}

TEST(ReportPairs, IssueTypeAndFieldsFromPairs) {
    struct Case {
        const char* value;
        int type;
    };
    const Case cases[] = {{"Bug", 0}, {"Exception", 1}, {"Task", 2}, {"Suggestion", 3}, {"task", 1}, {"", 1}};
    for (const Case& c : cases) {
        CReport report;
        report.AddKeyValuePair("Casebook.IssueType", 18, c.value, std::strlen(c.value));
        EXPECT_EQ(report.IssueType(), c.type) << c.value;
    }
    CReport report;
    report.AddKeyValuePair("Casebook.Summary", 16, "first", 5);
    report.AddKeyValuePair("Casebook.Summary", 16, "second", 6);
    report.AddKeyValuePair("casebook.Module", 15, "x", 1);
    EXPECT_STREQ(report.FieldPair(kFieldSummary)->value.c_str(), "second");
    EXPECT_STREQ(report.FindKeyValuePair("Casebook.Summary")->value.c_str(), "first");
    EXPECT_EQ(report.FieldPair(kFieldModule), nullptr) << "the prefix is compared with its case";
    EXPECT_EQ(report.FindKeyValuePair("casebook.Module")->FieldName(), nullptr);
    EXPECT_TRUE(report.SetFieldValue(kFieldSummary, "third", 7));
    EXPECT_STREQ(report.FindKeyValuePair("Casebook.Summary")->value.c_str(), "first");
    EXPECT_STREQ(report.FieldPair(kFieldSummary)->value.c_str(), "third");
    EXPECT_EQ(report.FieldPair(kFieldSummary)->id, 7u);
    EXPECT_FALSE(report.SetFieldValue(17, "x"));
    EXPECT_TRUE(report.SetFieldValue(kFieldEnteredBy, "me"));
    EXPECT_STREQ(report.FindKeyValuePair("Casebook.EnteredBy")->value.c_str(), "me");
    EXPECT_EQ(report.FindKeyValuePair("Casebook.EnteredBy")->id, kNoPairId);
}

TEST(ReportAttachments, OnlyNewExistingFiles) {
    std::string pattern = (std::filesystem::temp_directory_path() / "reportXXXXXX").string();
    const std::string folder = ::mkdtemp(pattern.data());
    std::ofstream(folder + "/Log.txt") << "x";
    std::ofstream(folder + "/dump.dmp") << "x";
    fs::create_directories(folder + "/sub");
    CReport report;
    EXPECT_EQ(report.LogPath(), nullptr);
    EXPECT_EQ(report.AddAttachment((folder + "/dump.dmp").c_str()), 0);
    EXPECT_EQ(report.AddAttachment((folder + "/Log.txt").c_str(), true), 1);
    EXPECT_EQ(report.AddAttachment((folder + "/LOG.TXT").c_str()), -1) << "the same path in other case";
    EXPECT_EQ(report.AddAttachment((folder + "/sub").c_str()), -1) << "a folder";
    EXPECT_EQ(report.AddAttachment((folder + "/missing").c_str()), -1);
    EXPECT_EQ(report.AddAttachment(nullptr), -1);
    EXPECT_EQ(std::string(report.LogPath()), folder + "/Log.txt");
    report.ClearAttachments();
    EXPECT_EQ(report.LogPath(), nullptr);
    EXPECT_EQ(report.AddAttachment((folder + "/Log.txt").c_str()), 0);
    EXPECT_EQ(std::string(report.LogPath()), folder + "/Log.txt") << "the first attachment after the clear";
    fs::remove_all(folder);
}

}  // namespace
