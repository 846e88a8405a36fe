#include "Agent/Updating/RepairRootResource.h"

#include "Agent/Clients/ActiveProcessTable.h"
#include "Agent/Database/DatabaseFile.h"
#include "Agent/Events/AgentEvents.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Options/AgentOptions.h"
#include "Agent/Products/GameResource.h"
#include "Agent/Resources/ChangeGate.h"
#include "Agent/Resources/ResourceDatabase.h"
#include "Agent/Updating/RepairOnDemand.h"

namespace Agent {

namespace {

constexpr int32_t kNotAdded = 500;
constexpr int32_t kBlocked = 2410;

}  // namespace

void RepairRootResource::OnPost(const RequestContext& context, JsonReply& reply) {
    using E = ::Json::Element;
    reply.status = 200;
    std::string uid;
    ProductRef product = GetRequestedProduct(context, reply, &uid);
    if (!product) return;
    ChangeGate::Change change;
    Vexmoor::Jobs::RefPtr<Operation> operation = product->RequestOperation(kOperationRepair);
    if (!operation) {
        reply.object["error"] = E(kNotAdded);
        return;
    }
    if (operation->GetState() == kOperationJoined) {
        reply.object["response_uri"] = E(operation->GetConflictUri());
        reply.object["result_uri"] = E(operation->GetGameUri());
        return;
    }
    if (operation->GetState() == kOperationRefused) {
        reply.object["error"] = E(kBlocked);
        reply.object["conflict_uri"] = E(operation->GetConflictUri());
        return;
    }
    Vexmoor::Jobs::RefPtr<HDFileRepairOnDemand> task(new HDFileRepairOnDemand(product.get()));
    task->SetOperation(operation.get());
    NodeRef resource(new AsyncTaskResource(UriKey(uid, true), task.get()));
    if (!AddChild(resource.get())) {
        reply.object["error"] = E(kNotAdded);
        return;
    }
    if (!task->Start()) LogOut(kAgentErrorsLog, "AsyncTaskResource - Failed to Create Thread.\n");
    const std::string uri = operation->GetResponseUri();
    GetActiveProcessTable().AddUri(context.token, uri);
    reply.object["response_uri"] = E(uri);
    reply.object["result_uri"] = E(operation->GetGameUri());
    RequestDatabaseFlush();
}

void MountRepairRoot() {
    if (GetAgentOptions().adminMode) return;
    NodeRef root = ResourceDatabase::Instance().Find(UriKey("/", true));
    auto* composite = dynamic_cast<CompositeResource*>(root.get());
    if (composite == nullptr || composite->GetChild(UriKey("repair", true))) return;
    NodeRef repair(new RepairRootResource(UriKey("repair", true)));
    composite->AddChild(repair.get());
}

namespace {

const bool g_registered = [] {
    RegisterResourceType("repairroot",
                         [](const UriKey& key) -> UriNode* { return new RepairRootResource(key); });
    // A repair cut off by a restart starts again from the beginning.
    RegisterTaskHandlerType(
        "hdfile_repairondemand",
        [](const std::string& uid, const ::Json::Element* config, AsyncTaskResource& task) -> IAsyncHandler* {
            (void)config;
            (void)task;
            ProductRef product = GetProductByUid(uid);
            if (!product) return nullptr;
            Vexmoor::Jobs::RefPtr<Operation> operation = product->RequestOperation(kOperationRepair);
            if (!operation || operation->GetState() != kOperationAdmitted) return nullptr;
            auto* repair = new HDFileRepairOnDemand(product.get());
            repair->SetOperation(operation.get());
            return repair;
        });
    AddResourceTreeBuilder(MountRepairRoot);
    return true;
}();

}  // namespace

}  // namespace Agent
