#include "Agent/Root/OptionRootResource.h"

#include <exception>

#include "Agent/Database/DatabaseFile.h"
#include "Agent/Engine/DownloadEngine.h"
#include "Agent/Events/AgentEvents.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Options/AgentOptions.h"
#include "Agent/Resources/ResourceDatabase.h"

namespace Agent {

namespace {

constexpr int32_t kNotAccepted = 2311;

class EngineRef {
public:
    EngineRef() : engine_(DownloadEngine::Instance()) {}
    ~EngineRef() {
        if (engine_ != nullptr) engine_->Release();
    }
    EngineRef(const EngineRef&) = delete;
    EngineRef& operator=(const EngineRef&) = delete;
    DownloadEngine* get() const { return engine_; }

private:
    DownloadEngine* engine_;
};

}  // namespace

bool OptionRootResource::ReadFlag(const ::Json::Object& object, const char* key, bool defaultValue,
                                  bool* value) {
    const ::Json::Element* member = object.Find(key);
    if (member == nullptr) return true;
    if (member->IsObject() && member->AsObject().Size() == 0) {
        *value = defaultValue;
        return true;
    }
    if (member->IsBoolean()) {
        *value = member->AsBoolean();
        return true;
    }
    return false;
}

bool OptionRootResource::ApplyOptions(const ::Json::Object& object) {
    EngineRef engine;
    if (engine.get() == nullptr) return false;
    const bool oldP2P = engine.get()->IsP2PEnabled();
    const bool oldIgnore = engine.get()->IgnoreSpeedTest();
    bool p2p = oldP2P;
    bool ignore = oldIgnore;
    if (object.Size() == 0) {
        p2p = true;
        ignore = false;
    } else if (!ReadFlag(object, "p2penable", true, &p2p) ||
               !ReadFlag(object, "ignorespeedtest", false, &ignore)) {
        return false;
    }
    engine.get()->SetP2PEnabled(p2p);
    engine.get()->SetIgnoreSpeedTest(ignore);
    if (p2p != oldP2P || ignore != oldIgnore) RequestDatabaseFlush();
    return true;
}

void OptionRootResource::OnGet(const RequestContext& context, JsonReply& reply) {
    (void)context;
    EngineRef engine;
    reply.status = 200;
    reply.object["p2penable"] = ::Json::Element(engine.get() == nullptr || engine.get()->IsP2PEnabled());
    reply.object["ignorespeedtest"] =
        ::Json::Element(engine.get() != nullptr && engine.get()->IgnoreSpeedTest());
}

void OptionRootResource::OnPost(const RequestContext& context, JsonReply& reply) {
    reply.status = 200;
    if (context.body == nullptr || !context.body->IsObject() || !ApplyOptions(context.body->AsObject())) {
        reply.status = 400;
        reply.object["error"] = ::Json::Element(kNotAccepted);
        return;
    }
    reply.object["response_uri"] = ::Json::Element("/option");
}

void OptionRootResource::Save(::Json::Object& object) {
    object[GetTypeName()] = ::Json::Element(::Json::Object());
}

void OptionRootResource::Load(const ::Json::Element& element) {
    try {
        if (element.IsObject() && element.AsObject().Size() > 0) ApplyOptions(element.AsObject());
    } catch (const std::exception&) {
        LogOut(kAgentErrorsLog, "Database parse failure\n");
    }
}

void MountOptionRoot() {
    if (GetAgentOptions().adminMode) return;
    NodeRef root = ResourceDatabase::Instance().Find(UriKey("/", true));
    auto* composite = dynamic_cast<CompositeResource*>(root.get());
    if (composite == nullptr || composite->GetChild(UriKey("option", true))) return;
    NodeRef option(new OptionRootResource(UriKey("option", true)));
    composite->AddChild(option.get());
}

namespace {

const bool g_registered = [] {
    RegisterResourceType("optionroot",
                         [](const UriKey& key) -> UriNode* { return new OptionRootResource(key); });
    AddResourceTreeBuilder(MountOptionRoot);
    return true;
}();

}  // namespace

}  // namespace Agent
