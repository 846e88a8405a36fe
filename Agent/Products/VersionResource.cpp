/*
 * Turns a POST with a product uid into one task per product, kept as a child of the root resource
 * and started again by later POSTs. OnPost checks the body, finds the product and hands over to
 * StartVersionTask, which looks up or creates the child and starts its handler. Run then does the
 * refresh and leaves its outcome in two atomics, which GetStatus reads together with the product's
 * current values. The resource type and its mounting under the root are registered during static
 * initialisation.
 */
#include "Agent/Products/VersionResource.h"

#include "Agent/Database/DatabaseFile.h"
#include "Agent/Resources/ResourceDatabase.h"

namespace Agent {

AsyncVersionHandler::AsyncVersionHandler(Product* product)
    : IAsyncHandler("Version " + (product ? product->GetUid() : std::string()), false), product_(product) {}

AsyncVersionHandler::~AsyncVersionHandler() = default;

// Returns 0 even when the refresh fails: the failure goes to result_, which GetStatus reports as
// "error". The handler is reused, so clearing result_ first drops the error of the run before.
int AsyncVersionHandler::Run() {
    result_ = 0;
    state_ = 1007;
    // The remote version (with its retries) and the manifest configuration: flags 2 and 8.
    result_ = product_ ? product_->RefreshState(10) : 2421;
    state_ = 1004;
    return 0;
}

int32_t AsyncVersionHandler::GetStatus(::Json::Object& reply) {
    using E = ::Json::Element;
    const int32_t result = result_.load();
    if (result != 0) reply["error"] = E(double(result));
    reply["state"] = E(double(state_.load()));
    if (!product_) return 200;
    Product& p = *product_;
    int32_t build = 0;
    p.ReadConfig([&](const ProductConfig& config) { build = config.build; });
    reply["local_version"] = E(p.GetLocalVersion(false));
    reply["playable"] = E(p.IsPlayable());
    reply["needs_rebase"] = E(p.HasPendingRebase() || p.NeedsMigration());
    reply["current_version"] = E(double(p.GetCurrentVersion()));
    reply["build"] = E(double(build));
    reply["patch_application_complete"] = E(p.IsPatchApplicationComplete());
    reply["download_complete"] = E(p.IsDownloadComplete());
    reply["background_download_available"] = E(p.IsBackgroundDownloadAvailable());
    reply["background_download_complete"] = E(p.IsBackgroundDownloadComplete());
    return 200;
}

void VersionRootResource::OnPost(const RequestContext& context, JsonReply& reply) {
    using E = ::Json::Element;
    reply.status = 200;
    std::string uid;
    if (context.body == nullptr || !context.body->IsObject() || !GetUid(context.body->AsObject(), &uid)) {
        reply.status = 400;
        reply.object["error"] = E(2312.0);
        return;
    }
    ProductRef product = GetProductByUid(uid);
    // An unknown product still gets status 200 with the code in the body; 400 is for a body
    // without a usable uid.
    if (!product) {
        reply.object["error"] = E(2421.0);
        return;
    }
    const std::string method = product->GetUpdateMethod();
    if (method == "manual update") {
        reply.object["error"] = E(2426.0);
        reply.object["update method"] = E(method);
        return;
    }
    if (!StartVersionTask(uid, product.get())) reply.object["error"] = E(2410.0);
    reply.object["response_uri"] = E("/version/" + uid);
}

bool VersionRootResource::StartVersionTask(const std::string& uid, Product* product) {
    NodeRef child = GetChild(UriKey(uid, false));
    IAsyncHandler* handler = nullptr;
    if (!child) {
        auto* created = new AsyncVersionHandler(product);
        // This reference only covers the construction of the resource; after Release the code
        // relies on the one the resource holds.
        created->AddRef();
        NodeRef resource(new AsyncTaskResource(UriKey(uid, false), created));
        created->Release();
        if (!AddChild(resource.get(), false)) {
            // Another POST added it first: use that one.
            child = GetChild(UriKey(uid, false));
        } else {
            child = resource;
        }
    }
    if (auto* task = dynamic_cast<AsyncTaskResource*>(child.get())) handler = task->GetHandler();
    if (!handler) return false;
    // Reached for a new and for an existing child, so a POST after a finished check runs it again.
    handler->Start();
    return true;
}

namespace {

void MountVersionRoot() {
    NodeRef root = ResourceDatabase::Instance().Find(UriKey("/", true));
    auto* composite = dynamic_cast<CompositeResource*>(root.get());
    // A "version" child that is already there is kept, so a second call adds nothing.
    if (composite == nullptr || composite->GetChild(UriKey("version", true))) return;
    NodeRef versions(new VersionRootResource(UriKey("version", true)));
    composite->AddChild(versions.get());
}

const bool g_registered = [] {
    RegisterResourceType("versionroot",
                         [](const UriKey& key) -> UriNode* { return new VersionRootResource(key); });
    AddResourceTreeBuilder(MountVersionRoot);
    return true;
}();

}  // namespace

}  // namespace Agent
