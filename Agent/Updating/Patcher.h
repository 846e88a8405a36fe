// The patch-application components of an update chain: `Patcher` checks and applies the archive
// patches of a product, `LooseFilePatcher` those of its loose files. Until the patch engine is
// part of the Agent both are stand-ins that find nothing to patch: they report every section as
// done. Tests script what they report (thresholds, progress, errors, a hold until cancelled).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Agent/Engine/ListenerRegistry.h"
#include "Agent/Engine/PieceListener.h"
#include "Agent/Engine/UpdateComponent.h"
#include "System/Jobs/Job.h"

namespace Agent {

class Product;

// What a stand-in reports for one run, in this order: (after a hold until cancelled) an error
// or nothing at all, else an impediment, the thresholds, the progress values, the files-need-
// patching call, then completion.
struct PatcherScript {
    bool failStart = false;           // Start fails
    bool holdUntilCancelled = false;  // nothing is reported before a cancel
    bool silent = false;              // ends without reporting anything
    int32_t error = 0;                // reported through OnError instead of the work
    int32_t impediment = 0;           // reported through OnImpediment before the thresholds
    std::vector<int64_t> thresholds;  // OnInitialized; empty: one section with nothing to patch
    std::vector<int64_t> progress;    // OnProgress values of section 0
    bool needsPatch = false;          // LooseFilePatcher: calls its files-need-patching callable
};

// Answers the script of a run for (product uid, source number); false: the stand-in's own
// behaviour. Installed by tests; an empty function removes it.
using PatcherScriptSource =
    std::function<bool(const std::string& uid, int32_t source, PatcherScript* script)>;
void SetPatcherScriptSource(PatcherScriptSource source);

class Patcher : public IUpdateComponent, public PieceListener {
public:
    explicit Patcher(Product* product);
    ~Patcher() override;

    // The (local, overall) rate-limit pair the patching runs with.
    void SetRateLimits(const std::vector<int32_t>& limits);
    std::vector<int32_t> GetRateLimits() const;

    void AddUpdateListener(UpdateListener* listener) override { listeners_.AddListener(listener); }
    void RemoveUpdateListener(UpdateListener* listener) override { listeners_.RemoveListener(listener); }

    bool Start() override;
    int Run() override;
    void OnCancel() override;

    // As a piece listener of a download the patcher would patch what arrives; nothing yet.
    void OnPieceCompleted(int32_t, bool) override {}
    void OnFileList(const std::vector<Shared::BitTorrent::FileInfo>&, int32_t) override {}
    void OnPriorities(const Scoped<PriorityInfo>&) override {}
    void OnDownloadRate(int32_t) override {}
    void OnCheckingStarted() override {}
    void OnFinished() override {}

protected:
    Patcher(Product* product, std::string name);
    // Called when the run found loose files that need patching (LooseFilePatcher).
    virtual void OnFilesNeedPatching() {}
    PatcherScript ScriptForRun();
    // Waits until the component is cancelled.
    void WaitForCancel();

    Vexmoor::Jobs::RefPtr<Product> product_;
    ListenerRegistry<UpdateListener> listeners_;

private:
    mutable std::mutex mutex_;
    std::condition_variable cancelled_;
    bool cancelSeen_ = false;
    std::vector<int32_t> rateLimits_;
};

class LooseFilePatcher : public Patcher {
public:
    explicit LooseFilePatcher(Product* product);

    // In check mode the patcher only finds what needs patching.
    void SetCheckMode(bool check) { checkMode_ = check; }
    bool GetCheckMode() const { return checkMode_; }
    void SetFilesNeedPatchCallback(std::function<void()> callback);

protected:
    void OnFilesNeedPatching() override;

private:
    bool checkMode_ = false;
    std::mutex callbackMutex_;
    std::function<void()> filesNeedPatch_;
};

}  // namespace Agent
