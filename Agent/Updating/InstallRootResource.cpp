#include "Agent/Updating/InstallRootResource.h"

#include "Agent/Clients/ActiveProcessTable.h"
#include "Agent/Database/DatabaseFile.h"
#include "Agent/Download/HttpDownload.h"
#include "Agent/Download/TrackerReporter.h"
#include "Agent/Events/AgentEvents.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Options/AgentOptions.h"
#include "Agent/Products/GameResource.h"
#include "Agent/Products/InstallConfigComposer.h"
#include "Agent/Products/ProductFolder.h"
#include "Agent/Resources/ChangeGate.h"
#include "Agent/Resources/ResourceDatabase.h"
#include "Agent/Tasks/AsyncTask.h"
#include "Agent/Updating/OnDemandStatus.h"
#include "Agent/Updating/OnDemandUpdater.h"
#include "Agent/Util/Regex.h"
#include "System/File/File.h"

namespace Agent {

namespace {

constexpr int32_t kInvalidFolder = 800;
constexpr int32_t kEmptyConfiguration = 2211;
constexpr int32_t kNotAccepted = 2311;
constexpr int32_t kNoUid = 2312;
constexpr int32_t kBlocked = 2410;
constexpr int32_t kUnusableMarker = 2424;

void FailedMarkerReply(const std::string& markerPath, JsonReply& reply) {
    reply.object["error"] = ::Json::Element(kUnusableMarker);
    reply.object["file"] = ::Json::Element(markerPath);
    TrackerReporter::ReportStage(6, kUnusableMarker);
    LogOut(kAgentErrorsLog, "InstallRootResource - Failed to read file (%s).\n", markerPath.c_str());
}

std::string MarkerPath(const std::string& folder) {
    return folder + "/.agent.db";
}

// The task's run has ended, or has published its end (complete, failed, cancelled) and is only
// letting go of its product on its thread, which holds its own reference to the handler.
bool RunHasEnded(AsyncTaskResource& task) {
    IAsyncHandler* handler = task.GetHandler();
    if (handler == nullptr || handler->HasFinished()) return true;
    if (!handler->HasLaunched()) return false;
    ::Json::Object status;
    handler->GetStatus(status);
    const ::Json::Element* state = status.Find("state");
    if (state == nullptr || !state->IsNumber()) return false;
    const int32_t value = int32_t(state->AsNumber());
    return value == kOnDemandComplete || value == kOnDemandFailed || value == kOnDemandCanceled;
}

}  // namespace

void InstallRootResource::OnPost(const RequestContext& context, JsonReply& reply) {
    reply.status = 200;
    static const ::Json::Object kEmpty;
    const ::Json::Object& body =
        context.body != nullptr && context.body->IsObject() ? context.body->AsObject() : kEmpty;
    const InstallRequest request = InstallRequest::Read(body);
    // A uid that is no single segment could not key its task or its game resource.
    if (!IsSegmentUid(request.uid)) {
        reply.object["error"] = ::Json::Element(kNoUid);
        return;
    }
    if (!request.installDir.empty()) {
        AdoptInstallation(request, reply);
        return;
    }

    ::Json::Object configuration;
    if (const int32_t code = ComposeConfiguration(request, body, &configuration); code != 0) {
        reply.object["error"] = ::Json::Element(code);
        ::Json::Object details;
        details["url"] = ::Json::Element(request.blobUrl);
        reply.object["error_details"] = ::Json::Element(std::move(details));
        return;
    }

    // The task, its place in /install and the caller's interest in it reach a save together.
    ChangeGate::Change change;
    NodeRef child = GetChild(UriKey(request.uid, true));
    // A task whose run has ended (installed, failed, or its product uninstalled since) takes no
    // new install: it would only answer its old end. The request starts a task of its own.
    if (auto* finished = dynamic_cast<AsyncTaskResource*>(child.get());
        finished != nullptr && RunHasEnded(*finished)) {
        RemoveChild(UriKey(request.uid, true));
        child = NodeRef();
    }
    const bool created = !child;
    if (!child) {
        if (!request.forceInstall &&
            ResourceDatabase::Instance().Find(UriKey("/game/" + request.uid, true))) {
            reply.object["error"] = ::Json::Element(kBlocked);
            reply.object["conflict_uri"] = ::Json::Element("/game/" + request.uid);
            return;
        }
        Vexmoor::Jobs::RefPtr<OnDemandUpdater> handler(new OnDemandUpdater(request.uid));
        NodeRef task(new AsyncTaskResource(UriKey(request.uid, true), handler.get()));
        if (!AddChild(task.get())) {
            reply.object["error"] = ::Json::Element(500);
            return;
        }
        child = task;
    }
    auto* task = dynamic_cast<AsyncTaskResource*>(child.get());
    if (task == nullptr) {
        reply.object["error"] = ::Json::Element(500);
        return;
    }
    const ::Json::Element composed(std::move(configuration));
    RequestContext forwarded = context;
    forwarded.body = &composed;
    task->OnPost(forwarded, reply);
    // A request the task refused leaves nothing behind: no task of it is listed under /install.
    if (created && (reply.status < 200 || reply.status > 299 || reply.object.Find("error") != nullptr)) {
        JsonReply dropped;
        task->OnDelete(context, dropped);
        RemoveChild(UriKey(request.uid, true));
    }
    if (reply.status == 200 || reply.status == 201) {
        const ::Json::Element* uri = reply.object.Find("response_uri");
        if (uri != nullptr && uri->IsString()) GetActiveProcessTable().AddUri(context.token, uri->AsString());
    }
    RequestDatabaseFlush();
}

int32_t InstallRootResource::ComposeConfiguration(const InstallRequest& request, const ::Json::Object& body,
                                                  ::Json::Object* configuration) {
    if (!request.blobUrl.empty()) {
        std::string text;
        SyncUrlToString(request.blobUrl.c_str(), &text, nullptr);
        if (text.empty()) return kEmptyConfiguration;
        ::Json::Element document;
        if (!::Json::Parse(text, document) || !document.IsObject()) return kNotAccepted;
        *configuration = InstallConfigComposer().Compose(document.AsObject());
        return 0;
    }
    if (!request.instructionsPatchUrl.empty()) {
        const InstallConfigComposer composer(request.instructionsPatchUrl, request.instructionsProduct,
                                             request.instructionsDataset);
        return composer.ComposeFromInstructions(configuration);
    }
    *configuration = InstallConfigComposer(request.instructionsDataset).Compose(body);
    return 0;
}

void InstallRootResource::AdoptInstallation(const InstallRequest& request, JsonReply& reply) {
    const std::string& folder = request.installDir;
    // A folder that could never hold a product is refused before anything in it is read.
    if (!Util::IsValidFileName(folder.c_str()) || !CheckProductFolder(folder).empty()) {
        reply.object["error"] = ::Json::Element(kInvalidFolder);
        reply.object["install_dir"] = ::Json::Element(folder);
        return;
    }
    if (!ResourceDatabase::Instance().Find(UriKey("/game", true))) {
        reply.status = 404;
        RequestDatabaseFlush();
        return;
    }
    const std::string marker = MarkerPath(folder);
    ProductRef product = GetProductByUid(request.uid);
    if (!product) {
        TrackerReporter::ReportStage(6, 0);
        if (!Vexmoor::File::IsDirectory(folder.c_str())) {
            reply.object["error"] = ::Json::Element(kUnusableMarker);
        } else {
            ProductRef created(new Product(request.uid));
            if (created->SetInstallDir(folder) && created->ReadMarkerFile(request.uid) &&
                AddGameResource(created.get())) {
                reply.object = ::Json::Object();
            } else {
                FailedMarkerReply(marker, reply);
            }
        }
    } else if (StripTrailingSeparators(product->GetInstallDir()) == folder) {
        // Already there: nothing changes.
    } else {
        TrackerReporter::ReportStage(6, 1);
        Vexmoor::Jobs::RefPtr<Operation> move = product->RequestOperation(kOperationMove);
        if (!move || move->GetState() != kOperationAdmitted) {
            reply.object["error"] = ::Json::Element(kBlocked);
            if (move) reply.object["conflict_uri"] = ::Json::Element(move->GetConflictUri());
        } else if (!product->SetInstallDir(folder) || !product->ReadMarkerFile(request.uid)) {
            RemoveGameResource(request.uid);
            FailedMarkerReply(marker, reply);
        }
    }
    RequestDatabaseFlush();
}

void MountInstallRoot() {
    if (GetAgentOptions().adminMode) return;
    NodeRef root = ResourceDatabase::Instance().Find(UriKey("/", true));
    auto* composite = dynamic_cast<CompositeResource*>(root.get());
    if (composite == nullptr || composite->GetChild(UriKey("install", true))) return;
    NodeRef install(new InstallRootResource(UriKey("install", true)));
    composite->AddChild(install.get());
}

namespace {

const bool g_registered = [] {
    RegisterResourceType("installroot",
                         [](const UriKey& key) -> UriNode* { return new InstallRootResource(key); });
    RegisterTaskHandlerType(
        "install",
        [](const std::string& uid, const ::Json::Element* config, AsyncTaskResource& task) -> IAsyncHandler* {
            (void)task;
            if (config == nullptr || !config->IsObject()) return nullptr;
            auto* handler = new OnDemandUpdater(uid);
            ::Json::Object scratch;
            const int32_t status = handler->Configure(config, scratch);
            if (status != 200 && status != 201) {
                handler->AddRef();
                handler->Release();
                return nullptr;
            }
            return handler;
        });
    AddResourceTreeBuilder(MountInstallRoot);
    return true;
}();

}  // namespace

}  // namespace Agent
