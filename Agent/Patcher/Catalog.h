// The patch catalogue: every logical file of a product's archives (highest priority first), the
// chain of archives each must be read from, the torrent pieces each still waits for, and the jobs
// made of ready files, run on the catalogue's own one-thread pool in priority order. Its counts
// per priority level are the sections the patcher reports; it also answers whether any loose
// file differs from the archives.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Agent/Engine/PriorityInfo.h"
#include "Agent/Patcher/ArchiveHelper.h"
#include "Agent/Patcher/CacheResolver.h"
#include "Agent/Patcher/KeyedTable.h"
#include "System/Jobs/JobController.h"

namespace Agent {

// One place an entry can be read from.
class File : public Vexmoor::Lock::RefCounted {
public:
    File(ArchiveHelper* archive, int32_t firstPiece, int32_t lastPiece)
        : archive(archive), firstPiece(firstPiece), lastPiece(lastPiece) {}
    Vexmoor::Jobs::RefPtr<ArchiveHelper> archive;
    // The torrent pieces that hold the file's bytes; both -1 outside the torrent.
    int32_t firstPiece;
    int32_t lastPiece;
};

// One logical file.
class CatalogEntry : public Vexmoor::Lock::RefCounted {
public:
    explicit CatalogEntry(std::string name, bool complete = false)
        : name(std::move(name)), complete(complete) {}
    std::string name;
    // The source chain reaches data that needs nothing older (a whole file or a delete marker).
    bool complete;
    std::vector<Vexmoor::Jobs::RefPtr<File>> sources;  // highest priority first
    int32_t pendingPieces = 0;
    int32_t level = -1;
    int32_t attempts = 0;  // jobs built for it that failed or were refused
};

class Catalog : public Vexmoor::Jobs::JobController {
public:
    static constexpr int32_t kConvertOgg = 1;
    static constexpr int32_t kLooseFiles = 2;
    static constexpr int32_t kPumpBudget = 10;
    // Runs a job gets: a failed or refused job is tried once more at a later pump.
    static constexpr int32_t kMaxAttempts = 2;

    using ProgressCallback = std::function<void(int32_t section, int64_t done)>;
    using SectionDoneCallback = std::function<void(int32_t section)>;
    using EntryRef = Vexmoor::Jobs::RefPtr<CatalogEntry>;
    using JobRef = Vexmoor::Jobs::RefPtr<Vexmoor::Jobs::Job>;

    // flags: kConvertOgg, kLooseFiles. thresholds: ascending upper levels of sections 0, 1, ...
    Catalog(ICacheResolver* resolver, int32_t flags, const std::vector<int32_t>& thresholds);
    ~Catalog() override;

    void SetProgressCallback(ProgressCallback callback) { progress_ = std::move(callback); }
    void SetSectionDoneCallback(SectionDoneCallback callback) { sectionDone_ = std::move(callback); }

    // Catalogues every name of the archive's views; false when the catalogue is closed or an
    // enumeration failed. The lowest-priority patch archive ends what older archives may add.
    bool SearchArchive(ArchiveHelper* archive, bool lastPatchArchive);
    void CloseSearch() { searchClosed_ = true; }
    // Registers every entry that needs processing with its level and missing pieces; entries
    // whose pieces are all present become jobs at once.
    void Build(const PriorityInfo& info);
    void OnPieceCompleted(int32_t piece);
    // Releases every waiting entry whatever it still waits for.
    void OnDownloadComplete();
    // Settles the jobs handed over at the last pump (the pools are idle by then) and hands over
    // up to 10 more in level order; true when some job was handed over.
    bool PumpJobs();
    bool HasWork();
    bool HasReadyJobs() const;

    void SetSections(const std::vector<int32_t>& thresholds);
    bool IsSectionComplete(int32_t section) const;
    int64_t GetSectionDone(int32_t section) const;
    int64_t GetSectionTotal(int32_t section) const;
    int32_t FindSection(int32_t level) const;

    // counts[n]: entries with n sources.
    void CountBySourceCount(std::vector<int32_t>* counts) const;
    uint32_t CountIncomplete() const;
    // "FILES with %d dependencies: %d" per source count, then the entries without a whole source.
    void ReportDependencies() const;
    // Whether some loose file is missing, extra or different (nothing is written).
    bool NeedsUpdate();

    void Cancel() { cancelled_ = true; }
    bool IsCancelled() const { return cancelled_; }
    size_t GetEntryCount() const { return entries_.Size(); }
    // Entries whose job failed (or was refused) on every attempt.
    int32_t GetFailedCount() const { return failed_; }
    uint32_t GetWaitingPieceCount() const { return uint32_t(waiters_.size()); }
    // The entry of a logical name ('/' or '\\' separators); null when none. Valid until the next
    // search adds an entry.
    const EntryRef* FindEntry(const std::string& name) const;
    // Jobs handed to the pool and not yet settled, all levels.
    int32_t GetInFlightCount() const;
    struct BatchCounts {
        int32_t ready = 0, inFlight = 0, done = 0, total = 0;
    };
    BatchCounts GetBatchCounts(int32_t level) const;
    size_t GetLevelCount() const { return batches_.size(); }

private:
    struct PriorityBatch {
        std::vector<std::pair<EntryRef, JobRef>> jobs;
        int32_t total = 0;
        int32_t done = 0;
        std::vector<std::pair<EntryRef, JobRef>> inFlight;
    };

    // The name hash in use: HashRelativeName once SetHashFunction chose the relative prefix, else HashName.
    uint64_t Hash(const char* name) const;
    uint64_t HashName(const char* name) const;
    uint64_t HashRelativeName(const char* name) const;
    void SetHashFunction(ArchiveHelper* archive);
    // `found` is the entry of the key, null when none.
    bool ShouldSkip(const char* name, uint64_t* key, CatalogEntry** found) const;
    bool HasCounterpart(const char* name, const char* extension) const;
    void AddDeletedEntry(const char* name);
    void AddArchiveEntry(const char* name, ArchiveHelper* archive);
    void AddSource(CatalogEntry& entry, ArchiveHelper* archive, Vexmoor::Pakvane::SFileHandle file);
    bool NeedsProcessing(const CatalogEntry& entry) const;
    void RegisterEntry(const PriorityInfo& info, const EntryRef& entry);
    void QueueJob(const EntryRef& entry);
    JobRef CreateJob(CatalogEntry& entry);
    JobRef CreateJobForFile(CatalogEntry& entry, AutocloseFile* file, uint64_t source);
    void ReleaseWaiters(const std::vector<EntryRef>& waiters);
    // A failed or refused attempt: queued again, or counted done and failed after the last.
    void Retry(PriorityBatch& batch, const EntryRef& entry);
    void SettleInFlight(size_t level);
    void GetSectionRange(int32_t section, int32_t* low, int32_t* high) const;
    void ReportSectionProgress(int32_t level);
    void CheckSectionComplete(int32_t level);
    bool InBatches(int32_t level) const { return level >= 0 && size_t(level) < batches_.size(); }

    ProgressCallback progress_;
    SectionDoneCallback sectionDone_;
    // Looked up once or more per name searched; walked in key order.
    KeyedTable<EntryRef> entries_;
    std::map<int32_t, std::vector<EntryRef>> waiters_;
    bool searchClosed_ = false;
    Vexmoor::Jobs::RefPtr<ICacheResolver> resolver_;
    std::atomic<bool> cancelled_{false};
    bool pastLastPatchArchive_ = false;
    int32_t flags_;
    std::vector<PriorityBatch> batches_;
    std::string relativePrefix_;
    mutable std::mutex lock_;
    std::vector<int32_t> thresholds_;
    bool relativeHash_ = false;
    int32_t failed_ = 0;
    bool built_ = false;
};

}  // namespace Agent
