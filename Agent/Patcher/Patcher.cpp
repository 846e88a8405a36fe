/*
 * Runs one patch task on its own thread while the download engine's callbacks hand over pieces,
 * file layout and priorities from other threads. Callbacks only record state under pieceLock_ and
 * signal; the run thread picks that state up in WaitFor and DrainPieces and does the catalogue
 * work itself. Run first prepares (load archives, search them, build the catalogue), then pumps
 * jobs until no work is left, and ends by releasing both objects and sending a final error or
 * completion. A cancel may come at any point, so long steps are followed by a check of cancelled_,
 * and patcherLock_ guards the pointers that OnCancel reaches through.
 */
#include "Agent/Patcher/Patcher.h"

#include <algorithm>
#include <chrono>

#include "Agent/Products/Product.h"

namespace Agent {

namespace {

constexpr uint32_t kWaitStepMs = 100;
constexpr int32_t kSections = 3;

// Every piece of the torrent present, all at level 0.
Scoped<PriorityInfo> CompleteDownloadInfo(const std::vector<Shared::BitTorrent::FileInfo>& files) {
    int32_t pieces = 0;
    // Takes the highest piece index rather than a sum, because neighbouring files can share a
    // piece: last pieces 4, 4 and 9 give 10 words. An empty file list gives none.
    for (const Shared::BitTorrent::FileInfo& file : files) pieces = std::max(pieces, file.lastPiece + 1);
    auto record = std::make_unique<Shared::BitTorrent::PieceBucketRecord>();
    record->words.assign(size_t(pieces), 1);
    record->number = 1;
    return Scoped<PriorityInfo>(new PriorityInfo(std::move(record)));
}

}  // namespace

Patcher::Patcher(Product* product) : Patcher(product, "Patch Application") {}

Patcher::Patcher(Product* product, std::string name) : IUpdateComponent(std::move(name)), product_(product) {}

Patcher::~Patcher() {
    // Order matters: the run thread uses the catalogue without a lock, so it must have ended
    // before the release. After a run that ended by itself the release finds both pointers already
    // empty.
    Cancel();
    Wait();
    ReleaseCatalog();
}

void Patcher::SetRateLimits(const std::vector<int32_t>& limits) {
    std::lock_guard<std::mutex> lock(rateLock_);
    rateLimits_ = limits;
}

std::vector<int32_t> Patcher::GetRateLimits() const {
    std::lock_guard<std::mutex> lock(rateLock_);
    return rateLimits_;
}

bool Patcher::ScriptForRun(PatcherScript* script) {
    // A patcher without a product looks its script up under an empty uid. Start and Run each ask
    // anew, so nothing of the script is kept between them.
    return GetPatcherScript(product_ ? product_->GetUid() : std::string(), GetSource(), script);
}

bool Patcher::Start() {
    PatcherScript script;
    if (ScriptForRun(&script) && script.failStart) return false;
    return IUpdateComponent::Start();
}

void Patcher::OnCancel() {
    // The flag is set before patcherLock_ is taken. A catalogue or set created at the same moment
    // is then either seen here and cancelled, or its creator, holding the same lock later, sees
    // the flag and cancels it.
    cancelled_ = true;
    {
        std::lock_guard<std::mutex> hold(patcherLock_);
        if (archiveSet_) archiveSet_->Cancel();
        if (catalog_) catalog_->Cancel();
    }
    { std::lock_guard<std::mutex> hold(pieceLock_); }
    // Taking and dropping pieceLock_ just before this closes a gap: a waiter that had tested the
    // flag but not yet gone to sleep would otherwise miss the signal.
    pieceSignal_.notify_all();
}

void Patcher::OnPieceCompleted(int32_t piece, bool all) {
    {
        std::lock_guard<std::mutex> hold(pieceLock_);
        // Pieces pile up here until DrainPieces swaps the list out, so those that come before the
        // catalogue exists are kept for it.
        completedPieces_.push_back(piece);
        downloadComplete_ = all;
        pieceArrived_ = true;
        // A download found whole when it was added may send neither a check nor priorities:
        // its completion says that the files are in place.
        if (all) filesReady_ = true;
    }
    pieceSignal_.notify_all();
}

void Patcher::OnFileList(const std::vector<Shared::BitTorrent::FileInfo>& files, int32_t pieceLength) {
    std::lock_guard<std::mutex> hold(pieceLock_);
    // No signal follows, since no wait depends on the file list. Prepare copies it once the
    // archives are loaded.
    torrentFiles_ = files;
    pieceSize_ = pieceLength;
}

void Patcher::OnPriorities(const Scoped<PriorityInfo>& priorities) {
    {
        std::lock_guard<std::mutex> hold(pieceLock_);
        priorityInfo_ = priorities;
        // Priorities come only once the engine has its files: a download that skipped its check
        // still lets the run go on.
        filesReady_ = true;
    }
    pieceSignal_.notify_all();
}

void Patcher::OnCheckingStarted() {
    {
        std::lock_guard<std::mutex> hold(pieceLock_);
        filesReady_ = true;
    }
    pieceSignal_.notify_all();
}

// The condition is called with pieceLock_ held, so it may read the guarded fields but must not
// lock again. The step bounds each sleep to 100 ms, after which flag and condition are tested
// afresh. A cancel wins even when the condition already holds.
bool Patcher::WaitFor(const std::function<bool()>& ready) {
    std::unique_lock<std::mutex> hold(pieceLock_);
    while (!ready()) {
        if (cancelled_) return false;
        pieceSignal_.wait_for(hold, std::chrono::milliseconds(kWaitStepMs));
    }
    return !cancelled_;
}

int Patcher::RunScripted(const PatcherScript& script) {
    const int32_t source = GetSource();
    // A condition that never holds leaves cancelling as the only way out of this wait.
    if (script.holdUntilCancelled) WaitFor([] { return false; });
    if (script.silent) return 0;
    if (script.error != 0) {
        NotifyAll([&](UpdateListener& listener) { listener.OnError(source, script.error); });
        return 1;
    }
    if (script.impediment != 0)
        NotifyAll([&](UpdateListener& listener) { listener.OnImpediment(source, script.impediment); });
    const std::vector<int64_t> thresholds =
        script.thresholds.empty() ? std::vector<int64_t>{0} : script.thresholds;
    NotifyAll([&](UpdateListener& listener) { listener.OnInitialized(source, thresholds, 0.0); });
    for (const int64_t value : script.progress)
        NotifyAll([&](UpdateListener& listener) { listener.OnProgress(source, 0, value); });
    if (script.needsPatch) OnUpdateNeeded();
    NotifyAll([&](UpdateListener& listener) { listener.OnComplete(source); });
    return 0;
}

int Patcher::Run() {
    PatcherScript script;
    if (ScriptForRun(&script)) return RunScripted(script);
    const int32_t source = GetSource();
    try {
        Prepare();
        if (!SkipsProcessing()) ProcessingLoop();
    } catch (const ErrorCodeException& error) {
        const int32_t code = error.GetCode();
        NotifyAll([&](UpdateListener& listener) { listener.OnError(source, code); });
        ReleaseCatalog();
        return 1;
    }
    // Read before the release, which destroys the catalogue holding the count. A cancelled run
    // that threw no error returns 0 and sends neither an error nor a completion.
    const int32_t failed = catalog_ ? catalog_->GetFailedCount() : 0;
    ReleaseCatalog();
    if (Cancelled()) return 0;
    if (failed > 0) {
        // Files left unpatched: the product must not be taken as patched.
        NotifyAll([&](UpdateListener& listener) { listener.OnError(source, kApplyFailed); });
        return 1;
    }
    NotifyAll([&](UpdateListener& listener) { listener.OnComplete(source); });
    return 0;
}

void Patcher::OnSectionProgress(int32_t source, int32_t section, int64_t done) {
    NotifyAll([&](UpdateListener& listener) { listener.OnProgress(source, section, done); });
}

void Patcher::OnSectionDone(int32_t source, int32_t section) {
    NotifyAll([&](UpdateListener& listener) { listener.OnSectionComplete(source, section); });
}

void Patcher::MakeCatalog(ICacheResolver* resolver, int32_t flags) {
    // Remembered so that ApplySectionChanges can tell later whether the thresholds moved since the
    // catalogue last got them.
    appliedThresholds_ = GetThresholds();
    auto catalog = std::make_unique<Catalog>(resolver, flags, appliedThresholds_);
    const int32_t source = GetSource();
    catalog->SetProgressCallback(
        [this, source](int32_t section, int64_t done) { OnSectionProgress(source, section, done); });
    catalog->SetSectionDoneCallback([this, source](int32_t section) { OnSectionDone(source, section); });
    // The callbacks are bound before the pointer is published, so no other thread meets a
    // half-prepared catalogue.
    std::lock_guard<std::mutex> hold(patcherLock_);
    catalog_ = std::move(catalog);
    if (cancelled_) catalog_->Cancel();
}

void Patcher::LoadArchiveSet(bool loose) {
    {
        std::lock_guard<std::mutex> hold(patcherLock_);
        if (!archiveSet_) archiveSet_ = std::make_unique<PatchArchiveSet>(loose);
        if (cancelled_) archiveSet_->Cancel();
    }
    // The load itself runs outside patcherLock_; otherwise OnCancel would block on the lock until
    // the walk it wants to stop had finished.
    int32_t code = 0;
    if (loose) {
        code = archiveSet_->LoadLoose(product_.get());
    } else {
        ArchiveHelperRef last;
        code = archiveSet_->Load(product_.get(), &last);
        if (last) lastPatchArchive_ = last;
    }
    if (code != 0) throw ErrorCodeException(code);
}

void Patcher::LoadArchives() {
    LoadArchiveSet(false);
    if (catalog_) return;
    std::string baseFolder;
    const bool hasBase = product_->GetBaseUpdateFilesDir(&baseFolder);
    Vexmoor::Jobs::RefPtr<ICacheResolver> resolver(
        new CacheResolver(product_->GetDataPath(), product_->GetUpdateIdentifier(),
                          product_->GetSelectedLocale(), hasBase ? baseFolder.c_str() : nullptr));
    MakeCatalog(resolver.get(), product_->PerformsOggToWav() ? Catalog::kConvertOgg : 0);
}

void Patcher::SearchArchives() {
    for (const ArchiveHelperRef& archive : archiveSet_->GetArchives()) {
        if (Cancelled()) return;
        // The second argument marks the archive that the load reported as the last patch archive,
        // compared by pointer. On failure the cancel is tested first, so that a search cut short
        // by it is not reported as an archive that failed to open.
        if (!catalog_->SearchArchive(archive.get(), archive.get() == lastPatchArchive_.get())) {
            if (Cancelled()) return;
            throw ErrorCodeException(PatchArchiveSet::kArchiveOpenFailed);
        }
    }
    catalog_->CloseSearch();
}

// Each step needs the one before: files in place, archives loaded, piece layout applied, archives
// searched, then priorities to build from. An early return means a cancel, and Run checks for that
// afterwards.
void Patcher::Prepare() {
    if (!WaitFor([this] { return filesReady_; })) return;
    LoadArchives();
    if (Cancelled()) return;
    std::vector<Shared::BitTorrent::FileInfo> files;
    int32_t pieceSize = -1;
    {
        std::lock_guard<std::mutex> hold(pieceLock_);
        // Copied so that the layout is applied without pieceLock_, which the engine's callbacks
        // need.
        files = torrentFiles_;
        pieceSize = pieceSize_;
    }
    archiveSet_->ApplyFileLayout(files, pieceSize);
    SearchArchives();
    if (Cancelled()) return;
    // A torrent found complete at its check sends no priorities, only its completion.
    if (!WaitFor([this] { return bool(priorityInfo_) || downloadComplete_; })) return;
    Scoped<PriorityInfo> info;
    {
        std::lock_guard<std::mutex> hold(pieceLock_);
        // Real priorities win when there are some. The substitute is made under the lock because
        // it reads torrentFiles_.
        info = priorityInfo_ ? priorityInfo_ : CompleteDownloadInfo(torrentFiles_);
    }
    catalog_->Build(*info);
    if (Cancelled()) return;
    catalog_->ReportDependencies();
    ReportInitialized();
}

void Patcher::ReportInitialized() {
    const int32_t source = GetSource();
    std::vector<int64_t> totals;
    for (int32_t s = 0; s < kSections; ++s) totals.push_back(catalog_->GetSectionTotal(s));
    NotifyAll([&](UpdateListener& listener) { listener.OnInitialized(source, totals, 100.0); });
    // A section may be complete already at this point, so its end is announced here, after the
    // totals it belongs to.
    for (int32_t s = 0; s < kSections; ++s)
        if (catalog_->IsSectionComplete(s))
            NotifyAll([&](UpdateListener& listener) { listener.OnSectionComplete(source, s); });
}

void Patcher::ReportProgress() {
    const int32_t source = GetSource();
    for (int32_t s = 0; s < kSections; ++s) {
        if (catalog_->IsSectionComplete(s)) continue;
        const int64_t done = catalog_->GetSectionDone(s);
        NotifyAll([&](UpdateListener& listener) { listener.OnProgress(source, s, done); });
    }
}

void Patcher::ApplySectionChanges() {
    const std::vector<int32_t> thresholds = GetThresholds();
    // Called on every turn of the processing loop, so the usual case is this comparison alone.
    // After a change the old totals no longer apply: listeners get new ones first, then the
    // progress measured against them.
    if (thresholds == appliedThresholds_) return;
    appliedThresholds_ = thresholds;
    catalog_->SetSections(thresholds);
    ReportInitialized();
    ReportProgress();
}

bool Patcher::DrainPieces(uint32_t milliseconds) {
    std::vector<int32_t> pieces;
    bool complete = false;
    {
        std::unique_lock<std::mutex> hold(pieceLock_);
        // With 0 milliseconds it only takes what is already there. The wait also ends on a cancel,
        // which returns false unless a piece came too.
        if (!pieceArrived_ && milliseconds > 0)
            pieceSignal_.wait_for(hold, std::chrono::milliseconds(milliseconds),
                                  [this] { return pieceArrived_ || cancelled_.load(); });
        if (!pieceArrived_) return false;
        // Flag and list are cleared under one lock, so a piece arriving right after sets the flag
        // again and is found by the next call.
        pieceArrived_ = false;
        pieces.swap(completedPieces_);
        complete = downloadComplete_;
    }
    // Completion stands for every piece, so the collected ones are not fed singly. If 3 and 7
    // came, both are passed on in that order; if 9 then ends the download, one call covers
    // whatever is still queued.
    if (complete) {
        catalog_->OnDownloadComplete();
        return true;
    }
    for (const int32_t piece : pieces) catalog_->OnPieceCompleted(piece);
    return true;
}

// The inner loop updates and pumps until the pump has nothing to run. The last loop then sleeps in
// 100 ms steps while work remains but no job is ready or in flight, still picking up threshold
// changes, and ends as soon as a piece arrives.
void Patcher::ProcessingLoop() {
    while (!Cancelled() && catalog_ && catalog_->HasWork()) {
        while (!Cancelled()) {
            ApplySectionChanges();
            if (catalog_->Update()) {
                // A job still runs: wait for it rather than asking again at once, which would
                // take a core from the pool's one thread.
                catalog_->WaitForFinished(kWaitStepMs);
                continue;
            }
            // With jobs ready the pump has work without more pieces: take what has come and go
            // on; only a pump that may find nothing waits a moment for a piece.
            DrainPieces(catalog_->HasReadyJobs() ? 0 : 1);
            if (!catalog_->PumpJobs()) break;
        }
        // Nothing to run until more pieces come.
        while (!Cancelled() && catalog_->HasWork() && !catalog_->HasReadyJobs() &&
               catalog_->GetInFlightCount() == 0 && !DrainPieces(kWaitStepMs))
            ApplySectionChanges();
    }
}

void Patcher::ReleaseCatalog() {
    std::unique_ptr<Catalog> catalog;
    std::unique_ptr<PatchArchiveSet> set;
    {
        // Pointers are moved out under the lock and destroyed after it, so a concurrent OnCancel
        // finds either a live object or null and does not wait for the destructors. Calling this
        // again does no harm, as the moved-from pointers are null.
        std::lock_guard<std::mutex> hold(patcherLock_);
        catalog = std::move(catalog_);
        set = std::move(archiveSet_);
    }
    catalog.reset();
    set.reset();
    // The last reference to an archive of the set: its file must not outlive the run, since the
    // owner may shut streaming down (and free the streamed file's handle) once the run is over.
    lastPatchArchive_ = nullptr;
}

LooseFilePatcher::LooseFilePatcher(Product* product) : Patcher(product, "Loose File Patcher") {}

void LooseFilePatcher::LoadArchives() {
    LoadArchiveSet(true);
    if (catalog_) return;
    Vexmoor::Jobs::RefPtr<ICacheResolver> resolver(new LooseFileResolver(product_.get()));
    MakeCatalog(resolver.get(), Catalog::kLooseFiles);
}

void LooseFilePatcher::Prepare() {
    // The callback alone selects the path. With it set, nothing waits for the download engine and
    // no priorities are needed: the search by itself decides whether an update is due, and the
    // single total is the number of entries, so 12 entries report {12}.
    if (!updateNeeded_) {
        Patcher::Prepare();
        return;
    }
    LoadArchives();
    if (Cancelled()) return;
    SearchArchives();
    if (Cancelled()) return;
    const int32_t source = GetSource();
    const std::vector<int64_t> totals{int64_t(catalog_->GetEntryCount())};
    NotifyAll([&](UpdateListener& listener) { listener.OnInitialized(source, totals, 1.0); });
    if (catalog_->NeedsUpdate()) updateNeeded_();
}

void LooseFilePatcher::OnUpdateNeeded() {
    if (updateNeeded_) updateNeeded_();
}

}  // namespace Agent
