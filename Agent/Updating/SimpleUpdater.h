// The task that runs one updater implementation on its own thread and answers status requests
// for it: the Agent's self-update ("Agent Self Update"), simple-update products and the launcher
// ("Update <product>").
#pragma once

#include <memory>
#include <string>

#include "Agent/Tasks/AsyncTask.h"
#include "Agent/Updating/UpdaterImpl.h"

namespace Agent {

class Operation;
class Product;

class SimpleUpdater : public IAsyncHandler {
public:
    // Takes the implementation; the task is exclusive when the implementation is.
    SimpleUpdater(std::unique_ptr<UpdaterImpl> impl, const std::string& name);
    // Cancels the task and waits for it before the implementation goes.
    ~SimpleUpdater() override;

    int Run() override;
    void OnCancel() override;
    // "state", then "progress", "error", "critical_update", "update_applied", and the three
    // completion members once a pass ended up to date; 200.
    int32_t GetStatus(::Json::Object& reply) override;
    void SaveConfig(const std::string& name, ::Json::Object& object) override;
    const char* GetTypeName() const override { return "simple_update"; }

    // The admitted operation the task holds until its work ends.
    void HoldOperation(Operation* operation);
    UpdaterImpl& Impl() { return *impl_; }

private:
    std::unique_ptr<UpdaterImpl> impl_;
    std::mutex operationLock_;
    Vexmoor::Jobs::RefPtr<Operation> operation_;
};

// A product's updater by its update method: "simple update" and "client update" (the launcher);
// null for any other method.
SimpleUpdater* CreateSimpleUpdater(Product& product);
// The Agent's self-updater over the patch URL of its channel; restartPath is what starts the
// newest build (the Switcher in the Agent's root).
SimpleUpdater* CreateAgentSelfUpdater(const std::string& patchUrl, const std::string& restartPath,
                                      const std::string& channel);

}  // namespace Agent
