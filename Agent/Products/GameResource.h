// The products as resources: /game lists them, /game/<uid> owns one product record, answers its
// status (GET), changes its settings (POST) and removes it (DELETE), and keeps it in agent.db under
// the member "game". The lookups here are how the task resources find their product.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Agent/Products/Product.h"
#include "Agent/Resources/Resource.h"
#include "System/Jobs/Job.h"

namespace Agent {

using ProductRef = Vexmoor::Jobs::RefPtr<Product>;
class GameSessionRootResource;

// The resource /game.
class GameRootResource : public BaseRootResource {
public:
    using BaseRootResource::BaseRootResource;
    const char* GetTypeName() const override { return "gameroot"; }
    // Lists the products that answer at /game/<uid>: one whose folder is gone leaves the tree
    // first, as a lookup of it would take it out.
    void OnGet(const RequestContext& context, JsonReply& reply) override;
    void OnPost(const RequestContext& context, JsonReply& reply) override;
};

// The resource /game/<uid>.
class GameResource : public CompositeResource {
public:
    using CompositeResource::CompositeResource;
    ~GameResource() override = default;

    const char* GetTypeName() const override { return "game"; }
    void Save(::Json::Object& object) override;
    void Load(const ::Json::Element& element) override;
    std::string LoadProblem() override;
    void OnGet(const RequestContext& context, JsonReply& reply) override;
    void OnPost(const RequestContext& context, JsonReply& reply) override;
    bool OnDelete(const RequestContext& context, JsonReply& reply) override;
    void Describe(::Json::Object& object, int depth, const std::string& name) override;

    void SetProduct(Product* product);
    ProductRef GetProduct();
    // The product once a writer in progress (Load, SetProduct) is done, as a counted reference
    // taken under the lock: a later SetProduct cannot free it while the caller still uses it.
    ProductRef GetProductSlot() { return GetProduct(); }
    // The product's folder exists and the product is no migration that a regular product in the
    // same folder has replaced.
    bool IsValid();
    bool IsSupersededMigration();

    // Publishes the sessions the product restored from agent.db under /gamesession.
    void RestoreSessions(GameSessionRootResource& root);
    // RestoreSessions for every product of /game.
    static void RestoreAllSessions(GameSessionRootResource& root);

    // The restricted settings change of a POST: false, with the reply filled (400, 2311), when a
    // member was refused; members before it stay applied.
    static bool ApplySettings(Product& product, const ::Json::Object& request, JsonReply& reply);

private:
    std::recursive_mutex recordLock_;
    std::recursive_mutex productLock_;
    ProductRef product_;
    std::string loadProblem_;  // why the last Load found no product, or empty
};

// The product of /game/<uid> with a reference, or none. A product whose folder is gone leaves.
ProductRef GetProductByUid(const std::string& uid);
// The product that a root's POST names by its "uid", or none with the reply's error set: 400 with
// 2312 without a text "uid", 2421 when no product has it.
ProductRef GetRequestedProduct(const RequestContext& context, JsonReply& reply, std::string* uid);
// Takes /game/<uid> out of the database and out of /game (and so out of agent.db).
void RemoveGameResource(const std::string& uid);
// True when a valid product of another uid has the same install_dir (compared without regard to
// case). Invalid products met on the way are removed.
bool FindOtherProductAtInstallDir(const std::string& installDir, const std::string& uid);
// Appends the install_dir of every product, in /game's child order.
void CollectInstallDirs(std::vector<std::string>* folders);
// Publishes a product as /game/<uid> (persistent); false when /game is missing, the uid is no
// single URI segment or the resource could not be added.
bool AddGameResource(Product* product);
// A uid keys one child: of /game, and of the task roots. Empty, or with a '/', it would key the
// resource by its last part, which may be another product's.
bool IsSegmentUid(const std::string& uid);

// An uninstall task for a product whose "uninstall" list is not empty: (operation, product) →
// the task's URI, or empty when no task could be added. Installed by the uninstall resource.
using UninstallTaskStarter = std::function<std::string(Operation& operation, Product& product)>;
void SetUninstallTaskStarter(UninstallTaskStarter starter);

// Builds /game under / unless it exists (the Agent's tree builder runs it).
void MountGameRoot();

}  // namespace Agent
