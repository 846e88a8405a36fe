#include "Reporters/VexmoorError/Report/CasebookFields.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Reporters/VexmoorError/Report/ReporterPlatform.h"

namespace {

namespace fs = std::filesystem;

std::string ShapeA(const std::string& values, const std::string& sort = "") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FieldOfDefaultFieldInfo>\n" +
           (sort.empty() ? std::string() : "  <SortOrder>" + sort + "</SortOrder>\n") + values +
           "</FieldOfDefaultFieldInfo>\n";
}

std::string Value(int id, const std::string& name, const std::string& more = "") {
    return "  <FieldValue id=\"" + std::to_string(id) + "\" name=\"" + name + "\"" + more + " />\n";
}

std::vector<std::string> Names(const SCasebookField& field) {
    std::vector<std::string> names;
    for (unsigned i = 0; i < field.count; ++i) names.emplace_back(field.values[i].name);
    return names;
}

class CasebookFields : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "casebookXXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
    }
    void TearDown() override {
        SetCasebookFieldsDirectory("");
        fs::remove_all(folder_);
    }
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = folder_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string folder_;
};

TEST_F(CasebookFields, ShapeAInFileOrderOrSortedByName) {
    const std::string values = Value(1, "beta") + Value(2, "Alpha") + Value(3, "gamma");
    SCasebookFieldT<64> plain;
    EXPECT_EQ(ReadFieldData(Write("plain.xml", ShapeA(values)).c_str(), plain), 3u);
    EXPECT_EQ(Names(plain), (std::vector<std::string>{"beta", "Alpha", "gamma"}));
    SCasebookFieldT<64> sorted;
    EXPECT_EQ(ReadFieldData(Write("sorted.xml", ShapeA(values, "name")).c_str(), sorted), 3u);
    EXPECT_EQ(Names(sorted), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    EXPECT_EQ(sorted.values[0].id, 2);
}

TEST_F(CasebookFields, HiddenAndIncompleteValuesAreDropped) {
    const std::string values =
        Value(1, "kept", " default=\"true\"") + Value(2, "unselectable", " selectable=\"false\"") +
        Value(3, "deleted", " deleted=\"true\"") + "  <FieldValue name=\"no id\" />\n" + Value(5, "") +
        Value(6, "selectable", " selectable=\"true\" deleted=\"false\"") + Value(1, "same id");
    SCasebookFieldT<64> field;
    EXPECT_EQ(ReadFieldData(Write("f.xml", ShapeA(values)).c_str(), field), 2u);
    EXPECT_EQ(Names(field), (std::vector<std::string>{"kept", "selectable"}));
    EXPECT_TRUE(field.values[0].isDefault);
    EXPECT_FALSE(field.values[1].isDefault);
}

TEST_F(CasebookFields, ShapeBAndCustomNames) {
    const std::string shapeB =
        "<ArrayOfIssueProperty>\n"
        "  <IssueProperty><Id>7</Id><Name>High</Name><Default>true</Default></IssueProperty>\n"
        "  <IssueProperty><Id>8</Id><Name>Low</Name><Default>false</Default></IssueProperty>\n"
        "  <IssueProperty><Name>no id</Name></IssueProperty>\n"
        "</ArrayOfIssueProperty>\n";
    SCasebookFieldT<64> field;
    EXPECT_EQ(ReadFieldData(Write("b.xml", shapeB).c_str(), field), 2u);
    EXPECT_EQ(field.values[0].id, 7);
    EXPECT_STREQ(field.values[0].name, "High");
    EXPECT_TRUE(field.values[0].isDefault);
    EXPECT_EQ(field.values[1].id, 8);
    EXPECT_FALSE(field.values[1].isDefault);

    SCustomCasebookFieldName names[4];
    ASSERT_TRUE(ReadCustomFieldNames(
        Write("CustomFieldNames.xml",
              "<Fields><Group><Field2 Name=\"Driver\" Bug=\"true\" Task=\"false\" Other=\"x\"/></Group>"
              "<Field4 Name=\"Region\" Task=\"true\"/></Fields>")
            .c_str(),
        names));
    EXPECT_STREQ(names[1].name, "Driver");
    EXPECT_TRUE(names[1].bug);
    EXPECT_FALSE(names[1].task);
    EXPECT_STREQ(names[3].name, "Region");
    EXPECT_TRUE(names[3].task);
    EXPECT_STREQ(names[0].name, "");
    EXPECT_FALSE(ReadCustomFieldNames(Write("bad.xml", "<Fields><Field1 Name=\"x\">").c_str(), names));
}

TEST_F(CasebookFields, TwoFilesOfOneListAppendAndTheListHasItsCapacity) {
    std::string first, second;
    for (int i = 1; i <= 40; ++i) first += Value(i, "p" + std::to_string(i));
    for (int i = 40; i <= 70; ++i) second += Value(i, "q" + std::to_string(i));  // id 40 repeats
    Write("priority.xml", ShapeA(first));
    Write("Priorities.xml", ShapeA(second));
    SetCasebookFieldsDirectory(folder_.c_str());
    auto fields = std::make_unique<SCasebookProjectFields>();
    ASSERT_TRUE(GetCasebookProjectFields(*fields));
    ASSERT_EQ(fields->priorities.count, 64u) << "the 65th value is dropped";
    EXPECT_STREQ(fields->priorities.values[39].name, "p40");
    EXPECT_STREQ(fields->priorities.values[40].name, "q41") << "the repeated id is skipped";
    EXPECT_STREQ(fields->priorities.values[63].name, "q64");
    EXPECT_EQ(fields->accounts.count, 0u);
}

TEST_F(CasebookFields, TheGivenFolderIsTheOnlyOneRead) {
    char exe[4096];
    ASSERT_TRUE(GetExeDirectory(exe, sizeof exe));
    const std::string beside = std::string(exe) + "CasebookFields";
    const bool made = !fs::exists(beside);
    fs::create_directories(beside);
    std::ofstream(beside + "/module.xml") << ShapeA(Value(1, "beside"));
    Write("milestone.xml", ShapeA(Value(2, "given")));
    SetCasebookFieldsDirectory(folder_.c_str());
    auto fields = std::make_unique<SCasebookProjectFields>();
    EXPECT_TRUE(GetCasebookProjectFields(*fields));
    EXPECT_EQ(fields->modules.count, 0u);
    EXPECT_EQ(fields->milestones.count, 1u);
    SetCasebookFieldsDirectory("");
    auto defaults = std::make_unique<SCasebookProjectFields>();
    EXPECT_TRUE(GetCasebookProjectFields(*defaults));
    EXPECT_EQ(defaults->modules.count, 1u) << "without the option: beside the reporter";
    fs::remove(beside + "/module.xml");
    if (made) fs::remove(beside);
}

TEST_F(CasebookFields, AMalformedFileKeepsWhatCameBeforeAndLongTextsStayInTheirFields) {
    SCasebookFieldT<64> field;
    const std::string broken =
        "<FieldOfDefaultFieldInfo>" + Value(1, "first") + Value(2, "second") + "<FieldValue";
    EXPECT_EQ(ReadFieldData(Write("broken.xml", broken).c_str(), field), 0u);
    EXPECT_EQ(Names(field), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(ReadFieldData(Write("empty.xml", "").c_str(), field), 0u);
    EXPECT_EQ(ReadFieldData((folder_ + "/missing.xml").c_str(), field), 0u);

    const std::string longName(5000, 'n');
    SCasebookFieldT<4> big;
    const std::string shapeB = "<ArrayOfIssueProperty><IssueProperty><Id>99999999999</Id><Name>" + longName +
                               "</Name></IssueProperty></ArrayOfIssueProperty>";
    EXPECT_EQ(ReadFieldData(Write("long.xml", shapeB).c_str(), big), 1u);
    EXPECT_EQ(std::string(big.values[0].name), longName.substr(0, 79));
    EXPECT_EQ(big.values[0].id, 2147483647);
}

TEST(FindDefaultField, TextMatchBeatsDefaultsAndWithoutTextTheLastDefaultWins) {
    SCasebookFieldT<8> field;
    const struct {
        int id;
        const char* name;
        bool isDefault;
    } values[] = {{1, "Low", true}, {2, "Medium", false}, {3, "High", false}, {4, "Highest", true}};
    for (const auto& v : values) {
        field.values[field.count].id = v.id;
        std::snprintf(field.values[field.count].name, kFieldNameSize, "%s", v.name);
        field.values[field.count++].isDefault = v.isDefault;
    }
    unsigned index = 0;
    EXPECT_TRUE(FindDefaultField(field, "hig", index));
    EXPECT_EQ(index, 2u);
    EXPECT_TRUE(FindDefaultField(field, "HIGHEST", index));
    EXPECT_EQ(index, 3u);
    EXPECT_TRUE(FindDefaultField(field, "", index));
    EXPECT_EQ(index, 3u) << "the last default";
    EXPECT_TRUE(FindDefaultField(field, "zzz", index));
    EXPECT_EQ(index, 3u);
    SCasebookFieldT<8> none;
    EXPECT_FALSE(FindDefaultField(none, "x", index));
    EXPECT_EQ(index, 0xFFFFFFFFu);
}

}  // namespace
