#include "Agent/Products/GameResource.h"

#include <strings.h>

#include <cctype>
#include <cerrno>

#include "Agent/Clients/ActiveProcessTable.h"
#include "Agent/Database/DatabaseFile.h"
#include "Agent/Events/AgentEvents.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Options/AgentOptions.h"
#include "Agent/Products/GameSessionResource.h"
#include "Agent/Products/UninstallJournal.h"
#include "Agent/Resources/ChangeGate.h"
#include "Agent/Resources/ResourceDatabase.h"
#include "Agent/System/SystemHelpers.h"

namespace Agent {

namespace {

constexpr int32_t kErrorBadRequest = 2311;
constexpr int32_t kErrorConflict = 2410;
// The product's folder could not be deleted; "error_details" says why (the system's error).
constexpr int32_t kErrorUninstallFailed = 2425;

// Serialises the lookups and removals by uid; taken before any child-map lock.
std::recursive_mutex& GameLock() {
    static std::recursive_mutex lock;
    return lock;
}

std::mutex& StarterLock() {
    static std::mutex lock;
    return lock;
}

UninstallTaskStarter& Starter() {
    static UninstallTaskStarter starter;
    return starter;
}

const UriKey& GameRootKey() {
    static const UriKey key("/game", true);
    return key;
}

UriKey GameKey(const std::string& uid) {
    return GameRootKey().Joined(UriKey(uid, true));
}

std::string Lower(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// The game resources of /game in its child order, with references taken under its child-map
// lock (the walk itself runs without that lock, so removals on the way cannot disturb it).
std::vector<NodeRef> GameChildren() {
    std::vector<NodeRef> children;
    NodeRef root = ResourceDatabase::Instance().Find(GameRootKey());
    auto* composite = dynamic_cast<CompositeResource*>(root.get());
    if (composite == nullptr) return children;
    // At depth 1 every child names itself by a link, in child order.
    ::Json::Object listing;
    composite->Describe(listing, 1, "game");
    const ::Json::Element* names = listing.Find("game");
    if (names == nullptr || !names->IsObject()) return children;
    for (const ::Json::Member& member : names->AsObject()) {
        NodeRef child = composite->GetChild(UriKey(member.name, true));
        if (dynamic_cast<GameResource*>(child.get()) != nullptr) children.push_back(child);
    }
    return children;
}

// Another product in the folder, valid; `regularOnly` skips migration products, which never
// replace one another (so that two of them in one folder do not decide each other forever).
void RemoveStaleGame(const std::string& uid, UriNode* stale);

bool FindOtherProduct(const std::string& installDir, const std::string& uid, bool regularOnly) {
    bool found = false;
    std::vector<std::pair<std::string, NodeRef>> stale;
    {
        std::lock_guard<std::recursive_mutex> guard(GameLock());
        if (!ResourceDatabase::Instance().Find(GameRootKey())) return false;
        for (const NodeRef& node : GameChildren()) {
            auto* game = static_cast<GameResource*>(node.get());
            ProductRef product = game->GetProduct();
            if (!product || strcasecmp(product->GetUid().c_str(), uid.c_str()) == 0) continue;
            if (strcasecmp(product->GetInstallDir().c_str(), installDir.c_str()) != 0) continue;
            if (regularOnly && product->GetUpdateMethod() == "migrate update") continue;
            if (game->IsValid()) {
                found = true;
                break;
            }
            stale.emplace_back(product->GetUid(), node);
        }
    }
    // Removed with the lookup lock released: a removal enters the change gate first.
    for (const auto& [staleUid, node] : stale) RemoveStaleGame(staleUid, node.get());
    return found;
}

// Takes a product whose folder is gone out of the tree, unless the uid meanwhile names another
// game. The removal is a change, entered before the lookup lock like every change.
void RemoveStaleGame(const std::string& uid, UriNode* stale) {
    ChangeGate::Change change;
    std::lock_guard<std::recursive_mutex> guard(GameLock());
    NodeRef node = ResourceDatabase::Instance().Find(GameKey(uid));
    auto* game = dynamic_cast<GameResource*>(node.get());
    if (game == nullptr || node.get() != stale || game->IsValid()) return;
    RemoveGameResource(uid);
}

bool LookupProductFolder(const char* product, std::string* folder) {
    if (product == nullptr) return false;
    std::string uid = product;
    if (strncasecmp(uid.c_str(), "/game/", 6) == 0) uid.erase(0, 6);
    ProductRef found = GetProductByUid(uid);
    if (!found) return false;
    *folder = found->GetInstallDir();
    return !folder->empty();
}

}  // namespace

// ---- /game --------------------------------------------------------------------------------------

void GameRootResource::OnGet(const RequestContext& context, JsonReply& reply) {
    std::vector<std::pair<std::string, NodeRef>> stale;
    for (const NodeRef& node : GameChildren()) {
        auto* game = static_cast<GameResource*>(node.get());
        ProductRef product = game->GetProduct();
        if (!product || !game->IsValid()) stale.emplace_back(node->GetNameKey().text, node);
    }
    // Removed outside the lookup lock: a removal enters the change gate first. A folder removed by
    // hand takes its product out of the list (and agent.db), as a request naming it would.
    for (const auto& [uid, node] : stale) RemoveStaleGame(uid, node.get());
    BaseRootResource::OnGet(context, reply);
}

void GameRootResource::OnPost(const RequestContext& context, JsonReply& reply) {
    (void)context;
    reply.status = 405;
}

// ---- /game/<uid> --------------------------------------------------------------------------------

void GameResource::SetProduct(Product* product) {
    std::lock_guard<std::recursive_mutex> guard(productLock_);
    if (product_.get() == product) return;
    product_ = product;
}

ProductRef GameResource::GetProduct() {
    std::lock_guard<std::recursive_mutex> guard(productLock_);
    return product_;
}

bool GameResource::IsValid() {
    ProductRef product = GetProduct();
    return product && product->InstallFolderExists() && !IsSupersededMigration();
}

bool GameResource::IsSupersededMigration() {
    ProductRef product = GetProduct();
    if (!product || product->GetUpdateMethod() != "migrate update") return false;
    return FindOtherProduct(product->GetInstallDir(), product->GetUid(), true);
}

void GameResource::Save(::Json::Object& object) {
    std::lock_guard<std::recursive_mutex> record(recordLock_);
    std::lock_guard<std::recursive_mutex> guard(productLock_);
    if (!product_) return;
    ::Json::Object game;
    product_->WriteRecord(game);
    object["game"] = ::Json::Element(std::move(game));
}

void GameResource::Load(const ::Json::Element& element) {
    std::lock_guard<std::recursive_mutex> guard(productLock_);
    // A record without its folder names no product: it is reported and left out, never loaded
    // as a product that the list shows and no lookup finds.
    loadProblem_.clear();
    if (!element.IsObject()) {
        loadProblem_ = "its \"game\" is no object";
        return;
    }
    const ::Json::Element* folder = nullptr;
    // Every member is applied in order, so the last spelling of the folder is the one that counts.
    for (const ::Json::Member& member : element.AsObject())
        if (strcasecmp(member.name.c_str(), "install_dir") == 0) folder = &member.value;
    if (folder == nullptr || !folder->IsString() || folder->AsString().empty()) {
        loadProblem_ = folder == nullptr ? "its \"game\" has no \"install_dir\""
                                         : "its \"install_dir\" is no folder name";
        return;
    }
    if (!product_) product_ = new Product(GetNameKey().text, false);
    product_->Load(element);
}

std::string GameResource::LoadProblem() {
    std::lock_guard<std::recursive_mutex> guard(productLock_);
    return loadProblem_;
}

void GameResource::Describe(::Json::Object& object, int depth, const std::string& name) {
    if (depth <= 0) {
        Resource::Describe(object, depth, name);
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(productLock_);
    ::Json::Object status;
    if (product_) product_->WriteStatus(status);
    object[name] = ::Json::Element(std::move(status));
}

void GameResource::OnGet(const RequestContext& context, JsonReply& reply) {
    ProductRef product = GetProduct();
    reply.status = 404;
    if (!product) return;
    if (IsValid()) {
        CompositeResource::OnGet(context, reply);
        return;
    }
    RemoveGameResource(product->GetUid());
}

void GameResource::OnPost(const RequestContext& context, JsonReply& reply) {
    // The change reaches agent.db whole, never half applied.
    ChangeGate::Change change;
    ProductRef product = GetProduct();
    reply.status = 404;
    if (!product) return;
    if (!IsValid()) {
        RemoveGameResource(product->GetUid());
        return;
    }
    reply.status = 200;
    const Vexmoor::Jobs::RefPtr<Operation> operation = product->RequestOperation(kOperationModify);
    if (operation->GetState() == kOperationAdmitted) {
        const ::Json::Object& body = context.body->AsObject();
        if (GetAgentOptions().allowGamePost)
            product->ApplyConfiguration(body);
        else
            ApplySettings(*product, body, reply);
        RequestDatabaseFlush();
    } else if (operation->GetState() == kOperationRefused) {
        reply.object["error"] = ::Json::Element(kErrorConflict);
        reply.object["conflict_uri"] = ::Json::Element(operation->GetConflictUri());
    }
}

bool GameResource::ApplySettings(Product& product, const ::Json::Object& request, JsonReply& reply) {
    const auto refuse = [&reply](const char* member, const ::Json::Element* value) {
        reply.status = 400;
        if (member != nullptr) reply.object[member] = value != nullptr ? *value : ::Json::Element();
        reply.object["error"] = ::Json::Element(kErrorBadRequest);
        return false;
    };
    for (const ::Json::Member& member : request) {
        const std::string name = Lower(member.name);
        const ::Json::Element& value = member.value;
        if (value.IsString()) {
            if (name == "selected_locale") {
                if (!product.SetSelectedLocale(value.AsString())) return refuse("selected_locale", &value);
            } else if (name == "selected_asset_locale") {
                if (!product.SetSelectedAssetLocale(value.AsString()))
                    return refuse("selected_asset_locale", &value);
            } else if (name == "region") {
                if (!product.SetRegion(value.AsString())) return refuse("region", &value);
            } else if (name == "uid_override") {
                product.SetUidOverride(value.AsString());
            } else {
                const ::Json::Element key(member.name);
                return refuse("invalid_key", &key);
            }
        } else if (value.IsBoolean()) {
            if (name != "alternate") {
                const ::Json::Element key(member.name);
                return refuse("invalid_key", &key);
            }
            product.SetAlternate(value.AsBoolean());
        } else if (value.IsArray()) {
            if (name == "active_data_sets") return refuse(nullptr, nullptr);
            const ::Json::Element key(member.name);
            return refuse("invalid_key", &key);
        } else {
            const ::Json::Element key(member.name);
            return refuse("invalid_type", &key);
        }
    }
    return true;
}

bool GameResource::OnDelete(const RequestContext& context, JsonReply& reply) {
    reply.status = 200;
    ProductRef product = GetProduct();
    if (!product) return false;
    const Vexmoor::Jobs::RefPtr<Operation> operation = product->RequestOperation(kOperationUninstall);
    if (operation->GetState() != kOperationAdmitted) {
        reply.object["error"] = ::Json::Element(kErrorConflict);
        reply.object["conflict_uri"] = ::Json::Element(operation->GetConflictUri());
        return false;
    }
    // The games keep running; the Agent only forgets their sessions.
    NodeRef sessions = FindGameSessionRoot();
    if (auto* sessionRoot = dynamic_cast<GameSessionRootResource*>(sessions.get()))
        sessionRoot->RemoveProductSessions(product->GetUid());
    if (product->GetUninstallCommands().empty()) {
        const std::string uid = product->GetUid();
        // Written down before anything is deleted: an Agent killed on the way finishes the
        // uninstall at its next start instead of listing a half-deleted folder as installed.
        RecordUninstallBegun(uid, product->GetInstallDir());
        if (!product->RunUninstall()) {
            int error = 0;
            const std::string why = product->GetUninstallFailure(&error);
            // Whatever went before the failure may be gone: the product is not playable as it is.
            // Refused before anything was touched, or on a read-only volume, it stays as it was.
            if (product->UninstallTouchedFolder() && error != EROFS)
                product->SetUninstallInterrupted(true);
            else
                RecordUninstallEnded(uid);
            reply.object["error"] = ::Json::Element(kErrorUninstallFailed);
            reply.object["error_details"] =
                ::Json::Element(why.empty() ? std::string("the uninstall failed") : why);
            return false;
        }
        RemoveGameResource(uid);
        RecordUninstallEnded(uid);
        RequestDatabaseFlush();
        return true;
    }
    UninstallTaskStarter starter;
    {
        std::lock_guard<std::mutex> guard(StarterLock());
        starter = Starter();
    }
    const std::string uri = starter ? starter(*operation, *product) : std::string();
    if (!uri.empty()) {
        GetActiveProcessTable().AddUri(context.token, uri);
        reply.object["response_uri"] = ::Json::Element(operation->GetResponseUri());
    }
    return false;
}

void GameResource::RestoreSessions(GameSessionRootResource& root) {
    std::lock_guard<std::recursive_mutex> guard(productLock_);
    if (!product_) return;
    product_->ForEachSession([&root](Product& product, int32_t number) { root.AddSession(product, number); });
}

void GameResource::RestoreAllSessions(GameSessionRootResource& root) {
    for (const NodeRef& node : GameChildren()) static_cast<GameResource*>(node.get())->RestoreSessions(root);
}

// ---- Lookups ------------------------------------------------------------------------------------

ProductRef GetProductByUid(const std::string& uid) {
    NodeRef node;
    {
        std::lock_guard<std::recursive_mutex> guard(GameLock());
        node = ResourceDatabase::Instance().Find(GameKey(uid));
        auto* game = dynamic_cast<GameResource*>(node.get());
        if (game == nullptr) return ProductRef();
        ProductRef product = game->GetProduct();
        if (!product) return ProductRef();
        if (product->InstallFolderExists()) return product;
    }
    RemoveStaleGame(uid, node.get());
    return ProductRef();
}

ProductRef GetRequestedProduct(const RequestContext& context, JsonReply& reply, std::string* uid) {
    if (context.body == nullptr || !context.body->IsObject() ||
        !BaseRootResource::GetUid(context.body->AsObject(), uid)) {
        reply.status = 400;
        reply.object["error"] = ::Json::Element(int32_t(2312));
        return ProductRef();
    }
    ProductRef product = GetProductByUid(*uid);
    if (!product) reply.object["error"] = ::Json::Element(int32_t(2421));
    return product;
}

void RemoveGameResource(const std::string& uid) {
    // The record and /game's list of it leave a save together.
    ChangeGate::Change change;
    std::lock_guard<std::recursive_mutex> guard(GameLock());
    const UriKey key = GameKey(uid);
    ResourceDatabase& database = ResourceDatabase::Instance();
    NodeRef node = database.Find(key);
    if (node) LogOut(kAgentLog, "Database Remove: %s\n", key.text.c_str());
    // The product may live on a while in tasks and the cleanup thread, but from now on it holds
    // no folder: an uninstall of a folder around it must not be refused for its sake.
    if (auto* game = dynamic_cast<GameResource*>(node.get()))
        if (ProductRef product = game->GetProduct()) product->ReleaseInstallFolder();
    database.Remove(key);
    NodeRef root = database.Find(GameRootKey());
    if (auto* composite = dynamic_cast<CompositeResource*>(root.get()))
        composite->RemoveChild(UriKey(uid, true));
    RequestDatabaseFlush();
}

bool FindOtherProductAtInstallDir(const std::string& installDir, const std::string& uid) {
    return FindOtherProduct(installDir, uid, false);
}

void CollectInstallDirs(std::vector<std::string>* folders) {
    for (const NodeRef& node : GameChildren()) {
        ProductRef product = static_cast<GameResource*>(node.get())->GetProduct();
        if (product) folders->push_back(product->GetInstallDir());
    }
}

bool IsSegmentUid(const std::string& uid) {
    return !uid.empty() && uid.find('/') == std::string::npos;
}

bool AddGameResource(Product* product) {
    if (product == nullptr || !IsSegmentUid(product->GetUid())) return false;
    // The record and /game's list of it reach a save together.
    ChangeGate::Change change;
    NodeRef root = ResourceDatabase::Instance().Find(GameRootKey());
    auto* composite = dynamic_cast<CompositeResource*>(root.get());
    if (composite == nullptr) return false;
    NodeRef game(new GameResource(UriKey(product->GetUid(), true)));
    static_cast<GameResource*>(game.get())->SetProduct(product);
    if (!composite->AddChild(game.get())) return false;
    RequestDatabaseFlush();
    return true;
}

void SetUninstallTaskStarter(UninstallTaskStarter starter) {
    std::lock_guard<std::mutex> guard(StarterLock());
    Starter() = std::move(starter);
}

void MountGameRoot() {
    // Products belong to the user's Agent; the administrator Agent only runs commands for it.
    if (GetAgentOptions().adminMode) return;
    NodeRef root = ResourceDatabase::Instance().Find(UriKey("/", true));
    auto* composite = dynamic_cast<CompositeResource*>(root.get());
    if (composite == nullptr || composite->GetChild(UriKey("game", true))) return;
    NodeRef games(new GameRootResource(UriKey("game", true)));
    composite->AddChild(games.get());
}

namespace {

const bool g_registered = [] {
    RegisterResourceType("game", [](const UriKey& key) -> UriNode* { return new GameResource(key); });
    RegisterResourceType("gameroot", [](const UriKey& key) -> UriNode* { return new GameRootResource(key); });
    AddResourceTreeBuilder(MountGameRoot);
    SetProductFolderLookup(LookupProductFolder);
    return true;
}();

}  // namespace

}  // namespace Agent
