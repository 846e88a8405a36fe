#include "Agent/Products/UninstallResource.h"

#include "Agent/Admin/AdminCommand.h"
#include "Agent/Database/DatabaseFile.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Options/AgentOptions.h"
#include "Agent/Products/UninstallJournal.h"
#include "Agent/Resources/ResourceDatabase.h"

namespace Agent {

namespace {

const UriKey& RootKey() {
    static const UriKey key("/uninstall", true);
    return key;
}

}  // namespace

// ---- The task -----------------------------------------------------------------------------------

Uninstall::Uninstall(Product* product, Operation* operation)
    : IAsyncHandler("Uninstall", false), product_(product), operation_(operation) {}

Uninstall::~Uninstall() = default;

bool Uninstall::RunCommand(const ::Json::Element& element, const std::string& uid,
                           const std::string& installFolder) {
    if (!element.IsObject() || element.AsObject().Empty()) return false;
    ::Json::Object command = element.AsObject();
    ::Json::Element& arguments = command.begin()->value;
    // The product's own uid and folder, whatever the list says: a root name such as the install
    // folder resolves for this product and no other, and every path must lie in its folder.
    if (arguments.IsObject()) {
        ::Json::Object& parameters = arguments.MakeObject();
        parameters["source_uri"] = ::Json::Element(uid);
        parameters["source_root"] = ::Json::Element(installFolder);
    }
    Admin::CommandRef action = Admin::CommandFromJson(command);
    if (!action) return false;
    action->sourceRoot = installFolder;
    // The command's result does not stop the list: the product goes in every case.
    Admin::BaseRemoteCommand::Run(action.get(), Admin::kRunHereThenElevated);
    return true;
}

int Uninstall::Run() {
    const std::string uid = product_->GetUid();
    LogOut(kAgentLog, "Agent::Uninstall::TaskProc() - Begin Waiting\n");
    product_->WithLaunchLock([&] {
        LogOut(kAgentLog, "Agent::Uninstall::TaskProc() - End Waiting\n");
        const std::string folder = product_->GetInstallDir();
        // Written down before the first command: an Agent killed among them lists the product as
        // broken at its next start, until the uninstall is asked for again.
        RecordUninstallBegun(uid, folder);
        for (const ::Json::Element& element : product_->GetUninstallCommands())
            RunCommand(element, uid, folder);
        // Only this product leaves: a product registered under the uid since then stays.
        const ProductRef current = GetProductByUid(uid);
        if (!current || current.get() == product_.get()) RemoveGameResource(uid);
        RecordUninstallEnded(uid);
    });
    std::lock_guard<std::recursive_mutex> guard(taskLock_);
    operation_ = nullptr;
    return 0;
}

int32_t Uninstall::GetStatus(::Json::Object& reply) {
    reply["uninstall_complete"] = ::Json::Element(HasFinished());
    return 200;
}

// ---- /uninstall ---------------------------------------------------------------------------------

void UninstallRootResource::OnPost(const RequestContext& context, JsonReply& reply) {
    (void)context;
    reply.status = 405;
}

bool UninstallRootResource::StartUninstall(Operation& operation, Product& product) {
    const Vexmoor::Jobs::RefPtr<Uninstall> task(new Uninstall(&product, &operation));
    // An earlier task of the uid (one that has ended) gives way to the new one.
    NodeRef resource(new AsyncTaskResource(UriKey(product.GetUid(), true), task.get()));
    const bool added = AddChild(resource.get());
    if (!task->Start()) LogOut(kAgentErrorsLog, "AsyncTaskResource - Failed to Create Thread.\n");
    return added;
}

namespace {

void MountUninstallRoot() {
    // Products belong to the user's Agent; the administrator Agent only runs commands for it.
    if (GetAgentOptions().adminMode) return;
    NodeRef root = ResourceDatabase::Instance().Find(UriKey("/", true));
    auto* composite = dynamic_cast<CompositeResource*>(root.get());
    if (composite == nullptr || composite->GetChild(UriKey("uninstall", true))) return;
    NodeRef uninstall(new UninstallRootResource(UriKey("uninstall", true)));
    composite->AddChild(uninstall.get());
}

std::string StartUninstallTask(Operation& operation, Product& product) {
    NodeRef root = ResourceDatabase::Instance().Find(RootKey());
    auto* uninstall = dynamic_cast<UninstallRootResource*>(root.get());
    if (uninstall == nullptr || !uninstall->StartUninstall(operation, product)) return {};
    return "/uninstall/" + product.GetUid();
}

const bool g_registered = [] {
    RegisterResourceType("uninstallroot",
                         [](const UriKey& key) -> UriNode* { return new UninstallRootResource(key); });
    AddResourceTreeBuilder(MountUninstallRoot);
    SetUninstallTaskStarter(StartUninstallTask);
    return true;
}();

}  // namespace

}  // namespace Agent
