/*
 * Tests the JSON writer and reader through their public functions. The writer tests compare whole
 * texts, so a change of one tab or blank in the layout fails them. The reader tests cover member
 * order, repeated names, error positions and rejected input, and one test sends a tree through
 * both sides.
 */
#include "Shared/Json/Json.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonWriter, LayoutIsOneMemberPerLineWithTabs) {
    Json::Object inner;
    inner["a"] = Json::Element(1);
    // The nested array puts its items three levels deep, which shows that the indentation adds up
    // through objects and arrays alike.
    inner["b"] = Json::Element(Json::Array{Json::Element("x"), Json::Element(true)});
    Json::Object root;
    root["name"] = Json::Element("value");
    root["inner"] = Json::Element(inner);
    root["empty_object"] = Json::Element(Json::Object{});
    root["empty_array"] = Json::Element(Json::Array{});
    root["null"] = Json::Element();

    EXPECT_EQ(Json::Write(Json::Element(root)),
              "{\n"
              "\t\"name\" : \"value\",\n"
              "\t\"inner\" : {\n"
              "\t\t\"a\" : 1,\n"
              "\t\t\"b\" : [\n"
              "\t\t\t\"x\",\n"
              "\t\t\ttrue\n"
              "\t\t]\n"
              "\t},\n"
              "\t\"empty_object\" : {},\n"
              "\t\"empty_array\" : [],\n"
              "\t\"null\" : null\n"
              "}");
}

TEST(JsonWriter, NumbersAndEscapes) {
    struct Case {
        Json::Element value;
        const char* text;
    } cases[] = {
        {Json::Element(0), "0"},
        {Json::Element(-5), "-5"},
        {Json::Element(4294967295u), "4294967295"},
        {Json::Element(0.5), "0.5"},
        {Json::Element("a\"b\\c\n\t\x01"), "\"a\\\"b\\\\c\\n\\t\\u0001\""},
        {Json::Element("caf\xc3\xa9/x"), "\"caf\xc3\xa9/x\""},
    };
    for (const Case& c : cases) EXPECT_EQ(Json::Write(c.value), c.text);
}

TEST(JsonWriter, FixedNumbersUseSixDecimalsAtEveryDepth) {
    Json::Object inner;
    inner["n"] = Json::Element(-0.25);
    // 1e20 is beyond the range written as whole digits in the default style, but Fixed must still
    // spell out all 21 digits before the point.
    Json::Array list{Json::Element(5), Json::Element(1e20)};
    Json::Object root;
    root["a"] = Json::Element(5);
    root["b"] = Json::Element(list);
    root["c"] = Json::Element(inner);
    EXPECT_EQ(Json::Write(Json::Element(root), Json::NumberStyle::Fixed),
              "{\n"
              "\t\"a\" : 5.000000,\n"
              "\t\"b\" : [\n\t\t5.000000,\n\t\t100000000000000000000.000000\n\t],\n"
              "\t\"c\" : {\n\t\t\"n\" : -0.250000\n\t}\n"
              "}");
    // The default stays the shortest form.
    EXPECT_EQ(Json::Write(Json::Element(5)), "5");
}

TEST(JsonReader, KeepsOrderAndDuplicateMembers) {
    Json::Element e;
    ASSERT_TRUE(Json::Parse(R"({"b": 1, "a": 2, "b": "second"})", e));
    ASSERT_TRUE(e.IsObject());
    const Json::Object& o = e.AsObject();
    ASSERT_EQ(o.Size(), 3u);
    std::vector<std::string> names;
    for (const Json::Member& m : o) names.push_back(m.name);
    // Three names for two distinct ones: folding the repeated "b" or sorting the names would fail
    // here.
    EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "b"}));
    ASSERT_NE(o.Find("b"), nullptr);
    EXPECT_TRUE(o.Find("b")->IsNumber());  // first member of the name wins
    EXPECT_EQ(o.Find("B"), nullptr);       // names are exact here
}

TEST(JsonReader, RoundTripsThroughTheWriter) {
    const char* text = R"({"list":[1,[2,{"x":null}],{}],"s":"\u00e9\n","f":false,"n":-0.25})";
    Json::Element first, second;
    ASSERT_TRUE(Json::Parse(text, first));
    std::string written = Json::Write(first);
    ASSERT_TRUE(Json::Parse(written, second));
    EXPECT_EQ(first, second);
    // The input's layout differs from the writer's, so the written text is compared with a second
    // writing and not with `text`.
    EXPECT_EQ(Json::Write(second), written);
}

TEST(JsonReader, ErrorsCarryZeroBasedLineAndOffset) {
    struct Case {
        const char* text;
        int line, offset;
    } cases[] = {
        {"{\"a\": }", 0, 6},
        {"{\n\"a\" : 1,\n  x}", 2, 2},
        {"[1, 2", 0, 5},
    };
    for (const Case& c : cases) {
        Json::Element e;
        Json::ParseError err;
        EXPECT_FALSE(Json::Parse(c.text, e, &err)) << c.text;
        EXPECT_EQ(err.line, c.line) << c.text;
        EXPECT_EQ(err.offset, c.offset) << c.text;
        EXPECT_FALSE(err.message.empty());
    }
}

TEST(JsonReader, RejectsWhatIsNotOneValue) {
    // Covers empty and blank text, a second value after the first, a cut-off word and string, a
    // trailing comma and a missing colon.
    for (const char* text : {"", "   ", "{} {}", "nul", "\"unterminated", "[1,]", "{\"a\" 1}"}) {
        Json::Element e;
        EXPECT_FALSE(Json::Parse(text, e)) << text;
    }
}

TEST(JsonReader, DeepNestingFailsCleanly) {
    // The builder gives up at the 513th bracket, long before the recursion needed to free such a
    // tree could exhaust the stack.
    std::string deep(100000, '[');
    Json::Element e;
    EXPECT_FALSE(Json::Parse(deep, e));
}

}  // namespace
