/*
 * Answers the /gamesession requests: a POST is parsed, its product looked up, an operation
 * admitted and the game started, after which the session gets a resource under its product's uid
 * and its number. The resources hold no session state beyond an identity and a bound flag, and ask
 * the product by number for the rest. The identity goes along with each request to end a session,
 * because a number can pass to a later session. A registered tree builder mounts the root and has
 * the products' restored sessions turned back into resources.
 */
#include "Agent/Products/GameSessionResource.h"

#include <strings.h>

#include "Agent/Database/DatabaseFile.h"
#include "Agent/Download/TrackerReporter.h"
#include "Agent/Events/AgentEvents.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Options/AgentOptions.h"
#include "Agent/Resources/ResourceDatabase.h"

namespace Agent {

namespace {

// Goes out with status 400; the other three codes go out with status 200, so a caller has to look
// at the error member to see a failure.
constexpr int32_t kErrorNoUid = 2312;
constexpr int32_t kErrorNoProduct = 2421;
constexpr int32_t kErrorConflict = 2410;
constexpr int32_t kErrorLaunchFailed = 2115;
constexpr int32_t kLaunchStage = 5;

const UriKey& RootKey() {
    static const UriKey key("/gamesession", true);
    return key;
}

struct SessionRequest {
    std::string uid;
    std::vector<std::string> arguments;
    bool run64bit = false;
    // Set when an argument is not a string. It is never cleared, so a later, well-formed list in
    // the same body does not undo it.
    bool malformed = false;
};

// Member names ignore letter case; members of other types are passed over.
SessionRequest ParseRequest(const ::Json::Element* body) {
    SessionRequest request;
    // A missing or non-object body leaves the uid empty, which OnPost answers with 400.
    if (body == nullptr || !body->IsObject()) return request;
    for (const ::Json::Member& member : body->AsObject()) {
        const char* name = member.name.c_str();
        if (strcasecmp(name, "uid") == 0 && member.value.IsString()) {
            request.uid = member.value.AsString();
        } else if (strcasecmp(name, "launch_arguments") == 0 && member.value.IsArray()) {
            // When the member occurs twice, the last list replaces the earlier one instead of
            // adding to it.
            request.arguments.clear();
            for (const ::Json::Element& element : member.value.AsArray()) {
                if (!element.IsString()) {
                    // The scan goes on, but the request is lost: for
                    // {"UID":"a","launch_arguments":["-x",5]} the uid is a, the arguments hold
                    // only -x, and OnPost refuses the request before any product is looked up.
                    request.malformed = true;
                    continue;
                }
                request.arguments.push_back(element.AsString());
            }
        } else if (strcasecmp(name, "run64bit") == 0 && member.value.IsBoolean()) {
            request.run64bit = member.value.AsBoolean();
        }
    }
    return request;
}

}  // namespace

// ---- /gamesession -------------------------------------------------------------------------------

void GameSessionRootResource::OnPost(const RequestContext& context, JsonReply& reply) {
    (void)context;
    reply.status = 200;
    const SessionRequest request = ParseRequest(context.body);
    if (request.uid.empty() || request.malformed) {
        reply.status = 400;
        reply.object["error"] = ::Json::Element(kErrorNoUid);
        return;
    }
    ProductRef product = GetProductByUid(request.uid);
    if (!product) {
        reply.object["error"] = ::Json::Element(kErrorNoProduct);
        return;
    }
    const std::string override = product->GetUidOverride();
    if (!override.empty()) {
        // An override that names no known product leaves the requested one in place. It is
        // followed one step only: if a points to b and b to c, b is started. Everything below, the
        // tracker's uid included, uses the product chosen here.
        if (ProductRef other = GetProductByUid(override)) product = other;
    }
    const Vexmoor::Jobs::RefPtr<Operation> operation = product->RequestOperation(kOperationGameSession);
    // The operation has to be admitted before the start, so that no game is launched while
    // conflicting work holds the product; the reply then names what is in the way.
    if (operation->GetState() != kOperationAdmitted) {
        reply.object["error"] = ::Json::Element(kErrorConflict);
        reply.object["conflict_uri"] = ::Json::Element(operation->GetConflictUri());
        return;
    }
    int32_t number = 0;
    if (!product->StartSession(operation.get(), request.run64bit, request.arguments, &number)) {
        const std::string path = product->GetGameExecutablePath(request.run64bit);
        reply.object["error"] = ::Json::Element(kErrorLaunchFailed);
        reply.object["launch_path"] = ::Json::Element(path);
        TrackerReporter::ReportStage(kLaunchStage, kErrorLaunchFailed);
        LogOut(kAgentErrorsLog, "GameSessionRootResource - Failed to execute (%s).\n", path.c_str());
        return;
    }
    AddSession(*product, number);
    // The new session is written into agent.db, so that it survives a restart.
    RequestDatabaseFlush();
    reply.object["response_uri"] = ::Json::Element(operation->GetResponseUri());
}

void GameSessionRootResource::AddSession(Product& product, int32_t number) {
    std::lock_guard<std::recursive_mutex> guard(sessionLock_);
    const UriKey name(product.GetUid(), false);
    NodeRef child = GetChild(name);
    // The cast gives null both for a missing child and for one of another type, so either case
    // leads to a new tracker. If the tree refuses it, no instance is added.
    if (dynamic_cast<SessionTracker*>(child.get()) == nullptr) {
        child = NodeRef(new SessionTracker(name, &product));
        if (!AddChild(child.get(), false)) return;
    }
    static_cast<SessionTracker*>(child.get())->AddInstance(number);
}

void GameSessionRootResource::RemoveProductSessions(const std::string& uid) {
    std::lock_guard<std::recursive_mutex> guard(sessionLock_);
    RemoveChild(UriKey(uid, false));
}

// ---- /gamesession/<uid> -------------------------------------------------------------------------

SessionTracker::SessionTracker(const UriKey& key, Product* product)
    : CompositeResource(key), product_(product) {}

SessionTracker::~SessionTracker() = default;

void SessionTracker::AddInstance(int32_t number) {
    const UriKey name(std::to_string(number), false);
    if (NodeRef child = GetChild(name)) {
        auto* instance = dynamic_cast<SessionInstance*>(child.get());
        // An instance that still stands for this session is kept, so adding the same number again
        // changes nothing. If number 1 belonged to pid 500 and now belongs to pid 620, the
        // identities differ and the instance is replaced.
        if (instance != nullptr && product_ && instance->StandsFor(product_->GetSession(number))) return;
        // Its session ended and the number went to a new one; the old instance must not answer
        // for it.
        RemoveChild(name);
    }
    NodeRef instance(new SessionInstance(name, product_.get(), number));
    AddChild(instance.get(), false);
}

bool SessionTracker::OnDelete(const RequestContext& context, JsonReply& reply) {
    // Each instance in child order, as its own DELETE would.
    ::Json::Object listing;
    CompositeResource::Describe(listing, 1, "sessions");
    if (const ::Json::Element* names = listing.Find("sessions"); names != nullptr && names->IsObject()) {
        for (const ::Json::Member& member : names->AsObject()) {
            // Looked up again by name and held by a reference while it is ended; a child that has
            // gone since the listing gives null and is skipped.
            NodeRef child = GetChild(UriKey(member.name, false));
            if (auto* instance = dynamic_cast<SessionInstance*>(child.get())) {
                JsonReply ignored;
                instance->OnDelete(context, ignored);
            }
        }
    }
    RequestDatabaseFlush();
    return CompositeResource::OnDelete(context, reply);
}

// ---- /gamesession/<uid>/<id> --------------------------------------------------------------------

SessionInstance::SessionInstance(const UriKey& key, Product* product, int32_t number)
    : Resource(key), product_(product), number_(number) {
    // Without a session under this number the instance stays unbound, and neither DELETE nor the
    // destructor then asks the product to end anything.
    if (const GameSessionRef session = product_ ? product_->GetSession(number) : GameSessionRef()) {
        identity_ = session->GetIdentity();
        bound_ = true;
    }
}

SessionInstance::~SessionInstance() {
    if (product_ && bound_) product_->EndSession(number_, false, &identity_);
}

bool SessionInstance::StandsFor(const GameSessionRef& session) const {
    return bound_ && session && session->GetIdentity() == identity_;
}

void SessionInstance::OnGet(const RequestContext& context, JsonReply& reply) {
    (void)context;
    if (product_) product_->GetSessionStatus(number_, reply.object);
    reply.status = 200;
}

void SessionInstance::OnPost(const RequestContext& context, JsonReply& reply) {
    (void)context;
    reply.status = 405;
}

bool SessionInstance::OnDelete(const RequestContext& context, JsonReply& reply) {
    (void)context;
    if (product_ && bound_) product_->EndSession(number_, true, &identity_);
    // Keeps the destructor from ending the session a second time.
    bound_ = false;
    RequestDatabaseFlush();
    reply.status = 200;
    return true;
}

void SessionInstance::Describe(::Json::Object& object, int depth, const std::string& name) {
    (void)depth;
    ::Json::Object status;
    if (product_) product_->GetSessionStatus(number_, status);
    object[name] = ::Json::Element(std::move(status));
}

// ---- Mounting and restoring ---------------------------------------------------------------------

NodeRef FindGameSessionRoot() {
    return ResourceDatabase::Instance().Find(RootKey());
}

void MountGameSessionRoot() {
    if (GetAgentOptions().adminMode) return;
    NodeRef root = ResourceDatabase::Instance().Find(UriKey("/", true));
    auto* composite = dynamic_cast<CompositeResource*>(root.get());
    if (composite == nullptr) return;
    // The root is created only when absent, but sessions are restored either way.
    if (!composite->GetChild(UriKey("gamesession", true))) {
        NodeRef sessions(new GameSessionRootResource(UriKey("gamesession", true)));
        composite->AddChild(sessions.get());
    }
    NodeRef sessions = FindGameSessionRoot();
    if (auto* sessionRoot = dynamic_cast<GameSessionRootResource*>(sessions.get()))
        GameResource::RestoreAllSessions(*sessionRoot);
}

namespace {

// The value is not used; initializing it runs the registration during static initialization. The
// type name matches what GetTypeName returns.
const bool g_registered = [] {
    RegisterResourceType("gamesessionroot",
                         [](const UriKey& key) -> UriNode* { return new GameSessionRootResource(key); });
    AddResourceTreeBuilder(MountGameSessionRoot);
    return true;
}();

}  // namespace

}  // namespace Agent
