// The resource /update: a POST starts the update of an installed product, or joins the one that
// runs, with the handler that the product's update method calls for. Kept in agent.db as
// "updateroot"; its tasks as /update/<uid>.
#pragma once

#include "Agent/Resources/Resource.h"

namespace Agent {

class Product;

class UpdateRootResource : public BaseRootResource {
public:
    using BaseRootResource::BaseRootResource;
    const char* GetTypeName() const override { return "updateroot"; }
    void OnPost(const RequestContext& context, JsonReply& reply) override;

    // Repairs the permissions of the product's install folder (elevated when access is missing);
    // a folder that is gone is only logged. The outcome does not stop the update.
    static void CheckGameFolder(Product& product);
};

// Builds /update under / unless it exists (the Agent's tree builder runs it).
void MountUpdateRoot();

}  // namespace Agent
