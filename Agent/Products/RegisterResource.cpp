/*
 * Serves POST /register. OnPost settles the uid, given or made from a name; MoveProduct then
 * handles a product already known and RegisterNew the rest. RegisterNew runs a RegisterGameHandler
 * at once or, with "instructions_url", hands it to an AsyncRegisterGameHandler, whose thread
 * downloads the description first while GetStatus answers from atomics that Run writes. Both ways
 * call Publish only after Register returned 0. Static initialisation registers the resource type
 * and the builder that mounts /register.
 */
#include "Agent/Products/RegisterResource.h"

#include "Agent/Admin/AdminCommand.h"
#include "Agent/Clients/ActiveProcessTable.h"
#include "Agent/Database/DatabaseFile.h"
#include "Agent/Download/TrackerReporter.h"
#include "Agent/Events/AgentEvents.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Options/AgentOptions.h"
#include "Agent/Products/GameResource.h"
#include "Agent/Resources/ChangeGate.h"
#include "Agent/Resources/ResourceDatabase.h"

namespace Agent {

namespace {

constexpr int32_t kErrorBadRequest = 2311;
constexpr int32_t kErrorConflict = 2410;
constexpr int32_t kErrorMarker = 2424;
constexpr int32_t kErrorDownload = 2212;
constexpr int32_t kErrorOther = 2400;
constexpr int32_t kMoveStage = 6;

std::string GameUri(const std::string& uid) {
    return "/game/" + uid;
}

}  // namespace

// ---- The task -----------------------------------------------------------------------------------

AsyncRegisterGameHandler::AsyncRegisterGameHandler(RegisterGameHandler* registration)
    : IAsyncHandler("Register Game " + registration->GetUid(), true), registration_(registration) {}

AsyncRegisterGameHandler::~AsyncRegisterGameHandler() = default;

int AsyncRegisterGameHandler::Run() {
    running_ = true;
    std::string text;
    int32_t result = 0;
    // cancel_ reaches only the download; once that has succeeded, Run does not look at it again
    // and the registration goes ahead.
    if (!SyncUrlToString(registration_->GetInstructionsUrl().c_str(), &text, &cancel_)) {
        result = kErrorDownload;
    } else {
        ::Json::Element document;
        // Instructions that are no object describe nothing: the registration finds no candidate.
        if (::Json::Parse(text, document) && document.IsObject())
            registration_->SetDescription(document.AsObject());
        result = registration_->Register();
        if (result == 0 && !registration_->Publish()) result = kErrorOther;
    }
    // The result is stored before finished_, so a GetStatus that sees finished_ also sees the
    // final result. Swapped, a failed registration could briefly be reported with a result_uri,
    // since result_ starts at 0.
    result_ = result;
    finished_ = true;
    running_ = false;
    return 0;
}

int32_t AsyncRegisterGameHandler::GetStatus(::Json::Object& reply) {
    const bool finished = finished_.load();
    if (finished) {
        const int32_t result = result_.load();
        if (result != 0)
            reply["error"] = ::Json::Element(result);
        else
            reply["result_uri"] = ::Json::Element(GameUri(registration_->GetUid()));
    }
    reply["status"] = ::Json::Element(finished ? 1009 : running_.load() ? 1001 : 1008);
    return 200;
}

// ---- /register ----------------------------------------------------------------------------------

void RegisterRootResource::OnPost(const RequestContext& context, JsonReply& reply) {
    // A registration (the product, its record and /game's list of it, or the task with its
    // client's interest) reaches a save whole.
    ChangeGate::Change change;
    reply.status = 200;
    const ::Json::Object& request = context.body->AsObject();
    std::string uid, name;
    // A uid wins over a name, which is read only without one. A value that is no string counts as
    // absent: {"uid": 5, "name": 6} leaves uid empty and gets 400.
    const bool hasUid = Admin::ReadString(request, "uid", &uid) && !uid.empty();
    const bool hasName = !hasUid && Admin::ReadString(request, "name", &name) && !name.empty();
    if (!hasUid && hasName) uid = RegisterGameHandler::MakeUid(name);
    // A uid that is no single segment could not key its task or its game resource.
    if (!IsSegmentUid(uid)) {
        LogOut(kAgentLog, "failed to find unique identifier\n");
        reply.status = 400;
        reply.object["error"] = ::Json::Element(kErrorBadRequest);
        return;
    }
    if (hasUid) {
        if (ProductRef product = GetProductByUid(uid)) {
            MoveProduct(*product, request, reply);
            return;
        }
    }
    RegisterNew(context, uid, request, reply);
}

void RegisterRootResource::MoveProduct(Product& product, const ::Json::Object& request, JsonReply& reply) {
    const std::string uid = product.GetUid();
    std::string folder;
    // Without "install_dir" the request only looks the product up. The paths are compared as text,
    // so another spelling of the current folder counts as a move.
    if (!Admin::ReadString(request, "install_dir", &folder) || folder == product.GetInstallDir()) {
        reply.object["result_uri"] = ::Json::Element(GameUri(uid));
        return;
    }
    // The move must be admitted as an operation, which keeps it from running beside conflicting
    // work: while an update of g1 runs, the reply is 2410 with /update/g1 and the folder is
    // unchanged. The reference is held until the method returns.
    const Vexmoor::Jobs::RefPtr<Operation> operation = product.RequestOperation(kOperationMove);
    if (operation->GetState() != kOperationAdmitted) {
        reply.object["error"] = ::Json::Element(kErrorConflict);
        reply.object["conflict_uri"] = ::Json::Element(operation->GetConflictUri());
        return;
    }
    TrackerReporter::ReportStage(kMoveStage, 1);
    // A folder that may hold no product is refused (and logged) and the product stays where it is.
    const bool moved = product.SetInstallDir(folder);
    // After a refusal the product is still at its old folder, whose marker would pass for the new
    // one's, so the marker is read only when moved is true. Success leaves the reply object empty,
    // with status 200.
    if (moved && product.ReadMarkerFile(uid)) {
        RequestDatabaseFlush();
        return;
    }
    TrackerReporter::ReportStage(kMoveStage, kErrorMarker);
    const std::string marker = folder + "/.agent.db";
    ::Json::Object details;
    details["file"] = ::Json::Element(marker);
    reply.object["error_details"] = ::Json::Element(std::move(details));
    reply.object["error"] = ::Json::Element(kErrorMarker);
    LogOut(kAgentErrorsLog, "InstallRootResource - Failed to read file (%s).\n",
           moved ? product.GetMarkerFilePath().c_str() : marker.c_str());
    // After a real move the product sits at a folder where its marker could not be read, so its
    // game resource goes; a refusal leaves the resource in place.
    if (moved) RemoveGameResource(uid);
}

void RegisterRootResource::RegisterNew(const RequestContext& context, const std::string& uid,
                                       const ::Json::Object& request, JsonReply& reply) {
    std::string url;
    if (Admin::ReadString(request, "instructions_url", &url)) {
        const UriKey name(uid, false);
        // A registration of the uid that still runs keeps its resource.
        if (auto* running = dynamic_cast<AsyncTaskResource*>(GetChild(name).get())) {
            if (IAsyncHandler* handler = running->GetHandler(); handler != nullptr && handler->IsActive())
                return;
        }
        const RegisterGameHandlerRef registration(new RegisterGameHandler(uid, url));
        const Vexmoor::Jobs::RefPtr<AsyncRegisterGameHandler> task(
            new AsyncRegisterGameHandler(registration.get()));
        NodeRef resource(new AsyncTaskResource(name, task.get()));
        // The resource goes in before the thread starts, so the task's URI can already be polled
        // when the thread runs.
        if (!AddChild(resource.get(), false)) return;
        if (!task->Start()) {
            reply.object["error"] = ::Json::Element(2151);
            LogOut(kAgentErrorsLog, "AsyncTaskResource - Failed to Create Thread.\n");
            return;
        }
        const std::string uri = "/register/" + uid;
        GetActiveProcessTable().AddUri(context.token, uri);
        reply.object["response_uri"] = ::Json::Element(uri);
        // Given before the game exists: /game/remote answers 404 until the task has registered and
        // published it, and a failed task does not publish.
        reply.object["result_uri"] = ::Json::Element(GameUri(uid));
        return;
    }
    const RegisterGameHandlerRef registration(new RegisterGameHandler(uid, request));
    int32_t result = registration->Register();
    if (result == 0 && !registration->Publish()) result = kErrorOther;
    if (result != 0) {
        reply.object["error"] = ::Json::Element(result);
        return;
    }
    reply.object["result_uri"] = ::Json::Element(GameUri(uid));
}

namespace {

void MountRegisterRoot() {
    // Admin mode gets no /register from this builder. A child of that name already in the tree is
    // kept rather than replaced.
    if (GetAgentOptions().adminMode) return;
    NodeRef root = ResourceDatabase::Instance().Find(UriKey("/", true));
    auto* composite = dynamic_cast<CompositeResource*>(root.get());
    if (composite == nullptr || composite->GetChild(UriKey("register", true))) return;
    NodeRef registrations(new RegisterRootResource(UriKey("register", true)));
    composite->AddChild(registrations.get());
}

// The lambda runs for its two registrations when the program's globals are initialised; the tree
// itself is touched only when the builder is called.
const bool g_registered = [] {
    RegisterResourceType("registerroot",
                         [](const UriKey& key) -> UriNode* { return new RegisterRootResource(key); });
    AddResourceTreeBuilder(MountRegisterRoot);
    return true;
}();

}  // namespace

}  // namespace Agent
