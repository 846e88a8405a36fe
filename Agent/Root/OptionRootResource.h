// The resource /option: whether peer-to-peer transfer is enabled and whether the download speed
// test is skipped, read and changed by clients. The values live in the download engine and
// survive restarts through /agent/download's record; this resource's own record is empty.
#pragma once

#include "Agent/Resources/Resource.h"

namespace Agent {

class OptionRootResource : public CompositeResource {
public:
    using CompositeResource::CompositeResource;
    const char* GetTypeName() const override { return "optionroot"; }
    void OnGet(const RequestContext& context, JsonReply& reply) override;
    // "response_uri" "/option", or 400 with "error" 2311 when the body cannot be applied.
    void OnPost(const RequestContext& context, JsonReply& reply) override;
    void Save(::Json::Object& object) override;
    void Load(const ::Json::Element& element) override;

    // Sets the engine's two switches from the object (an empty one restores the defaults) and
    // asks for a database flush when a value changed. False, with nothing changed, when a value
    // has a type other than boolean or empty object.
    static bool ApplyOptions(const ::Json::Object& object);
    // One key, matched exactly: absent keeps *value, {} sets the default, a boolean sets itself;
    // any other value fails.
    static bool ReadFlag(const ::Json::Object& object, const char* key, bool defaultValue, bool* value);
};

// Builds /option under / unless it exists (the Agent's tree builder runs it).
void MountOptionRoot();

}  // namespace Agent
