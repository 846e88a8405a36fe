/*
 * Checks the typed getters, the parse report and the line scanner against small literal texts with
 * known answers. The getter and parser tests share a fixture that sends logs to a temporary
 * folder, since a failed parse writes to the errors log. The report itself is read back from
 * captured standard output, where the same message is mirrored. The scanner test logs nothing and
 * runs without the fixture.
 */
#include "Agent/Json/JsonAccess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "Agent/Json/TextScanner.h"
#include "Agent/Log/LogFolder.h"

namespace {

class AgentJson : public ::testing::Test {
    // GoogleTest builds a new fixture for each test, so each has its own folder, gone when the
    // test ends.
    AgentTest::ScopedLogFolder logs_;
};

TEST_F(AgentJson, TypedGettersLeaveOutputAloneOnMismatch) {
    const Agent::JsonDocument doc(
        R"({"neg": -5, "big": 5000000000, "frac": 3.9, "yes": true, "str": "true", "list": [1, "a"],
            "dup": 1, "dup": 2, "kvf": {"key": "k", "value": "v", "flags": 7}, "kv": {"key": "k2", "value": "v2"}})");
    ASSERT_TRUE(doc.IsValid());
    const ::Json::Object& o = doc.Root();
    struct Case {
        const char* name;
        bool ok;
        uint32_t value;
    };
    // 99 is the value put in beforehand, so a row that expects false also expects 99 back. The
    // others show the limits: -5 rises to 0, 5000000000 falls to 4294967295, 3.9 loses its
    // fraction.
    const Case numbers[] = {{"neg", true, 0u},  {"big", true, 4294967295u}, {"frac", true, 3u},
                            {"dup", true, 1u},  {"str", false, 99u},        {"missing", false, 99u},
                            {"yes", false, 99u}};
    for (const Case& c : numbers) {
        uint32_t out = 99;
        EXPECT_EQ(Agent::Json::GetUInt(o, c.name, &out), c.ok) << c.name;
        EXPECT_EQ(out, c.value) << c.name;
    }
    bool flag = false;
    EXPECT_FALSE(Agent::Json::GetBool(o, "str", &flag));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(Agent::Json::GetBool(o, "yes", &flag));
    EXPECT_TRUE(flag);
    std::string text = "old";
    EXPECT_FALSE(Agent::Json::GetString(o, "neg", &text));
    EXPECT_EQ(text, "old");
    EXPECT_TRUE(Agent::Json::GetString(o, "str", &text));
    EXPECT_EQ(text, "true");
    ::Json::Array list;
    EXPECT_TRUE(Agent::Json::GetArray(o, "list", &list));
    EXPECT_EQ(list.size(), 2u);
    EXPECT_FALSE(Agent::Json::GetArray(o, "str", &list));

    Agent::Json::KeyValueFlags record;
    EXPECT_TRUE(Agent::Json::GetKeyValueFlags(o, "kvf", &record));
    EXPECT_EQ(record.key, "k");
    EXPECT_EQ(record.value, "v");
    EXPECT_EQ(record.flags, 7u);
    // Without "flags": false, but key and value were read.
    EXPECT_FALSE(Agent::Json::GetKeyValueFlags(o, "kv", &record));
    EXPECT_EQ(record.key, "k2");
    EXPECT_EQ(record.value, "v2");
    // Still the 7 from the "kvf" read above, as the record is reused and the missing number writes
    // nothing.
    EXPECT_EQ(record.flags, 7u);

    EXPECT_TRUE(Agent::Json::AsString(::Json::Element("x"), &text));
    EXPECT_EQ(text, "x");
    EXPECT_FALSE(Agent::Json::AsString(::Json::Element(1), &text));
}

TEST_F(AgentJson, ParseReportsOneBasedPlace) {
    ::Json::Element element;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Agent::ParseJsonText(element, ""));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    testing::internal::CaptureStdout();
    EXPECT_FALSE(Agent::ParseJsonText(element, "{\n   x"));
    const std::string report = testing::internal::GetCapturedStdout();
    EXPECT_EQ(report.rfind("JSON Parser failed to parse \" ", 0), 0u) << report;
    EXPECT_NE(report.find("\" at line 2, offset 4\n"), std::string::npos) << report;

    EXPECT_FALSE(Agent::JsonDocument("not json").IsValid());
    EXPECT_FALSE(Agent::JsonDocument("[1, 2]").IsValid());
    EXPECT_TRUE(Agent::JsonDocument("{}").IsValid());
}

TEST(TextScanner, LinesWithoutEndsAndLeadingBlanks) {
    Agent::TextScanner scanner;
    scanner.Init("  first\r\n\n second  \n");
    std::string line = "untouched";
    ASSERT_TRUE(scanner.ReadLine(&line));
    EXPECT_EQ(line, "first");
    ASSERT_TRUE(scanner.ReadLine(&line));
    EXPECT_EQ(line, "second  ");
    EXPECT_FALSE(scanner.ReadLine(&line));
    EXPECT_EQ(line, "second  ");
    EXPECT_TRUE(scanner.AtEnd());

    const char withNuls[] = "a\0\0b\0";
    // The literal holds 6 bytes with its own terminator; the length 5 leaves that one out.
    scanner.Init(withNuls, 5);
    ASSERT_TRUE(scanner.ReadLine(&line));
    EXPECT_EQ(line, std::string("a\0\0b\0", 5));  // NUL is a blank, not a line end
    EXPECT_FALSE(scanner.ReadLine(&line));

    scanner.Init(nullptr);
    EXPECT_TRUE(scanner.AtEnd());
}

}  // namespace
