// The game sessions as resources: POST /gamesession starts a product's game, /gamesession/<uid>
// lists and ends the product's sessions, /gamesession/<uid>/<id> answers and ends one. None of
// them reaches agent.db: the product records its running sessions itself, and the resources come
// back from that record after a restart.
#pragma once

#include <mutex>
#include <string>

#include "Agent/Products/GameResource.h"
#include "Agent/Resources/Resource.h"

namespace Agent {

// The resource /gamesession.
class GameSessionRootResource : public BaseRootResource {
public:
    using BaseRootResource::BaseRootResource;
    const char* GetTypeName() const override { return "gamesessionroot"; }
    void OnPost(const RequestContext& context, JsonReply& reply) override;

    // Makes sure /gamesession/<uid> and /gamesession/<uid>/<number> exist.
    void AddSession(Product& product, int32_t number);
    // Removes /gamesession/<uid>; the games keep running, the product forgets their sessions.
    void RemoveProductSessions(const std::string& uid);

private:
    std::recursive_mutex sessionLock_;
};

// The resource /gamesession/<uid>.
class SessionTracker : public CompositeResource {
public:
    SessionTracker(const UriKey& key, Product* product);
    ~SessionTracker() override;
    void Save(::Json::Object& object) override { (void)object; }
    // Ends every session of the product, each process that still runs is killed.
    bool OnDelete(const RequestContext& context, JsonReply& reply) override;
    // Makes /gamesession/<uid>/<number> stand for the product's session of that number: an
    // instance left from an ended session of the same number is replaced.
    void AddInstance(int32_t number);

private:
    ProductRef product_;
};

// The resource /gamesession/<uid>/<id>.
class SessionInstance : public Resource {
public:
    SessionInstance(const UriKey& key, Product* product, int32_t number);
    // Forgets the session without ending its process, unless a DELETE ended it already.
    ~SessionInstance() override;
    void Save(::Json::Object& object) override { (void)object; }
    void OnGet(const RequestContext& context, JsonReply& reply) override;
    void OnPost(const RequestContext& context, JsonReply& reply) override;
    bool OnDelete(const RequestContext& context, JsonReply& reply) override;
    void Describe(::Json::Object& object, int depth, const std::string& name) override;
    // Whether the product's session under this number is still the one this instance stands for.
    bool StandsFor(const GameSessionRef& session) const;

private:
    ProductRef product_;
    const int32_t number_;
    // The session this instance stands for, by identity; unbound once a DELETE ended it.
    GameSession::Identity identity_;
    bool bound_ = false;
};

// /gamesession when it exists.
NodeRef FindGameSessionRoot();
// Builds /gamesession under / unless it exists, then brings back the resources of the sessions
// the products restored from agent.db.
void MountGameSessionRoot();

}  // namespace Agent
