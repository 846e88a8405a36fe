// The resource /backfill: a POST starts the background download of a product's data, or joins
// the one that runs, and applies the rest of its body to the new download. Kept in agent.db as
// "backfillroot"; its tasks as the saved-task type "backfill", taken up again after a restart.
#pragma once

#include "Agent/Products/BackfillDownloader.h"
#include "Agent/Resources/Resource.h"

namespace Agent {

class BackfillRootResource : public BaseRootResource {
public:
    using BaseRootResource::BaseRootResource;
    const char* GetTypeName() const override { return "backfillroot"; }
    void OnPost(const RequestContext& context, JsonReply& reply) override;

    // A downloader of the product's data sets (with "NEXT" when backgroundDownload is set), its
    // priority file and sparse setting, over a copy of the engine's settings; not yet referenced.
    static BackfillDownloader* CreateDownloader(Product& product, bool backgroundDownload);
    // "background_download" of a request or a saved task's "config"; false when absent or not a
    // boolean.
    static bool ReadBackgroundDownload(const ::Json::Element* object);
};

// Builds /backfill under / unless it exists (the Agent's tree builder runs it).
void MountBackfillRoot();

}  // namespace Agent
