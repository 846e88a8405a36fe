#include "Agent/Updating/UpdateRootResource.h"

#include "Agent/AdminStart/PermissionRepair.h"
#include "Agent/Clients/ActiveProcessTable.h"
#include "Agent/Database/DatabaseFile.h"
#include "Agent/Events/AgentEvents.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Options/AgentOptions.h"
#include "Agent/Products/GameResource.h"
#include "Agent/Resources/ChangeGate.h"
#include "Agent/Resources/ResourceDatabase.h"
#include "Agent/Tasks/AsyncTask.h"
#include "Agent/Updating/ProductUpdaters.h"
#include "System/File/File.h"

namespace Agent {

namespace {

constexpr int32_t kNotAdded = 500;
constexpr int32_t kNoHandler = 2151;
constexpr int32_t kBlocked = 2410;
constexpr int32_t kManualOnly = 2426;

}  // namespace

void UpdateRootResource::OnPost(const RequestContext& context, JsonReply& reply) {
    using E = ::Json::Element;
    reply.status = 200;
    std::string uid;
    ProductRef product = GetRequestedProduct(context, reply, &uid);
    if (!product) return;
    // Exactly this text: other spellings of it are not the manual method.
    const std::string method = product->GetUpdateMethod();
    if (method == "manual update") {
        reply.object["error"] = E(kManualOnly);
        reply.object["update_method"] = E(method);
        return;
    }

    // The task, its place in /update and the caller's interest in it reach a save together.
    ChangeGate::Change change;
    Vexmoor::Jobs::RefPtr<Operation> operation = product->RequestOperation(kOperationUpdate);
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
    // A method no updater serves has no task to run: the operation goes with this reply.
    IAsyncHandler* handler = CreateProductUpdater(*product, *operation);
    if (handler == nullptr) {
        LogOut(kAgentErrorsLog, "UpdateRootResource - No updater for update method '%s'.\n", method.c_str());
        reply.object["error"] = E(kNoHandler);
        return;
    }
    Vexmoor::Jobs::RefPtr<IAsyncHandler> held(handler);
    NodeRef task(new AsyncTaskResource(UriKey(uid, true), handler));
    if (!AddChild(task.get())) {
        reply.object["error"] = E(kNotAdded);
        return;
    }
    CheckGameFolder(*product);
    if (!handler->Start()) LogOut(kAgentErrorsLog, "AsyncTaskResource - Failed to Create Thread.\n");
    const std::string uri = operation->GetResponseUri();
    GetActiveProcessTable().AddUri(context.token, uri);
    reply.object["response_uri"] = E(uri);
    reply.object["result_uri"] = E(operation->GetGameUri());
    RequestDatabaseFlush();
}

void UpdateRootResource::CheckGameFolder(Product& product) {
    const std::string folder = product.GetInstallDir();
    if (folder.empty() || !Vexmoor::File::IsDirectory(folder.c_str())) {
        LogOut(kAgentErrorsLog, "UpdateRootResource - Game folder does not exist.\n");
        return;
    }
    RepairFolderPermissions(folder.c_str());
}

void MountUpdateRoot() {
    if (GetAgentOptions().adminMode) return;
    NodeRef root = ResourceDatabase::Instance().Find(UriKey("/", true));
    auto* composite = dynamic_cast<CompositeResource*>(root.get());
    if (composite == nullptr || composite->GetChild(UriKey("update", true))) return;
    NodeRef update(new UpdateRootResource(UriKey("update", true)));
    composite->AddChild(update.get());
}

namespace {

const bool g_registered = [] {
    RegisterResourceType("updateroot",
                         [](const UriKey& key) -> UriNode* { return new UpdateRootResource(key); });
    AddResourceTreeBuilder(MountUpdateRoot);
    return true;
}();

}  // namespace

}  // namespace Agent
