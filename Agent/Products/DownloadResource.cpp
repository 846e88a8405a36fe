/*
 * Reports the running downloads together with the engine's speed figures and switches, and carries
 * those figures and switches across restarts. A GET collects the information from the task
 * handlers under three roots and reads the rest from the engine; Save and Load move the engine's
 * values to and from the stored record. The resource holds no figures itself, only an engine
 * reference from constructor to destructor, and its methods cope with a null engine. Mounting
 * prefers the node already registered from agent.db over a new one.
 */
#include "Agent/Products/DownloadResource.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "Agent/Database/DatabaseFile.h"
#include "Agent/Engine/DownloadInfoProvider.h"
#include "Agent/Options/AgentOptions.h"
#include "Agent/Resources/ResourceDatabase.h"
#include "Agent/Root/AgentRootResource.h"
#include "Agent/Tasks/AsyncTask.h"

namespace Agent {

namespace {

// A stored speed is a JSON number, which a hand-edited agent.db may set far outside 64 bits; the
// cast of such a double is undefined, so it is clamped first.
int64_t StoredSpeed(double value) {
    // Tested first because NaN fails both comparisons below and would reach the cast.
    if (std::isnan(value)) return 0;
    // A double cannot hold 2^63 - 1, so this literal is 2^63 itself, which no longer fits; hence
    // >= and not >. A stored 1e30 comes back as the largest int64_t.
    if (value >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return int64_t(value);
}

}  // namespace

DownloadResource::DownloadResource(const UriKey& key)
    : CompositeResource(key), engine_(DownloadEngine::Instance()) {}

DownloadResource::~DownloadResource() {
    if (engine_ != nullptr) engine_->Release();
}

void DownloadResource::OnGet(const RequestContext& context, JsonReply& reply) {
    (void)context;
    using E = ::Json::Element;
    reply.status = 200;
    ResourceDatabase& database = ResourceDatabase::Instance();
    // Taken once before the loop, so the three roots are answered from the same list of nodes.
    const auto entries = database.Snapshot();
    for (const char* rootName : {"/install", "/update", "/backfill"}) {
        const UriKey rootKey(rootName, true);
        NodeRef root = database.Find(rootKey);
        // The cast of a null node is null, so a root that does not exist is passed over just like
        // one of another type.
        if (dynamic_cast<CompositeResource*>(root.get()) == nullptr) continue;
        for (const auto& [key, node] : entries) {
            // Direct children only: /backfill/game1 belongs to /backfill, a key one level deeper
            // does not.
            if (!(key.Parent() == rootKey)) continue;
            auto* task = dynamic_cast<AsyncTaskResource*>(node.get());
            if (task == nullptr) continue;
            // A task without a handler gives null here as well, as does a handler that offers no
            // download information.
            auto* provider = dynamic_cast<IDownloadInfoProvider*>(task->GetHandler());
            if (provider == nullptr) continue;
            ::Json::Object information;
            provider->WriteDownloadInfo(information);
            // Named by the last part of the key alone, "game1" for /backfill/game1. Should two
            // roots hold the same name, the root later in the list above provides the entry.
            reply.object[key.Name().text] = E(std::move(information));
        }
    }
    const bool p2p = engine_ != nullptr && engine_->IsP2PEnabled();
    reply.object["maxspeed"] = E(double(engine_ != nullptr ? engine_->PeakSpeed() : 0));
    // The latest sample, for display; Save stores the mean under this same name.
    reply.object["avgspeed"] = E(double(engine_ != nullptr ? engine_->LastSpeedSample() : 0));
    reply.object["ignorespeedtest"] = E(engine_ != nullptr && engine_->IgnoreSpeedTest());
    reply.object["p2penabled"] = E(p2p);
}

void DownloadResource::OnPost(const RequestContext& context, JsonReply& reply) {
    (void)context;
    reply.status = 200;
}

void DownloadResource::Save(::Json::Object& object) {
    using E = ::Json::Element;
    ::Json::Object record;
    record["maxspeed"] = E(double(engine_ != nullptr ? engine_->PeakSpeed() : 0));
    record["avgspeed"] = E(double(engine_ != nullptr ? engine_->MeanSpeed() : 0));
    record["ignorespeedtest"] = E(engine_ != nullptr && engine_->IgnoreSpeedTest());
    // Without an engine the record says true, whereas OnGet reports false in that case: the saved
    // value is the default for a later start, not the present state.
    record["p2penabled"] = E(engine_ == nullptr || engine_->IsP2PEnabled());
    object[GetTypeName()] = E(std::move(record));
}

void DownloadResource::Load(const ::Json::Element& element) {
    if (engine_ == nullptr || !element.IsObject()) return;
    const ::Json::Object& record = element.AsObject();
    const ::Json::Element* peak = record.Find("maxspeed");
    const ::Json::Element* mean = record.Find("avgspeed");
    // Must come before the mean: RestoreSpeedRecord below is passed the peak read back from the
    // engine. A record with only "avgspeed" therefore keeps the peak the engine already has.
    if (peak != nullptr && peak->IsNumber()) engine_->SetPeakSpeed(StoredSpeed(peak->AsNumber()));
    if (mean != nullptr && mean->IsNumber())
        engine_->RestoreSpeedRecord(engine_->PeakSpeed(), StoredSpeed(mean->AsNumber()));
    const ::Json::Element* ignore = record.Find("ignorespeedtest");
    // A switch that is absent or not a boolean leaves the engine's own setting alone.
    if (ignore != nullptr && ignore->IsBoolean()) engine_->SetIgnoreSpeedTest(ignore->AsBoolean());
    const ::Json::Element* p2p = record.Find("p2penabled");
    if (p2p != nullptr && p2p->IsBoolean()) engine_->SetP2PEnabled(p2p->AsBoolean());
}

void MountDownloadResource() {
    if (GetAgentOptions().adminMode) return;
    ResourceDatabase& database = ResourceDatabase::Instance();
    NodeRef agent = database.Find(AgentRootKey());
    auto* composite = dynamic_cast<CompositeResource*>(agent.get());
    if (composite == nullptr || composite->GetChild(UriKey("download", true))) return;
    // The record agent.db held is registered already; /agent keeps no list of its children.
    NodeRef stored = database.Find(AgentRootKey().Joined(UriKey("download", true)));
    if (dynamic_cast<DownloadResource*>(stored.get()) != nullptr) {
        composite->AddChildAt(UriKey("download", true), stored.get());
        return;
    }
    NodeRef download(new DownloadResource(UriKey("download", true)));
    composite->AddChild(download.get());
}

namespace {

const bool g_registered = [] {
    // The name must equal GetTypeName(), under which Save writes the record.
    RegisterResourceType("download", [](const UriKey& key) -> UriNode* { return new DownloadResource(key); });
    AddResourceTreeBuilder(MountDownloadResource);
    return true;
}();

}  // namespace

}  // namespace Agent
