// The administrator Agent's /admin: runs the administrator commands posted to it as JSON.
#pragma once

#include "Agent/Resources/Resource.h"

namespace Agent {

class AdminRootResource : public BaseRootResource {
public:
    using BaseRootResource::BaseRootResource;
    const char* GetTypeName() const override { return "adminroot"; }
    // 400 {"error": 2311} when the body makes no command; 200, with {"error": 2115} when the
    // command failed.
    void OnPost(const RequestContext& context, JsonReply& reply) override;
};

// Creates /admin under the root when there is none.
bool RegisterAdminRoot();

}  // namespace Agent
