// The resource /agent/download: the download information of every running install, update and
// background download, with the download engine's speed figures and its two switches, which it
// keeps in agent.db (as "download") across restarts. It takes no changes over HTTP.
#pragma once

#include "Agent/Engine/DownloadEngine.h"
#include "Agent/Resources/Resource.h"

namespace Agent {

class DownloadResource : public CompositeResource {
public:
    explicit DownloadResource(const UriKey& key);
    ~DownloadResource() override;

    const char* GetTypeName() const override { return "download"; }
    void OnGet(const RequestContext& context, JsonReply& reply) override;
    // Answers 200 and changes nothing.
    void OnPost(const RequestContext& context, JsonReply& reply) override;
    void Save(::Json::Object& object) override;
    // The stored record: the peak, the stored mean as the ring's one sample, and the switches
    // that it holds.
    void Load(const ::Json::Element& element) override;

private:
    DownloadEngine* engine_;  // one reference held; null without an engine
};

// Puts /agent/download in place: the one agent.db held, else a new one.
void MountDownloadResource();

}  // namespace Agent
