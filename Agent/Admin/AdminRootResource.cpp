#include "Agent/Admin/AdminRootResource.h"

#include "Agent/Admin/AdminCommand.h"
#include "Agent/Admin/InstallRootRegistration.h"
#include "Agent/Events/ExitRequest.h"
#include "Agent/Options/AgentOptions.h"
#include "Agent/Resources/ResourceDatabase.h"
#include "Agent/Spawned/AgentLink.h"

namespace Agent {

void AdminRootResource::OnPost(const RequestContext& context, JsonReply& reply) {
    reply.status = 200;
    Admin::CommandRef command;
    if (context.body != nullptr && context.body->IsObject()) {
        // The parent names its products' install folders before it sends commands for them.
        bool accepted = false;
        if (Admin::ApplyInstallRootsRegistration(context.body->AsObject(), &accepted)) {
            ResetForcedShutdown();
            if (!accepted) reply.object["error"] = ::Json::Element(2115.0);
            return;
        }
        command = Admin::CommandFromJson(context.body->AsObject());
    }
    if (!command) {
        reply.status = 400;
        reply.object["error"] = ::Json::Element(2311.0);
        return;
    }
    // Every command keeps the administrator Agent for another full period.
    ResetForcedShutdown();
    // A command from a product's list is checked again here against that product's folder alone.
    if (!command->ExecuteForSource()) {
        reply.object["error"] = ::Json::Element(2115.0);
        return;
    }
    if (GetAgentOptions().testAgentAdmin) GetExitRequest().RequestShutdown();
}

bool RegisterAdminRoot() {
    ResourceDatabase& database = ResourceDatabase::Instance();
    if (database.Find(UriKey("/admin", false))) return true;
    NodeRef root = database.Find(UriKey("/", true));
    auto* resource = root ? dynamic_cast<Resource*>(root.get()) : nullptr;
    if (!resource) return false;
    auto* admin = new AdminRootResource(UriKey("admin", false));
    NodeRef hold(admin);
    return resource->AddChild(admin);
}

}  // namespace Agent
