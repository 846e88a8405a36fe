// The resource /install: a POST either adopts an installation that exists on disk ("install_dir")
// or composes the product's install configuration and hands it to the install task
// /install/<uid>, created on the first request for the uid. Kept in agent.db as "installroot";
// its tasks as the saved-task type "install".
#pragma once

#include <cstdint>
#include <string>

#include "Agent/Products/InstallRequest.h"
#include "Agent/Resources/Resource.h"

namespace Agent {

class InstallRootResource : public BaseRootResource {
public:
    using BaseRootResource::BaseRootResource;
    const char* GetTypeName() const override { return "installroot"; }
    void OnPost(const RequestContext& context, JsonReply& reply) override;

    // 0 with the configuration, or the failure's code (2311 when the source cannot be read).
    static int32_t ComposeConfiguration(const InstallRequest& request, const ::Json::Object& body,
                                        ::Json::Object* configuration);

private:
    void AdoptInstallation(const InstallRequest& request, JsonReply& reply);
};

// Builds /install under / unless it exists (the Agent's tree builder runs it).
void MountInstallRoot();

}  // namespace Agent
