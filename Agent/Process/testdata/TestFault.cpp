// Test-only Agent build: POST /testfault makes the serving thread read an unmapped address, so
// tests can watch a running Agent crash and report. Linked only into the test Agent.
#include <cstdint>

#include "Agent/Process/AgentProcess.h"
#include "Agent/Resources/ResourceDatabase.h"

namespace Agent {

namespace {

class TestFaultResource : public Resource {
public:
    using Resource::Resource;
    const char* GetTypeName() const override { return "testfault"; }
    void Save(::Json::Object& object) override { (void)object; }
    void OnPost(const RequestContext& context, JsonReply& reply) override {
        (void)context;
        (void)reply;
        // The first page is never mapped; volatile keeps the address and the read.
        static volatile uintptr_t address = 0x10;
        const volatile uint32_t* unmapped = reinterpret_cast<const volatile uint32_t*>(address);
        reply.status = int32_t(*unmapped);
    }
};

void MountTestFault() {
    NodeRef root = ResourceDatabase::Instance().Find(UriKey("/", true));
    auto* composite = dynamic_cast<CompositeResource*>(root.get());
    if (composite == nullptr || composite->GetChild(UriKey("testfault", false))) return;
    NodeRef fault(new TestFaultResource(UriKey("testfault", false)));
    composite->AddChild(fault.get());
}

const bool g_registered = [] {
    AddResourceTreeBuilder(MountTestFault);
    return true;
}();

}  // namespace

}  // namespace Agent
