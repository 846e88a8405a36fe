/*
 * Runs ProductConfig and Agent::ProductRemoteConfig without any file or network access: documents
 * are built as strings, parsed or filled in by hand, and the public fields compared. The first
 * tests cover the record itself and the XML reader, where order in the document matters because a
 * priority file uses the servers read so far. The later ones cover the lookup tables, which hold
 * thresholds sorted by speed and hand back default entries when nothing matches. Expected lists
 * spell out the order of entries too, so a change of sort order or of tie handling shows up here.
 */
#include "Agent/Products/ProductConfig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Agent::ProductConfig;

// Thirty-two hexadecimal digits with letters of both cases, so that reading it checks both. As
// bytes it starts with 0x01 and ends with 0xEF, which the priority file test relies on.
constexpr const char* kDigest = "0123456789abcdef0123456789ABCDEF";

TEST(ProductConfigRecord, StartsEmptyWithAServerListOfItsOwn) {
    ProductConfig config;
    EXPECT_TRUE(config.configUrl.empty());
    EXPECT_EQ(config.build, 0);
    for (const auto& digest : config.digests)
        for (const uint8_t byte : digest) EXPECT_EQ(byte, 0);
    // ASSERT rather than EXPECT, because the next line follows the pointer and a null one would
    // crash the test program.
    ASSERT_NE(config.serverList, nullptr);
    EXPECT_TRUE(config.serverList->entries.empty());
}

// The reds serve as labels for the order of insertion. Speeds 100, 300, 100, 200 sort to 300, 200,
// 100, 100, and the two equal ones keep their order of arrival, which gives 2, 4, 1, 3.
TEST(ProductConfigRecord, ThresholdsStayOrderedHighestSpeedFirst) {
    ProductConfig config;
    config.AddThreshold(1, 1, 100);
    config.AddThreshold(2, 2, 300);
    config.AddThreshold(3, 3, 100);  // after the equal one
    config.AddThreshold(4, 4, 200);
    std::vector<int32_t> order;
    for (const auto& t : config.thresholds) order.push_back(t.red);
    EXPECT_EQ(order, (std::vector<int32_t>{2, 4, 1, 3}));
}

TEST(ProductConfigDocument, ReadsTheProductsSection) {
    struct Case {
        const char* name;
        std::string document;
        // What Parse returns. False covers two different outcomes here: no section of the product,
        // and XML that breaks off, so the other columns are compared even then.
        bool parsed;
        std::vector<std::string> servers;   // "id url"
        std::vector<std::string> settings;  // "name=value"
        // Only the number of entries kept. In the threshold case one of four elements survives:
        // the first lacks yellow and the second has speed -1, which counts as no speed.
        size_t thresholds;
    } cases[] = {
        {"servers get their slash",
         "<config><version product=\"T2\"><server id=\"a\" url=\"http://a/x\"/><server id=\"b\" "
         "url=\"http://b/\"/>"
         "</version></config>",
         true,
         {"a http://a/x/", "b http://b/"},
         {},
         0},
        {"a server needs both id and url; later duplicates of one attribute win",
         "<config><version product=\"T2\"><server url=\"http://a\"/><server id=\"c\" id=\"d\" url=\"u\"/>"
         "</version></config>",
         // expat refuses duplicate attributes: the document is malformed from there on.
         false,
         {},
         {},
         0},
        {"other products' sections are skipped",
         "<config><version product=\"WoW\"><server id=\"a\" url=\"u\"/><setting name=\"s\" "
         "value=\"1\"/></version>"
         "<version product=\"T2\"><setting name=\"s\" value=\"2\"/><setting name=\"e\"/></version></config>",
         true,
         {},
         {"e=", "s=2"},
         0},
        {"nothing of the product",
         "<config><version product=\"t2\"><setting name=\"s\" value=\"1\"/></version></config>",
         false,
         {},
         {},
         0},
        {"settings outside the section are ignored",
         "<config><setting name=\"out\" value=\"1\"/><version product=\"T2\"/><setting name=\"after\" "
         "value=\"1\"/>"
         "</config>",
         true,
         {},
         {},
         0},
        {"element names are exact",
         "<config><version product=\"T2\"><Server id=\"a\" url=\"u\"/><SETTING name=\"s\" "
         "value=\"1\"/></version>"
         "</config>",
         true,
         {},
         {},
         0},
        {"thresholds need all three numbers; -1 counts as absent",
         "<config><version product=\"T2\"><threshold speed=\"10\" red=\"1\"/><threshold speed=\"-1\" "
         "red=\"1\" "
         "yellow=\"2\"/><threshold speed=\"5000000000\" red=\"1\" yellow=\"2\"/><threshold speed=\"x\" "
         "red=\"1\" "
         "yellow=\"2\"/></version></config>",
         true,
         {},
         {},
         1},
        {"malformed XML keeps what came before",
         "<config><version product=\"T2\"><server id=\"a\" url=\"u\"/><setting name=\"s\" "
         "value=\"1\"></config>",
         false,
         {"a u/"},
         {"s=1"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh config for each case, so that nothing read from an earlier document can satisfy
        // a later one.
        ProductConfig config;
        config.document = c.document;
        EXPECT_EQ(config.Parse("T2"), c.parsed);
        std::vector<std::string> servers, settings;
        for (const auto& s : config.servers) servers.push_back(s.id + " " + s.url);
        // Settings come out in the order of the container, not of the document: the
        // skipped-sections case gives s before e in the XML and still expects "e=" first. The
        // missing value attribute of e reads as an empty string.
        for (const auto& [name, value] : config.settings) settings.push_back(name + "=" + value);
        EXPECT_EQ(servers, c.servers);
        EXPECT_EQ(settings, c.settings);
        EXPECT_EQ(config.thresholds.size(), c.thresholds);
    }
}

// The document puts one priority file before the server and one after it. Two more are dropped,
// one because its url has no digest and one because it has no product, which leaves the two
// entries counted below.
TEST(ProductConfigDocument, PriorityFilesAnywhereWithTheFirstServerAtThatMoment) {
    ProductConfig config;
    config.document = std::string("<config><priorityfile product=\"T2\" type=\"base\" url=\"early-") +
                      kDigest + ".txt\"/>" +
                      "<version product=\"WoW\"/>"
                      "<version product=\"T2\"><server id=\"a\" url=\"http://cdn/\"/></version>"
                      "<priorityfile product=\"T2\" type=\"enUS\" url=\"late-" +
                      kDigest +
                      ".txt\"/>"
                      "<priorityfile product=\"T2\" type=\"frFR\" url=\"no-digest.txt\"/>"
                      "<priorityfile type=\"x\" url=\"" +
                      kDigest + "\"/></config>";
    EXPECT_TRUE(config.Parse("T2"));
    ASSERT_EQ(config.priorityFiles.size(), 2u);
    const auto& early = config.priorityFiles.at(ProductConfig::PriorityFileKey("T2", "base"));
    // No server was known when this element was read, so its url stays relative. A server that
    // appears later in the document does not complete it.
    EXPECT_EQ(early.url, std::string("early-") + kDigest + ".txt");
    const auto& late = config.priorityFiles.at(ProductConfig::PriorityFileKey("T2", "enUS"));
    EXPECT_EQ(late.url, std::string("http://cdn/late-") + kDigest + ".txt");
    // The url as written in the document is kept beside the joined one.
    EXPECT_EQ(late.relativeUrl, std::string("late-") + kDigest + ".txt");
    // The digest is cut out of the file name in the url: its first pair "01" gives 0x01 and its
    // last pair "EF" gives 0xEF in the sixteenth byte.
    EXPECT_EQ(late.digest[0], 0x01);
    EXPECT_EQ(late.digest[15], 0xEF);

    // Only priority files of another product's document: not found, the files are still taken.
    ProductConfig other;
    other.document =
        std::string("<config><version product=\"WoW\"/><priorityfile product=\"WoW\" type=\"b\" url=\"") +
        kDigest + "\"/></config>";
    EXPECT_FALSE(other.Parse("T2"));
    EXPECT_EQ(other.priorityFiles.size(), 1u);
}

}  // namespace

namespace {

// FindDataSet changes the table when it is empty: it stores a default entry and returns that. The
// second call finds this entry, so the count stays at one even with the other flag value.
TEST(ProductRemoteConfigTables, AnEmptySpeedTableGivesTheDefaultBounds) {
    Agent::ProductRemoteConfig config;
    const auto& entry = config.FindDataSet(1000, false);
    EXPECT_EQ(entry.red, -1);
    EXPECT_EQ(entry.yellow, 2147483647);
    EXPECT_EQ(entry.speed, 2147483647);
    EXPECT_EQ(config.thresholds.size(), 1u);  // inserted, not made up on each call
    config.FindDataSet(0, true);
    EXPECT_EQ(config.thresholds.size(), 1u);
}

TEST(ProductRemoteConfigTables, TheBoundsOfTheFirstSlowerEntryAreSelectedOnce) {
    Agent::ProductRemoteConfig config;
    // Added out of order on purpose. The table sorts them to 300, 200, 100, and yellow is red plus
    // one throughout, so one number in a case fixes the whole pair.
    config.AddDataSet(10, 11, 100);
    config.AddDataSet(30, 31, 300);
    config.AddDataSet(20, 21, 200);
    struct Case {
        // Walked from the fastest entry down: 250 skips 300 and stops at 200, giving red 20. Speed
        // -5 is below everything and ends at the last entry, red 10; compared as unsigned it would
        // exceed 300 and give 30.
        int64_t speed;
        bool first;
        int32_t red;
    } cases[] = {
        {250, false, 20},                    // 300 is not lower
        {300, false, 20},                    // equal is not lower
        {301, false, 30}, {100, false, 10},  // none lower: the last
        {-5, false, 10},                     // signed comparison
        {50, true, 30},                      // the first whatever the speed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.speed) + (c.first ? " first" : ""));
        std::vector<int32_t> bounds;
        // True means the vector was changed. It starts empty, so the first call has to fill it.
        EXPECT_TRUE(config.SelectDataSet(c.speed, c.first, &bounds));
        EXPECT_EQ(bounds, (std::vector<int32_t>{c.red, c.red + 1}));
        // Holding that pair already: nothing to change.
        EXPECT_FALSE(config.SelectDataSet(c.speed, c.first, &bounds));
        bounds.push_back(7);  // more values after the pair still count as holding it
        EXPECT_FALSE(config.SelectDataSet(c.speed, c.first, &bounds));
        // Another pair, or a single value, is replaced by exactly the two bounds.
        for (std::vector<int32_t> other :
             {std::vector<int32_t>{c.red + 1, c.red}, std::vector<int32_t>{c.red}}) {
            // The first of these holds the right numbers in reverse order and the second only half
            // of the pair, so neither passes as already selected.
            EXPECT_TRUE(config.SelectDataSet(c.speed, c.first, &other));
            EXPECT_EQ(other, (std::vector<int32_t>{c.red, c.red + 1}));
        }
    }
}

TEST(ProductRemoteConfigTables, FilesAndValuesUnderTheirSecondNames) {
    Agent::ProductRemoteConfig config;
    config.AddCdn("a", "http://cdn");
    // The url is joined with the CDN added just before, and the missing slash between the two is
    // supplied.
    config.AddFile("T2", "enUS", std::string("f-") + kDigest);
    config.AddFile("T2", "frFR", "no digest");
    EXPECT_EQ(config.FindFile("T2", "enUS").url, std::string("http://cdn/f-") + kDigest);
    EXPECT_EQ(config.priorityFiles.size(), 1u);
    // A lookup that fails still returns an entry, with an empty url and a zeroed digest, so
    // callers tell a miss by the empty url.
    const auto& absent = config.FindFile("T2", "frFR");
    EXPECT_TRUE(absent.url.empty());
    for (const uint8_t byte : absent.digest) EXPECT_EQ(byte, 0);

    std::string value = "kept";
    // A missing name returns false and leaves the output as it was. That keeps it apart from a
    // name stored with an empty value, which returns true and overwrites "kept".
    EXPECT_FALSE(config.GetValue("s", &value));
    EXPECT_EQ(value, "kept");
    config.SetValue("s", "");
    EXPECT_TRUE(config.GetValue("s", &value));
    EXPECT_EQ(value, "");
}

}  // namespace
