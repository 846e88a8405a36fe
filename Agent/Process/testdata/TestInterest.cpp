// Test-only Agent build: a root at /testinterest through which a test's own process, once it
// holds a token, follows a resource as a client that asked for it does. While that process lives
// the Agent keeps the resource, whichever other client that followed it has gone. Linked only
// into the test Agent.
//
// POST /testinterest {"uri": text} records the caller's interest in the URI.
#include "Agent/Clients/ActiveProcessTable.h"
#include "Agent/Database/DatabaseFile.h"
#include "Agent/Resources/ResourceDatabase.h"

namespace Agent {

namespace {

class TestInterestRoot : public BaseRootResource {
public:
    using BaseRootResource::BaseRootResource;
    const char* GetTypeName() const override { return "testinterestroot"; }

    void OnPost(const RequestContext& context, JsonReply& reply) override {
        const ::Json::Object* body =
            context.body != nullptr && context.body->IsObject() ? &context.body->AsObject() : nullptr;
        const ::Json::Element* uri = body != nullptr ? body->Find("uri") : nullptr;
        if (uri == nullptr || !uri->IsString() || uri->AsString().empty()) {
            reply.status = 400;
            return;
        }
        GetActiveProcessTable().AddUri(context.token, uri->AsString());
        reply.status = 200;
    }
};

void MountTestInterestRoot() {
    NodeRef root = ResourceDatabase::Instance().Find(UriKey("/", true));
    auto* composite = dynamic_cast<CompositeResource*>(root.get());
    if (composite == nullptr || composite->GetChild(UriKey("testinterest", true))) return;
    NodeRef interest(new TestInterestRoot(UriKey("testinterest", true)));
    composite->AddChild(interest.get());
}

const bool g_registered = [] {
    RegisterResourceType("testinterestroot",
                         [](const UriKey& key) -> UriNode* { return new TestInterestRoot(key); });
    AddResourceTreeBuilder(MountTestInterestRoot);
    return true;
}();

}  // namespace

}  // namespace Agent
