#include "Agent/Resources/Resource.h"

#include <gtest/gtest.h>

#include "Agent/Log/LogFolder.h"
#include "Agent/Resources/ResourceDatabase.h"

namespace {

using Agent::NodeRef;
using Agent::ResourceDatabase;
using Agent::UriKey;

// A plain resource that answers POST with what it was sent.
class Leaf : public Agent::Resource {
public:
    using Resource::Resource;
    void Save(::Json::Object& object) override { object["leaf"] = ::Json::Element(true); }
    void OnPost(const Agent::RequestContext& context, Agent::JsonReply& reply) override {
        reply.object["got"] = *context.body;
        reply.status = 201;
    }
};

class Tree : public Agent::CompositeResource {
public:
    using CompositeResource::CompositeResource;
};

class ResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = new Agent::RootResource(UriKey("/", true));
        NodeRef hold(root_);
        ResourceDatabase::Instance().Insert(UriKey("/", true), root_);
    }
    void TearDown() override { ResourceDatabase::Instance().Clear(); }

    static Agent::ResourceResponse Send(int32_t verb, const std::string& path, const std::string& body = "",
                                        const std::string& header = "mimetype: JSON", int* result = nullptr) {
        Agent::ResourceRequest request;
        request.verb = verb;
        request.path = path;
        request.body = body;
        Agent::ResourceResponse response;
        response.headerText = header;
        const int r = Agent::DispatchRequest(request, response);
        if (result != nullptr) *result = r;
        return response;
    }

    AgentTest::ScopedLogFolder logs_;
    Agent::RootResource* root_ = nullptr;
};

TEST(UriKey, JoinParentNameAndCase) {
    EXPECT_EQ(UriKey("/", true).Joined(UriKey("agent", true)).text, "/agent");
    EXPECT_EQ(UriKey("/a", true).Joined(UriKey("b", false)).text, "/a/b");
    EXPECT_FALSE(UriKey("/a", true).Joined(UriKey("b", false)).persistent);
    EXPECT_EQ(UriKey("", true).Joined(UriKey("x", true)).text, "/x");
    EXPECT_EQ(UriKey("/a/b", true).Parent().text, "/a");
    EXPECT_EQ(UriKey("/a", true).Parent().text, "");
    EXPECT_EQ(UriKey("/a/b", true).Name().text, "b");
    EXPECT_EQ(UriKey("/", true).Name().text, "");
    EXPECT_TRUE(UriKey("/A/B", false) == UriKey("/a/b", true));
    EXPECT_FALSE(UriKey("/a/b", false) == UriKey("/a/c", false));
}

TEST(UriKey, EqualHashesOfDifferentTextsStayApart) {
    UriKey a("/one", false), b("/two", false);
    b.hash = a.hash;  // as a collision of the 64-bit hash would make them
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a < b || b < a);
}

TEST_F(ResourceTest, DispatchByPathWithoutRegardToCase) {
    auto* tree = new Tree(UriKey("tree", true));
    NodeRef holdTree(tree);
    root_->AddChild(tree);
    auto* leaf = new Leaf(UriKey("leaf", true));
    NodeRef holdLeaf(leaf);
    tree->AddChild(leaf);

    EXPECT_EQ(Send(Agent::kVerbGet, "/").body, "{\n\t\"tree\" : {\n\t\t\"link\" : \"/tree\"\n\t}\n}");
    Agent::ResourceResponse r = Send(Agent::kVerbGet, "/TREE");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{\n\t\"leaf\" : {\n\t\t\"link\" : \"/tree/leaf\"\n\t}\n}");
    r = Send(Agent::kVerbGet, "/Tree/LEAF");
    EXPECT_EQ(r.body, "{\n\t\"leaf\" : {\n\t\t\"link\" : \"/tree/leaf\"\n\t}\n}");
    r = Send(Agent::kVerbPost, "/tree/leaf", "{\"a\": 1}");
    EXPECT_EQ(r.status, 201);
    EXPECT_EQ(r.body, "{\n\t\"got\" : {\n\t\t\"a\" : 1\n\t}\n}");
}

TEST_F(ResourceTest, ErrorsAndVerbs) {
    auto* leaf = new Leaf(UriKey("leaf", true));
    NodeRef hold(leaf);
    root_->AddChild(leaf);
    struct Case {
        int32_t verb;
        std::string path, body;
        int32_t status;
        std::string reply;
        int result;
    };
    const Case cases[] = {
        {Agent::kVerbPost, "/leaf", "not json", 400, "{\n\t\"error\" : 2311\n}", 0},
        {Agent::kVerbPost, "/leaf", "", 400, "{\n\t\"error\" : 2311\n}", 0},
        {Agent::kVerbPut, "/leaf", "{}", 405, "", 0},
        {Agent::kVerbPatch, "/leaf", "{}", 405, "", 0},
        {Agent::kVerbPost, "/", "{}", 405, "{}", 0},
        {Agent::kVerbDelete, "/", "", 405, "{}", 0},
        {Agent::kVerbGet, "/nowhere", "", 404, "", -1},
        {0, "/nowhere", "", 404, "", -1},
        {0, "/leaf", "", 7, "", -1},  // unknown verb on a registered URI: status untouched
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.verb));
        Agent::ResourceRequest request;
        request.verb = c.verb;
        request.path = c.path;
        request.body = c.body;
        Agent::ResourceResponse response;
        response.status = 7;
        response.headerText = "mimetype: JSON";
        EXPECT_EQ(Agent::DispatchRequest(request, response), c.result);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.reply);
    }
    EXPECT_TRUE(ResourceDatabase::Instance().Find(UriKey("/", false)));
}

TEST_F(ResourceTest, DeleteUnregistersEveryUri) {
    auto* leaf = new Leaf(UriKey("leaf", true));
    NodeRef hold(leaf);
    root_->AddChild(leaf);
    ResourceDatabase::Instance().Insert(UriKey("/alias", false), leaf);
    EXPECT_EQ(leaf->GetKey().text, "/leaf");  // the persistent URI stays the full key
    Agent::ResourceResponse r = Send(Agent::kVerbDelete, "/alias");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{}");
    EXPECT_EQ(Send(Agent::kVerbGet, "/leaf").status, 404);
    EXPECT_EQ(Send(Agent::kVerbGet, "/alias").status, 404);
    EXPECT_FALSE(leaf->IsRegistered());
    // The root no longer lists it.
    EXPECT_EQ(Send(Agent::kVerbGet, "/").body, "{}");
}

TEST_F(ResourceTest, FullKeyFollowsRegistrations) {
    auto* leaf = new Leaf(UriKey("x", false));
    NodeRef hold(leaf);
    ResourceDatabase::Instance().Insert(UriKey("/temporary", false), leaf);
    EXPECT_EQ(leaf->GetKey().text, "/temporary");
    ResourceDatabase::Instance().Insert(UriKey("/kept", true), leaf);
    EXPECT_EQ(leaf->GetKey().text, "/kept");
    ResourceDatabase::Instance().Remove(UriKey("/kept", true));
    EXPECT_EQ(leaf->GetKey().text, "/temporary");
    ResourceDatabase::Instance().Remove(UriKey("/temporary", true));
    EXPECT_FALSE(leaf->IsRegistered());
}

// A registered URI keeps its resource against a second Insert; only Swap replaces it.
TEST_F(ResourceTest, DatabaseChangesAndTheirLogLines) {
    ResourceDatabase& database = ResourceDatabase::Instance();
    auto* first = new Leaf(UriKey("first", false));
    auto* second = new Leaf(UriKey("second", false));
    NodeRef holdFirst(first), holdSecond(second);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(database.Insert(UriKey("/thing", true), first));
    EXPECT_FALSE(database.Insert(UriKey("/THING", true), second));
    EXPECT_EQ(first, database.Find(UriKey("/thing", false)).get());
    EXPECT_FALSE(second->IsRegistered());

    EXPECT_TRUE(database.Swap(UriKey("/thing", true), second));
    EXPECT_EQ(second, database.Find(UriKey("/thing", false)).get());
    EXPECT_FALSE(first->IsRegistered());
    EXPECT_EQ("/thing", second->GetKey().text);

    EXPECT_TRUE(database.Link(UriKey("/thing", false), UriKey("/other", true)));
    EXPECT_EQ(second, database.Find(UriKey("/other", false)).get());
    EXPECT_FALSE(database.Link(UriKey("/absent", false), UriKey("/new", true)));
    EXPECT_FALSE(database.Find(UriKey("/new", false)));
    EXPECT_FALSE(database.Link(UriKey("/thing", false), UriKey("/other", true)));  // already taken

    EXPECT_FALSE(database.Remove(UriKey("/absent", false)));
    EXPECT_TRUE(database.Remove(UriKey("/thing", false)));
    EXPECT_EQ("/other", second->GetKey().text);
    const std::string out = testing::internal::GetCapturedStdout();
    const char* lines[] = {
        "Database Insert: /thing\n", "Database Insert: /THING\n",
        "Database Swap: /thing\n",   "Database Link Created: /thing to /other\n",
        "Database Insert: /other\n", "Database Link Created: /absent to /new\n",
        "Database Remove: /thing\n",
    };
    std::size_t at = 0;
    for (const char* line : lines) {
        const std::size_t found = out.find(line, at);
        ASSERT_NE(std::string::npos, found) << line << " in\n" << out;
        at = found + 1;
    }
    EXPECT_EQ(std::string::npos, out.find("Database Remove: /absent"));
}

TEST_F(ResourceTest, MimetypeDecidesTheReplyText) {
    struct Case {
        std::string header;
        int32_t status;
        std::string body;
    };
    const Case cases[] = {
        {"mimetype: JSON", 200, "{}"},
        {"  MimeType:\tjson\r\nother: x", 200, "{}"},
        {"mimetype: text", 200, ""},
        {"mimetype: xml", 406, "untouched"},
        {"", 200, ""},
    };
    for (const Case& c : cases) {
        Agent::ResourceResponse response;
        response.headerText = c.header;
        response.body = "untouched";
        Agent::WriteReply(200, ::Json::Object(), response);
        EXPECT_EQ(response.status, c.status) << c.header;
        EXPECT_EQ(response.body, c.body) << c.header;
    }
    Agent::ResourceResponse response;
    response.headerText = "mimetype: xml";
    Agent::WriteReply(404, ::Json::Object(), response);
    EXPECT_EQ(response.status, 404);
}

TEST(MaskSecrets, SecretMembersAreHidden) {
    EXPECT_EQ(Agent::MaskSecrets(R"({"Authorization": "0123", "inner": {"password": "p", "keep": 1}})"),
              "{\n\t\"Authorization\" : \"***\",\n\t\"inner\" : {\n\t\t\"password\" : \"***\",\n\t\t\"keep\" "
              ": 1\n\t}\n}");
    EXPECT_EQ(Agent::MaskSecrets("plain text"), "plain text");
    EXPECT_EQ(Agent::MaskSecrets(""), "");
}

}  // namespace
