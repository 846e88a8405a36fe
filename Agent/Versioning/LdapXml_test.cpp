// The version query's request document and the reading of its reply.
#include "Agent/Versioning/LdapXml.h"

#include <gtest/gtest.h>

namespace Agent::Versioning {
namespace {

class Query : public LdapXml {
public:
    void Prepare(const std::string&) override { ++prepared; }
    bool OnReplyParsed() override {
        ++interpreted;
        return true;
    }
    std::string GetProgram() const override { return program; }
    void Add(std::vector<std::string> values) { records.push_back({std::move(values), {}}); }

    std::string program = "Viza";
    int prepared = 0;
    int interpreted = 0;
};

TEST(LdapXmlTest, RecordsFormatToOneLine) {
    Query query;
    query.Add({"Viza", "cdn", "", "1"});
    query.Add({"Viza", "cfg", "", "1"});
    query.Add({"T2", "Mac"});
    std::string out = "old";
    EXPECT_TRUE(query.Format("", &out));
    EXPECT_EQ(1, query.prepared);
    EXPECT_EQ(
        "<version program=\"Viza\">"
        "<record program=\"Viza\" component=\"cdn\" version=\"1\" />"
        "<record program=\"Viza\" component=\"cfg\" version=\"1\" />"
        "<record program=\"T2\" component=\"Mac\" version=\"\" />"
        "</version>",
        out);
}

TEST(LdapXmlTest, ValuesCannotLeaveTheirAttributesAndLongPiecesAreCut) {
    Query query;
    query.program = "a\"b<c&";
    query.Add({std::string(2000, 'x'), "c"});
    std::string out;
    query.Format("", &out);
    EXPECT_EQ(0u, out.find("<version program=\"a&quot;b&lt;c&amp;\">"));
    const size_t record = out.find("<record");
    EXPECT_EQ(1023u, out.size() - record - std::string("</version>").size());
}

TEST(LdapXmlTest, RepliesAreStoredForTheRecordsTheyName) {
    struct Case {
        const char* what;
        const char* reply;
        const char* cdn;  // expected reply text of (Viza, cdn)
        bool parsed;
    } cases[] = {
        {"plain", "<r><record program=\"Viza\" component=\"cdn\">a|b</record></r>", "a|b", true},
        {"component first", "<r><record component=\"cdn\" program=\"Viza\">a|b</record></r>", "", true},
        {"other attribute first", "<r><record x=\"1\" program=\"Viza\" component=\"cdn\">a</record></r>", "",
         true},
        {"entity references join", "<r><record program=\"Viza\" component=\"cdn\">a&amp;b&lt;c</record></r>",
         "a&b<c", true},
        {"line break chunk skipped", "<r><record program=\"Viza\" component=\"cdn\">\nnext</record></r>",
         "next", true},
        {"only the first line", "<r><record program=\"Viza\" component=\"cdn\">\r\na&amp;b\nc\n</record></r>",
         "a&b", true},
        {"unknown record", "<r><record program=\"Viza\" component=\"zzz\">a</record></r>", "", true},
        {"not XML", "<r><record program=\"Viza\" component=\"cdn\">a</record>", "a", false},
        {"entities",
         "<!DOCTYPE r [<!ENTITY e \"x\">]><r><record program=\"Viza\" component=\"cdn\">&e;</record></r>", "",
         false},
    };
    for (const Case& c : cases) {
        Query query;
        query.Add({"Viza", "cdn", "", "1"});
        query.Add({"Viza", "cfg", "", "1"});
        EXPECT_EQ(c.parsed, query.Parse(c.reply)) << c.what;
        EXPECT_EQ(c.cdn, query.records[0].reply) << c.what;
        EXPECT_EQ("", query.records[1].reply) << c.what;
        EXPECT_EQ(c.parsed ? 1 : 0, query.interpreted) << c.what;
    }
}

TEST(LdapXmlTest, AnEmptyReplyInterpretsTheRepliesAsTheyWere) {
    Query query;
    query.Add({"Viza", "cdn", "", "1"});
    query.records[0].reply = "kept";
    EXPECT_TRUE(query.Parse(""));
    EXPECT_EQ(1, query.interpreted);
    EXPECT_EQ("kept", query.records[0].reply);
}

}  // namespace
}  // namespace Agent::Versioning
