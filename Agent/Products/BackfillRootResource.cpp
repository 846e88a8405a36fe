/*
 * Starts or joins a product's background download on a POST and builds the same download again
 * from its saved task. Both paths ask the product for a backfill operation first, then build a
 * downloader with CreateDownloader, hand it the operation and apply the JSON settings with
 * Configure. The POST path goes on to put the task in the resource tree, start it and answer with
 * its URIs, while the saved path returns the downloader to its caller. The static initializer at
 * the end registers the resource type, the saved-task type and the tree builder that mounts
 * /backfill.
 */
#include "Agent/Products/BackfillRootResource.h"

#include "Agent/Clients/ActiveProcessTable.h"
#include "Agent/Database/DatabaseFile.h"
#include "Agent/Events/AgentEvents.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Options/AgentOptions.h"
#include "Agent/Products/GameResource.h"
#include "Agent/Resources/ChangeGate.h"
#include "Agent/Resources/ResourceDatabase.h"

namespace Agent {

namespace {

constexpr int32_t kNotAdded = 500;
constexpr int32_t kBlocked = 2410;
constexpr int32_t kNoTorrent = 2212;

}  // namespace

bool BackfillRootResource::ReadBackgroundDownload(const ::Json::Element* object) {
    // Accepts null and non-object input, so a POST without a body and a saved task without a
    // "config" both read as false. The string "true" or the number 1 is false too.
    const ::Json::Element* flag =
        object != nullptr && object->IsObject() ? object->AsObject().Find("background_download") : nullptr;
    return flag != nullptr && flag->IsBoolean() && flag->AsBoolean();
}

BackfillDownloader* BackfillRootResource::CreateDownloader(Product& product, bool backgroundDownload) {
    // The download prepares a copy: the engine's own settings stay as they are for the others.
    DownloadEngine* engine = DownloadEngine::Instance();
    // Without an engine the configuration stays null, and the downloader is built with that null.
    // The engine reference from Instance() is given back as soon as the copy is made.
    Downloader::Configuration* configuration =
        engine != nullptr ? engine->NewDownloadConfiguration() : nullptr;
    if (engine != nullptr) engine->Release();
    if (configuration != nullptr) {
        configuration->SetPriorityFilePath(product.GetPriorityFilePath());
        // Only the lowest bit of the product's value decides: 1 and 3 turn sparse files on, 0 and
        // 2 leave them off.
        configuration->SetUseSparse((product.GetUseSparse() & 1) != 0);
        configuration->SetForceFullFileCheck(false);
        std::vector<std::string> tags;
        product.GetStreamingDataSets(tags, backgroundDownload);
        configuration->SetTags(tags);
        // Stays after the setters: cleared any earlier, the log could still take in what they
        // change.
        configuration->ClearChangeLog();
    }
    auto* downloader = new BackfillDownloader(&product, product.GetInstallDir(), configuration);
    if (configuration != nullptr) configuration->Release();
    return downloader;
}

void BackfillRootResource::OnPost(const RequestContext& context, JsonReply& reply) {
    using E = ::Json::Element;
    // The refusals written below keep this status: the client tells them apart by the "error"
    // number in the body.
    reply.status = 200;
    std::string uid;
    ProductRef product = GetRequestedProduct(context, reply, &uid);
    if (!product) return;
    // Without a torrent there is nothing to download: the path would be the install folder.
    if (!product->HasTorrentFile()) {
        LogOut(kAgentErrorsLog, "BackfillRootResource - Product %s has no torrent file.\n", uid.c_str());
        reply.object["error"] = E(kNoTorrent);
        return;
    }
    // Lives until the method returns, so it spans the request for the operation, the new child and
    // the start. Declared before the operation and the downloader, it is also destroyed after
    // them.
    ChangeGate::Change change;
    Vexmoor::Jobs::RefPtr<Operation> operation = product->RequestOperation(kOperationBackfill);
    if (!operation) {
        reply.object["error"] = E(kNotAdded);
        return;
    }
    // A backfill of this product already runs: no second downloader is built and the other keys of
    // the body are not applied. The caller's token is entered for the URI of the running one.
    if (operation->GetState() == kOperationJoined) {
        const std::string uri = operation->GetConflictUri();
        GetActiveProcessTable().AddUri(context.token, uri);
        reply.object["response_uri"] = E(uri);
        reply.object["result_uri"] = E(operation->GetGameUri());
        return;
    }
    if (operation->GetState() == kOperationRefused) {
        reply.object["error"] = E(kBlocked);
        reply.object["conflict_uri"] = E(operation->GetConflictUri());
        return;
    }
    Vexmoor::Jobs::RefPtr<BackfillDownloader> downloader(
        CreateDownloader(*product, ReadBackgroundDownload(context.body)));
    downloader->SetOperation(operation.get());
    // Keyed by the uid, so the task for "game1" becomes /backfill/game1.
    NodeRef task(new AsyncTaskResource(UriKey(uid, true), downloader.get()));
    if (!AddChild(task.get())) {
        reply.object["error"] = E(kNotAdded);
        return;
    }
    // What the body asks of the download applies before it starts; a refused key is reported
    // in the reply, the download starts all the same.
    downloader->Configure(context.body, reply.object);
    // Asked for once the child is in the tree and configured, so that a write which follows can
    // hold the task together with its limits.
    RequestDatabaseFlush();
    if (!downloader->Start()) LogOut(kAgentErrorsLog, "AsyncTaskResource - Failed to Create Thread.\n");
    const std::string uri = operation->GetResponseUri();
    GetActiveProcessTable().AddUri(context.token, uri);
    reply.object["response_uri"] = E(uri);
    reply.object["result_uri"] = E(operation->GetGameUri());
}

void MountBackfillRoot() {
    if (GetAgentOptions().adminMode) return;
    NodeRef root = ResourceDatabase::Instance().Find(UriKey("/", true));
    auto* composite = dynamic_cast<CompositeResource*>(root.get());
    // A /backfill that is already there, such as one restored from agent.db, keeps its place and
    // its tasks.
    if (composite == nullptr || composite->GetChild(UriKey("backfill", true))) return;
    NodeRef backfill(new BackfillRootResource(UriKey("backfill", true)));
    composite->AddChild(backfill.get());
}

namespace {

const bool g_registered = [] {
    RegisterResourceType("backfillroot",
                         [](const UriKey& key) -> UriNode* { return new BackfillRootResource(key); });
    RegisterTaskHandlerType(
        "backfill",
        [](const std::string& uid, const ::Json::Element* config, AsyncTaskResource& task) -> IAsyncHandler* {
            (void)task;
            ProductRef product = GetProductByUid(uid);
            if (!product || !product->HasTorrentFile()) return nullptr;
            Vexmoor::Jobs::RefPtr<Operation> operation = product->RequestOperation(kOperationBackfill);
            // Stricter than OnPost: a joined operation is turned down as well, because the
            // download it would join already has its own task.
            if (!operation || operation->GetState() != kOperationAdmitted) return nullptr;
            BackfillDownloader* downloader = BackfillRootResource::CreateDownloader(
                *product, BackfillRootResource::ReadBackgroundDownload(config));
            downloader->SetOperation(operation.get());
            // The saved pause and limits come back with it.
            ::Json::Object scratch;
            // No client waits for a reply here, so whatever Configure reports about a refused key
            // ends in the scratch object.
            downloader->Configure(config, scratch);
            return downloader;
        });
    AddResourceTreeBuilder(MountBackfillRoot);
    return true;
}();

}  // namespace

}  // namespace Agent
