// The update component that brings a product to its target build from a patch archive already
// lying in the product's "Updates" folder: it announces the archive's size, waits for its owner's
// go signal, runs the installer engine on the archive under the product's patch code and checks
// the build the product reached. Its task thread is "AgentUpdater".
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "Agent/AgentInstaller/Source/Engine/RunInstaller.h"
#include "Agent/Engine/ListenerRegistry.h"
#include "Agent/Engine/UpdateComponent.h"
#include "Agent/Engine/UpdateListener.h"
#include "Agent/Products/Product.h"
#include "System/Jobs/Job.h"

namespace Agent {

class Updater : public IUpdateComponent, public ListenerRegistry<UpdateListener> {
public:
    // The target build is the product's current (latest) version at this point.
    explicit Updater(Product* product);
    ~Updater() override;

    void AddUpdateListener(UpdateListener* listener) override { AddListener(listener); }
    void RemoveUpdateListener(UpdateListener* listener) override { RemoveListener(listener); }

    // The owner's go signal: the announced archive may now be applied.
    void Proceed();
    int Run() override;
    void OnCancel() override;

    // The build part of the product's version file, read afresh; -1 when it has none.
    static int32_t ReadInstalledBuild(Product& product);
    // The archive of the Updates folder to apply next for the installed build; empty when none.
    std::string FindLocalPatch();
    // False when the run must end without a further report (cancelled, or the failure reported).
    bool ApplyLocalPatch();

    int64_t GetPatchSize() const { return patchSize_; }
    int32_t GetTargetBuild() const { return targetBuild_; }

private:
    // The engine's answer; `error` gets the message the engine recorded in this run.
    int RunInstallerEngine(const std::string& archive, std::string* error);
    void OnInstallProgress(double fraction);
    void OnInstallStatus(int32_t code);
    void ReportFailure(const std::string& message);
    bool Cancelled() const { return cancelRequested_.load(); }

    Vexmoor::Jobs::RefPtr<Product> product_;
    int64_t patchSize_ = 0;
    int32_t targetBuild_ = 0;
    std::atomic<bool> cancelRequested_{false};
    std::mutex waitLock_;
    std::condition_variable wake_;
    bool proceed_ = false;                // guarded by waitLock_
    InstallerEngineTicket engineTicket_;  // held while our run has the installer engine
};

}  // namespace Agent
