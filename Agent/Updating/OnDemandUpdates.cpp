// "patch on demand" products update through the on-demand updater, and a saved update task of
// any product is taken up again after a restart through its product's updater.
#include "Agent/Products/Operation.h"
#include "Agent/Products/Product.h"
#include "Agent/Tasks/AsyncTask.h"
#include "Agent/Updating/OnDemandUpdater.h"
#include "Agent/Updating/ProductUpdaters.h"

namespace Agent {

namespace {

IAsyncHandler* ResumeUpdate(const std::string& uid, const ::Json::Element* config, AsyncTaskResource& task) {
    (void)config;
    (void)task;
    return ResumeProductUpdater(uid);
}

const bool g_registered = [] {
    RegisterProductUpdater("patch on demand", [](Product& product, Operation& operation) -> IAsyncHandler* {
        return new OnDemandUpdater(&product, &operation);
    });
    RegisterTaskHandlerType("update", ResumeUpdate);
    return true;
}();

}  // namespace

}  // namespace Agent
