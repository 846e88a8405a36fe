// The update component "Patch Application": applies a product's patch archives while the
// download engine still fetches them. It hears the engine's pieces, catalogues the product's
// archives, runs each file's job once its pieces are present and reports per-section progress to
// its update listeners. LooseFilePatcher extracts loose files instead of filling cache archives,
// and in verify-only mode only tells whether some loose file differs from the archives.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "Agent/Engine/ListenerRegistry.h"
#include "Agent/Engine/PieceListener.h"
#include "Agent/Engine/UpdateComponent.h"
#include "Agent/Patcher/Catalog.h"
#include "Agent/Patcher/PatchArchiveSet.h"
#include "Agent/Patcher/PatcherScript.h"
#include "System/Jobs/Job.h"

namespace Agent {

class Product;

// Ends a patcher run with an error code for the listeners.
class ErrorCodeException : public std::runtime_error {
public:
    explicit ErrorCodeException(int32_t code) : std::runtime_error("error_code"), code_(code) {}
    int32_t GetCode() const { return code_; }

private:
    int32_t code_;
};

class Patcher : public IUpdateComponent, public PieceListener {
public:
    // Error code of a run whose files did not all patch.
    static constexpr int32_t kApplyFailed = 2600;

    explicit Patcher(Product* product);
    // Cancels the task and waits for its thread before anything is freed.
    ~Patcher() override;

    // The (local, overall) rate-limit pair of the run, kept for its owner.
    void SetRateLimits(const std::vector<int32_t>& limits);
    std::vector<int32_t> GetRateLimits() const;

    void AddUpdateListener(UpdateListener* listener) override { listeners_.AddListener(listener); }
    void RemoveUpdateListener(UpdateListener* listener) override { listeners_.RemoveListener(listener); }

    bool Start() override;
    int Run() override;
    // Stops every wait, the archive set's open walk and the catalogue's loops.
    void OnCancel() override;

    // The download engine's notifications (any thread).
    void OnPieceCompleted(int32_t piece, bool all) override;
    void OnFileList(const std::vector<Shared::BitTorrent::FileInfo>& files, int32_t pieceLength) override;
    void OnPriorities(const Scoped<PriorityInfo>& priorities) override;
    void OnDownloadRate(int32_t) override {}
    // The engine begins with the files in place: the archives may be opened.
    void OnCheckingStarted() override;
    void OnFinished() override {}

    // Test access to the run's state.
    Catalog* GetCatalog() { return catalog_.get(); }

protected:
    Patcher(Product* product, std::string name);

    virtual void LoadArchives();
    virtual void Prepare();
    virtual bool SkipsProcessing() const { return false; }
    // A scripted run's stand-in for a verify walk that found a difference.
    virtual void OnUpdateNeeded() {}
    // The catalogue's callbacks: progress and the end of a section, passed to the listeners.
    void OnSectionProgress(int32_t source, int32_t section, int64_t done);
    void OnSectionDone(int32_t source, int32_t section);

    // Creates the set when there is none and loads it; a failure throws its code.
    void LoadArchiveSet(bool loose);

    // The catalogue for the loaded set with its callbacks bound to this patcher.
    void MakeCatalog(ICacheResolver* resolver, int32_t flags);
    // Waits until `ready` holds or the run is cancelled; false when cancelled.
    bool WaitFor(const std::function<bool()>& ready);
    // Searches every archive of the set in priority order, then closes the search.
    void SearchArchives();
    void ReportInitialized();
    void ReportProgress();
    void NotifyAll(const ListenerRegistry<UpdateListener>::Call& call) { listeners_.Notify(call); }
    bool Cancelled() const { return cancelled_.load(); }

    Vexmoor::Jobs::RefPtr<Product> product_;
    ListenerRegistry<UpdateListener> listeners_;
    std::unique_ptr<PatchArchiveSet> archiveSet_;
    std::unique_ptr<Catalog> catalog_;
    ArchiveHelperRef lastPatchArchive_;

private:
    int RunScripted(const PatcherScript& script);
    void ProcessingLoop();
    // Feeds what arrived to the catalogue; false when nothing came within the wait.
    bool DrainPieces(uint32_t milliseconds);
    void ApplySectionChanges();
    void ReleaseCatalog();
    bool ScriptForRun(PatcherScript* script);

    std::atomic<bool> cancelled_{false};
    std::vector<Shared::BitTorrent::FileInfo> torrentFiles_;
    int32_t pieceSize_ = -1;

    // Guards what the engine's thread hands over, and the three events.
    std::mutex pieceLock_;
    std::condition_variable pieceSignal_;
    std::vector<int32_t> completedPieces_;
    bool downloadComplete_ = false;
    bool pieceArrived_ = false;
    bool filesReady_ = false;
    Scoped<PriorityInfo> priorityInfo_;

    // Guards the archive set and catalogue pointers against a cancel during their release.
    std::mutex patcherLock_;
    mutable std::mutex rateLock_;
    std::vector<int32_t> rateLimits_;
    std::vector<int32_t> appliedThresholds_;
};

class LooseFilePatcher : public Patcher {
public:
    explicit LooseFilePatcher(Product* product);

    // Verify-only: find out whether loose files differ, write nothing. Set before Start.
    void SetVerifyOnly(bool verifyOnly) { verifyOnly_ = verifyOnly; }
    bool IsVerifyOnly() const { return verifyOnly_; }
    // Called once when the verify walk finds a loose file that differs. Set before Start.
    void SetUpdateNeededCallback(std::function<void()> callback) { updateNeeded_ = std::move(callback); }
    // The names the repair knows them by.
    void SetCheckMode(bool check) { SetVerifyOnly(check); }
    bool GetCheckMode() const { return verifyOnly_; }
    void SetFilesNeedPatchCallback(std::function<void()> callback) {
        SetUpdateNeededCallback(std::move(callback));
    }

protected:
    void LoadArchives() override;
    void Prepare() override;
    bool SkipsProcessing() const override { return verifyOnly_; }
    void OnUpdateNeeded() override;

private:
    bool verifyOnly_ = false;
    std::function<void()> updateNeeded_;
};

}  // namespace Agent
