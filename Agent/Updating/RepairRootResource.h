// The resource /repair: a POST starts the repair of an installed product on its own thread, or
// answers the repair that runs. Kept in agent.db as "repairroot".
#pragma once

#include "Agent/Resources/Resource.h"

namespace Agent {

class RepairRootResource : public BaseRootResource {
public:
    using BaseRootResource::BaseRootResource;
    const char* GetTypeName() const override { return "repairroot"; }
    void OnPost(const RequestContext& context, JsonReply& reply) override;
};

// Builds /repair under / unless it exists (the Agent's tree builder runs it).
void MountRepairRoot();

}  // namespace Agent
