/*
 * Checks how the settings store fills up and what it refuses. The AgentSettings tests each build a
 * store of their own, feed it XML text through SetXml and read values back with GetInt or
 * GetString. Those readers store their default when the name is absent, so a check can itself
 * change the store, and the order of reads within a test matters. The AgentSettingsDownload tests
 * fetch documents from a local HTTP server into the process-wide store, whose values outlive a
 * single test, so they first set the names whose old values matter to them.
 */
#include "Agent/Settings/Settings.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Agent/Log/LogFolder.h"
#include "Packages/URL/DownloadURL.h"
#include "Packages/URL/testdata/TestHttpServer.h"
#include "System/Hash/MD5.h"

namespace Agent {
namespace {

using Vexmoor::URL::TestSupport::Reply;
using Vexmoor::URL::TestSupport::TestHttpServer;

// GetInt(store, "x", 5) stores the text "5", so the later GetString finds the name present and
// ignores its own default "7". Both readers share one map of texts; a number is only a way of
// reading it.
TEST(AgentSettings, ADefaultIsStoredOnFirstReadAndWinsOverLaterDefaults) {
    Settings store;
    EXPECT_EQ(Settings::GetInt(store, "x", 5), 5);
    EXPECT_EQ(Settings::GetString(store, "x", "7"), "5");
    EXPECT_EQ(Settings::GetString(store, "t", "text"), "text");
    // The stored "text" has no leading digits and gives 0; the default 3 plays no part because the
    // name is present.
    EXPECT_EQ(Settings::GetInt(store, "t", 3), 0);  // not a number: read as atoi reads it
    EXPECT_EQ(Settings::GetInt(store, "neg", -12), -12);
    EXPECT_EQ(Settings::GetString(store, "neg", ""), "-12");
    // Defaults are values of this run only: the document /agent saves stays as it was given.
    EXPECT_EQ(store.GetXml(), "");
}

// Each text travels through a document rather than a direct store, so the cases also cover what
// expat hands over for an attribute value, such as the leading blanks of "  17".
TEST(AgentSettings, NumbersReadAsTheirLeadingDigits) {
    const struct {
        const char* stored;
        int value;
    } cases[] = {
        {"42", 42},
        {"  17", 17},
        {"-3", -3},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"+8", 8},
        // Beyond the int range the value stops at the limit rather than wrapping.
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        Settings store;
        store.SetXml(std::string("<s><setting name=\"n\" value=\"") + c.stored + "\"/></s>");
        // The default 1 is the expected value of no case, so a setting that failed to reach the
        // store could not pass unnoticed.
        EXPECT_EQ(Settings::GetInt(store, "n", 1), c.value);
    }
}

// Each case gives a document, the values expected afterwards and whether expat accepts the text to
// its end. The last two are separate: a document can be refused and still leave the settings that
// came before its fault.
TEST(AgentSettings, SettingElementsOfTheDocument) {
    const struct {
        const char* what;
        const char* document;
        // The mark "-" works because the check passes it to GetString as the default: an absent
        // name comes back as "-", a present one as its stored text.
        std::vector<std::pair<std::string, std::string>> expected;  // name, value ("-" absent)
        bool wellFormed;
    } cases[] = {
        {"plain",
         R"(<config><setting name="a" value="1"/><setting name="b" value="two"/></config>)",
         {{"a", "1"}, {"b", "two"}},
         true},
        {"element and attribute names in any case",
         R"(<c><SETTING NAME="a" Value="1"/><Setting nAmE="b" VALUE="2"/></c>)",
         {{"a", "1"}, {"b", "2"}},
         true},
        {"setting names keep their case",
         R"(<c><setting name="Key" value="1"/></c>)",
         {{"Key", "1"}, {"key", "-"}},
         true},
        {"only a name", R"(<c><setting name="a"/></c>)", {{"a", "-"}}, true},
        {"only a value", R"(<c><setting value="1"/></c>)", {{"", "-"}}, true},
        {"later elements win",
         R"(<c><setting name="a" value="1"/><setting name="a" value="2"/></c>)",
         {{"a", "2"}},
         true},
        {"other elements, attributes and text ignored",
         R"(<c><other name="o" value="1"/>text<setting id="9" name="a" extra="x" value="1">inner</setting></c>)",
         {{"a", "1"}, {"o", "-"}},
         true},
        {"nested settings count too",
         R"(<c><group><setting name="deep" value="d"/></group></c>)",
         {{"deep", "d"}},
         true},
        {"entities expand", R"(<c><setting name="a&amp;b" value="&lt;1&gt;"/></c>)", {{"a&b", "<1>"}}, true},
        {"settings before a syntax error stay",
         R"(<c><setting name="a" value="1"/><setting name="b" value="2"></c>)",
         {{"a", "1"}, {"b", "2"}},
         false},
        {"not XML", "setting name=a value=1", {{"a", "-"}}, false},
        {"empty document", "", {}, false},
        {"declared entities refused",
         R"(<!DOCTYPE c [<!ENTITY e "x">]><c><setting name="a" value="&e;"/></c>)",
         {{"a", "-"}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Settings store;
        store.SetXml(c.document);
        EXPECT_EQ(store.GetXml(), c.document);
        // SetXml has already read the document but reports nothing, so it is read a second time
        // for the result. Reading the same text again stores the same values and does not disturb
        // the checks below.
        EXPECT_EQ(store.ParseXml(), c.wellFormed);
        for (const auto& [name, value] : c.expected)
            EXPECT_EQ(Settings::GetString(store, name, "-"), value) << name;
    }
}

// The first of "name" and "value" to be seen twice before the other decides; once both are
// seen, later attributes do not count.
TEST(AgentSettings, RepeatedAttributesCountOnlyUntilBothWereSeen) {
    // Here "b" replaces "a" as the name while no value has been seen yet, so the pair stored is b
    // = 1 and "a" never enters the store.
    Settings store;
    // expat refuses duplicate attribute names, so the repeats differ in case only.
    EXPECT_TRUE((store.SetXml(R"(<c><setting name="a" NAME="b" value="1"/></c>)"), store.ParseXml()));
    EXPECT_EQ(Settings::GetString(store, "b", "-"), "1");
    EXPECT_EQ(Settings::GetString(store, "a", "-"), "-");

    // With the value in second place the walk ends before NAME is reached, so the name stays "a".
    Settings other;
    EXPECT_TRUE((other.SetXml(R"(<c><setting name="a" value="1" NAME="b"/></c>)"), other.ParseXml()));
    EXPECT_EQ(Settings::GetString(other, "a", "-"), "1");
    EXPECT_EQ(Settings::GetString(other, "b", "-"), "-");
}

TEST(AgentSettings, ADocumentChangesOnlyTheNamesItHolds) {
    Settings store;
    store.SetXml(R"(<c><setting name="b" value="old"/></c>)");
    // This read stores "60" as a side effect. The next document does not name "reader", so the
    // later read with default 1 still gives 60.
    EXPECT_EQ(Settings::GetInt(store, "reader", 60), 60);
    store.SetXml(R"(<c><setting name="a" value="1"/></c>)");
    EXPECT_EQ(Settings::GetString(store, "a", "-"), "1");
    EXPECT_EQ(Settings::GetString(store, "b", "-"), "old");
    EXPECT_EQ(Settings::GetInt(store, "reader", 1), 60);
    // A default stored by a reader has no precedence over a document: "60" becomes "5" as soon as
    // a document names the setting.
    store.SetXml(R"(<c><setting name="reader" value="5"/></c>)");
    EXPECT_EQ(Settings::GetInt(store, "reader", 1), 5);
    // Empty text is not well-formed XML. The read fails before any element is seen, so no value is
    // touched.
    store.SetXml("");
    EXPECT_EQ(Settings::GetString(store, "a", "-"), "1");
}

// The upper-case spelling is tried too because the document reader compares this name without
// regard to case, while the map keeps case. A filter on the exact spelling would let the second
// form in as a separate entry.
TEST(AgentSettings, ADocumentCannotChooseTheArchiveSignatureKey) {
    for (const char* name : {"archive_signature_key", "ARCHIVE_SIGNATURE_KEY"}) {
        SCOPED_TRACE(name);
        Settings store;
        // This first read plants "local" under the key, so a document that managed to replace it
        // would show up in the check after SetXml.
        EXPECT_EQ(Settings::GetString(store, Settings::kArchiveSignatureKey, "local"), "local");
        store.SetXml(std::string("<c><setting name=\"") + name +
                     R"(" value="00ff/3/ARCHIVE"/><setting name="after" value="1"/></c>)");
        EXPECT_EQ(Settings::GetString(store, Settings::kArchiveSignatureKey, "other"), "local");
        EXPECT_EQ(Settings::GetString(store, name, "none"),
                  std::string(name) == Settings::kArchiveSignatureKey ? "local" : "none");
        EXPECT_EQ(Settings::GetString(store, "after", "-"), "1");  // the rest of the document is read
    }
    // Without a local value the key keeps its built-in default.
    Settings fresh;
    fresh.SetXml(R"(<c><setting name="archive_signature_key" value="x"/></c>)");
    EXPECT_EQ(Settings::GetString(fresh, Settings::kArchiveSignatureKey, "built-in"), "built-in");
}

// Every thread offers its own index as the default, and whichever gets the lock first decides the
// value for the rest. Finding and storing must happen under one lock, or two threads could each
// see the name absent and return different texts.
TEST(AgentSettings, ReadersOnManyThreadsAgreeOnOneDefault) {
    Settings store;
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes its own element and the vector never
    // moves its storage under them.
    std::vector<std::string> seen(8);
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 200; ++round) {
                seen[i] = Settings::GetString(store, "shared", std::to_string(i));
                // Writing an unrelated name in between makes readers compete with a document read,
                // which takes the lock again inside SetXml and so relies on the mutex being
                // recursive.
                store.SetXml(R"(<c><setting name="other" value="1"/></c>)");
            }
        });
    // The results may be read only after the joins, since nothing else orders the threads' writes
    // to "seen" before the comparison.
    for (std::thread& thread : threads) thread.join();
    for (const std::string& value : seen) EXPECT_EQ(value, seen[0]);
}

// The deliverable is process-wide state, so it is set before each test and put to Bootstrapper
// after it. The log folder is declared before the server and is therefore destroyed after it.
class AgentSettingsDownload : public ::testing::Test {
protected:
    void SetUp() override { Vexmoor::URL::SetDeliverable(Vexmoor::URL::Deliverable::Agent); }
    void TearDown() override { Vexmoor::URL::SetDeliverable(Vexmoor::URL::Deliverable::Bootstrapper); }

    // Gives the 32 lower-case hexadecimal digits that Settings::Download looks for in a URL.
    static std::string Md5Text(const std::string& text) {
        uint8_t digest[16];
        MD5Digest(text.data(), text.size(), digest);
        static const char kDigits[] = "0123456789abcdef";
        std::string hex;
        // The high half of a byte comes first: 0xa7 gives index 10, "a", and then index 7, "7".
        for (uint8_t byte : digest) hex += {kDigits[byte >> 4], kDigits[byte & 15]};
        return hex;
    }

    AgentTest::ScopedLogFolder logs;
    TestHttpServer server;
};

TEST_F(AgentSettingsDownload, ADocumentFetchedAndReadReplacesTheStoredOne) {
    const std::string document =
        R"(<c><setting name="url_retry" value="1"/><setting name="a" value="new"/></c>)";
    const std::string digest = Md5Text(document);
    // With the digest in the path, Download has something to check the body against; the two paths
    // below hold no run of 32 hexadecimal digits.
    server.On("/cfg/settings-" + digest + ".xml", Reply::Text(document));
    server.On("/cfg/plain.xml", Reply::Text(R"(<c><setting name="b" value="plain"/></c>)"));
    // The root element is left open, so expat meets the fault only at the end of the text, after
    // "c" was stored.
    server.On("/cfg/broken.xml", Reply::Text(R"(<c><setting name="c" value="1"/>)"));

    // The shared store is used because the download helpers take "url_retry" and similar settings
    // from it, not from the store being filled.
    Settings& store = Settings::Instance();
    store.SetXml(R"(<c><setting name="a" value="old"/><setting name="url_retry" value="2"/></c>)");
    EXPECT_TRUE(store.Download(server.Url("/cfg/settings-" + digest + ".xml"), "", nullptr));
    EXPECT_EQ(store.GetXml(), document);
    EXPECT_EQ(Settings::GetString(store, "a", "-"), "new");

    // Without a digest in the URL the document is taken as it comes.
    EXPECT_TRUE(store.Download(server.Url("/cfg/plain.xml"), "", nullptr));
    EXPECT_EQ(Settings::GetString(store, "b", "-"), "plain");

    // Fetched but not well formed: stored, read as far as it goes, and reported.
    EXPECT_FALSE(store.Download(server.Url("/cfg/broken.xml"), "", nullptr));
    EXPECT_EQ(Settings::GetString(store, "c", "-"), "1");
}

TEST_F(AgentSettingsDownload, AFailedFetchLeavesValuesAndDocument) {
    const std::string served = R"(<c><setting name="a" value="served"/></c>)";
    // Thirty-two times the character "1": long enough to be taken as a digest, but not the digest
    // of the served text.
    const std::string wrongDigest(32, '0' + 1);
    server.On("/cfg/settings-" + wrongDigest + ".xml", Reply::Text(served));
    server.On("/cfg/missing.xml", Reply::Text("gone", 404));

    Settings& store = Settings::Instance();
    const std::string before =
        R"(<c><setting name="a" value="kept"/><setting name="url_retry" value="2"/></c>)";
    // Sets "a" explicitly, since another test may have left its own value in the shared store.
    store.SetXml(before);
    EXPECT_FALSE(store.Download(server.Url("/cfg/settings-" + wrongDigest + ".xml"), "", nullptr));
    EXPECT_FALSE(store.Download(server.Url("/cfg/missing.xml"), "", nullptr));
    // Neither the mismatched body nor the 404 may replace the text, and "a" must not become
    // "served".
    EXPECT_EQ(store.GetXml(), before);
    EXPECT_EQ(Settings::GetString(store, "a", "-"), "kept");
}

}  // namespace
}  // namespace Agent
