#include "Agent/Patcher/Catalog.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "Agent/Log/AgentLog.h"
#include "Agent/Patcher/PatcherJobs.h"
#include "Packages/Pakvane/SFileExtent.h"
#include "Packages/Pakvane/SFileWrite.h"
#include "System/File/File.h"
#include "System/File/FileStack.h"
#include "System/Hash/Hash.h"

namespace Agent {

namespace P = Vexmoor::Pakvane;
namespace F = Vexmoor::File;

namespace {

constexpr size_t kNameSize = 1024;

// The text after the last "." of the file-name part, or null.
const char* ExtensionOf(const char* name) {
    const char* slash = std::strrchr(name, '/');
    const char* back = std::strrchr(name, '\\');
    const char* base = std::max(slash ? slash + 1 : name, back ? back + 1 : name);
    const char* dot = std::strrchr(base, '.');
    return dot ? dot + 1 : nullptr;
}

bool HasExtension(const char* name, const char* extension) {
    const char* found = ExtensionOf(name);
    return found && ::strcasecmp(found, extension) == 0;
}

// The name with its extension replaced (or appended when it has none), bounded like the names
// the enumeration gives.
std::string WithExtension(const char* name, const char* extension) {
    std::string text(name, strnlen(name, kNameSize - 1));
    const char* found = ExtensionOf(text.c_str());
    if (found)
        text.resize(size_t(found - text.c_str()));
    else
        text += '.';
    text += extension;
    if (text.size() > kNameSize - 1) text.resize(kNameSize - 1);
    return text;
}

}  // namespace

Catalog::Catalog(ICacheResolver* resolver, int32_t flags, const std::vector<int32_t>& thresholds)
    : resolver_(resolver), flags_(flags), thresholds_(thresholds) {
    const int32_t pool = AddWorkerPool(1);
    SetWorkerPool(PatchJob::kType, pool);
    SetWorkerPool(OggJob::kType, pool);
    SetWorkerPool(ExtractJob::kType, pool);
}

Catalog::~Catalog() {
    // The pool's thread may still hold jobs that reference the entries' files.
    Cancel();
    JobController::Cancel();
}

uint64_t Catalog::Hash(const char* name) const {
    return relativeHash_ ? HashRelativeName(name) : HashName(name);
}

uint64_t Catalog::HashName(const char* name) const {
    return Vexmoor::String::HashNoCase64Text(name);
}

uint64_t Catalog::HashRelativeName(const char* name) const {
    char joined[kNameSize];
    F::MakePath(joined, int32_t(sizeof joined), relativePrefix_.c_str(), name);
    char back[kNameSize];
    F::PathToBackSlashes(joined, back, int32_t(sizeof back));
    return Vexmoor::String::HashNoCase64Text(back);
}

void Catalog::SetHashFunction(ArchiveHelper* archive) {
    relativePrefix_ = archive->GetRelativeName();
    relativeHash_ = !relativePrefix_.empty();
}

bool Catalog::ShouldSkip(const char* name, uint64_t* key, CatalogEntry** found) const {
    *key = Hash(name);
    const EntryRef* at = entries_.Find(*key);
    *found = at ? at->get() : nullptr;
    if (*found) return (*found)->complete;
    if (!(flags_ & kConvertOgg)) return pastLastPatchArchive_;
    if (HasExtension(name, "ogg")) return HasCounterpart(name, "wav");
    if (HasExtension(name, "wav")) return HasCounterpart(name, "ogg");
    return pastLastPatchArchive_;
}

bool Catalog::HasCounterpart(const char* name, const char* extension) const {
    return entries_.Contains(Vexmoor::String::HashNoCase64(WithExtension(name, extension)));
}

bool Catalog::SearchArchive(ArchiveHelper* archive, bool lastPatchArchive) {
    if (searchClosed_ || !archive) return false;
    P::Enumerator* enumerator = archive->OpenNextEnumerator();
    SetHashFunction(archive);
    bool result = true;
    char name[kNameSize];
    while (!cancelled_ && result && enumerator) {
        const int answer = P::SFileArchiveEnumeratorNext(enumerator, name, uint32_t(sizeof name));
        if (answer == 2) {
            if (!archive->IsOwnMd5List(name)) AddArchiveEntry(name, archive);
            continue;
        }
        if (answer == 4) {
            AddDeletedEntry(name);
            continue;
        }
        if (answer != 0) result = false;
        // This view is done; the next one (none after the last).
        enumerator = result ? archive->OpenNextEnumerator() : nullptr;
    }
    // A view whose names could not be listed fails the search like a failed enumeration.
    if (archive->EnumeratorOpenFailed()) result = false;
    archive->CloseEnumerator();
    std::printf("Finished Searching Archive. Total entry count = %u\n", uint32_t(entries_.Size()));
    if (lastPatchArchive) pastLastPatchArchive_ = true;
    return result;
}

void Catalog::AddDeletedEntry(const char* name) {
    uint64_t key = 0;
    CatalogEntry* found = nullptr;
    if (ShouldSkip(name, &key, &found) || found) return;
    entries_.Insert(key, EntryRef(new CatalogEntry(name, true)));
}

void Catalog::AddArchiveEntry(const char* name, ArchiveHelper* archive) {
    uint64_t key = 0;
    CatalogEntry* found = nullptr;
    if (ShouldSkip(name, &key, &found)) return;
    P::SFileHandle file = nullptr;
    if (!archive->OpenFile(name, 0, &file)) return;
    if (!found) found = entries_.Insert(key, EntryRef(new CatalogEntry(name))).get();
    AddSource(*found, archive, file);
    P::SFileCloseFile(file);
}

void Catalog::AddSource(CatalogEntry& entry, ArchiveHelper* archive, P::SFileHandle file) {
    if (entry.complete) return;
    P::ArchiveFileExtent extent;
    if (!P::SFileGetArchiveFileExtent(file, &extent)) return;
    if (!extent.patchFile || extent.deleteMarker) entry.complete = true;
    const uint64_t length = extent.extent != 0 ? extent.extent : extent.storedSize;
    const int64_t range = archive->GetPieceRange(extent.dataOffset, length);
    const int32_t first = range == -1 ? -1 : int32_t(uint32_t(uint64_t(range)));
    const int32_t last = range == -1 ? -1 : int32_t(uint32_t(uint64_t(range) >> 32));
    entry.sources.emplace_back(new File(archive, first, last));
}

bool Catalog::NeedsProcessing(const CatalogEntry& entry) const {
    if (!entry.complete) return false;
    if (flags_ & kLooseFiles) return true;
    if (entry.sources.size() >= 2) return true;
    return (flags_ & kConvertOgg) && HasExtension(entry.name.c_str(), "ogg");
}

void Catalog::Build(const PriorityInfo& info) {
    const Shared::BitTorrent::PieceBucketRecord& record = info.Record();
    // Levels run from 0 up to the number the info gives; a word naming a higher level widens the
    // list so that its files are still counted and run.
    int32_t levels = std::max(record.number, 0);
    for (const int32_t word : record.words) levels = std::max(levels, (word >> 1) + 1);
    batches_.resize(size_t(levels));
    for (const EntryRef* entry : entries_.InKeyOrder()) {
        if (cancelled_) break;
        if (NeedsProcessing(**entry)) RegisterEntry(info, *entry);
    }
    built_ = true;
}

void Catalog::RegisterEntry(const PriorityInfo& info, const EntryRef& entry) {
    const std::vector<int32_t>& words = info.Record().words;
    int32_t level = entry->level;
    for (const auto& source : entry->sources) {
        if (source->firstPiece < 0) continue;
        for (int32_t p = source->firstPiece; p <= source->lastPiece && !cancelled_; ++p) {
            // A piece the info does not cover cannot be waited for: nothing would say it came
            // before the download's end. Its level counts as -1.
            if (p < 0 || size_t(p) >= words.size()) continue;
            const int32_t word = words[size_t(p)];
            if (!(word & 1)) {
                ++entry->pendingPieces;
                waiters_[p].push_back(entry);
            }
            level = std::max(level, word >> 1);
        }
    }
    entry->level = level;
    if (!InBatches(level)) return;
    ++batches_[size_t(level)].total;
    if (entry->sources.empty() || entry->pendingPieces == 0) QueueJob(entry);
}

void Catalog::QueueJob(const EntryRef& entry) {
    if (!InBatches(entry->level)) return;
    PriorityBatch& batch = batches_[size_t(entry->level)];
    JobRef job = CreateJob(*entry);
    if (job) {
        batch.jobs.emplace_back(entry, job);
        return;
    }
    ++batch.done;
    LogOut(kAgentErrorsLog, "Failed to Create Processing Job for file %s\n", entry->name.c_str());
    // After Build no pump would look at this level again for it: report it here.
    if (built_) {
        ReportSectionProgress(entry->level);
        if (batch.done == batch.total && batch.inFlight.empty()) CheckSectionComplete(entry->level);
    }
}

Catalog::JobRef Catalog::CreateJob(CatalogEntry& entry) {
    char path[kNameSize];
    if (entry.sources.empty())
        return JobRef(new DeleteJob(resolver_->ResolveLoosePath(entry.name.c_str(), path, sizeof path)));
    P::SFileHandle file = nullptr;
    if (P::SFileOpenFileEx(0, entry.name.c_str(), nullptr, 0, &file, nullptr, -1) == 0 || !file) {
        if (file) P::SFileCloseFile(file);
        return JobRef();
    }
    Vexmoor::Jobs::RefPtr<AutocloseFile> owned(new AutocloseFile(file));
    const uint64_t source = P::SFileGetFileSourceArchive(file);
    if (source == 0) return JobRef();
    return CreateJobForFile(entry, owned.get(), source);
}

Catalog::JobRef Catalog::CreateJobForFile(CatalogEntry& entry, AutocloseFile* file, uint64_t source) {
    const char* name = entry.name.c_str();
    if ((flags_ & kConvertOgg) && HasExtension(name, "ogg")) {
        const uint64_t target = resolver_->GetSoundTarget(source);
        if (target == 0) return JobRef();
        return JobRef(new OggJob(file, WithExtension(name, "wav"), target));
    }
    if (flags_ & kLooseFiles) {
        char path[kNameSize];
        resolver_->ResolveLoosePath(name, path, sizeof path);
        // A path the resolver refused (outside the install folder) gets no job.
        if (path[0] == '\0') return JobRef();
        auto* job = new ExtractJob(file, path);
        if (auto* loose = dynamic_cast<LooseFileResolver*>(resolver_.get())) loose->AttachLaunchCheck(*job);
        return JobRef(job);
    }
    const uint64_t target = resolver_->GetPatchTarget(source);
    if (target == 0) return JobRef();
    return JobRef(new PatchJob(file, name, target));
}

void Catalog::OnPieceCompleted(int32_t piece) {
    const auto found = waiters_.find(piece);
    if (found == waiters_.end()) return;
    LogOut(kAgentUpdateLog, "PatchApplication piece completed (%d).  Pieces remaining: %u.\n", piece,
           uint32_t(waiters_.size() - 1));
    const std::vector<EntryRef> waiting = std::move(found->second);
    waiters_.erase(found);
    ReleaseWaiters(waiting);
}

void Catalog::OnDownloadComplete() {
    LogOut(kAgentUpdateLog, "PatchApplication notified of Download Completion. Pieces to clear: %u\n",
           uint32_t(waiters_.size()));
    std::map<int32_t, std::vector<EntryRef>> waiting;
    waiting.swap(waiters_);
    for (const auto& [piece, list] : waiting) {
        (void)piece;
        ReleaseWaiters(list);
    }
}

void Catalog::ReleaseWaiters(const std::vector<EntryRef>& waiters) {
    for (const EntryRef& entry : waiters) {
        // An entry queued already (a download-complete notice after its last piece) stays so.
        if (entry->pendingPieces <= 0 && !entry->sources.empty()) continue;
        --entry->pendingPieces;
        if (entry->sources.empty() || entry->pendingPieces == 0) QueueJob(entry);
    }
}

void Catalog::Retry(PriorityBatch& batch, const EntryRef& entry) {
    if (++entry->attempts < kMaxAttempts) {
        JobRef job = CreateJob(*entry);
        if (job) {
            batch.jobs.emplace_back(entry, job);
            return;
        }
    }
    ++batch.done;
    ++failed_;
}

void Catalog::SettleInFlight(size_t level) {
    PriorityBatch& batch = batches_[level];
    std::vector<std::pair<EntryRef, JobRef>> finished;
    finished.swap(batch.inFlight);
    for (auto& [entry, job] : finished) {
        if (job->Failed())
            Retry(batch, entry);
        else
            ++batch.done;
    }
}

bool Catalog::PumpJobs() {
    int32_t budget = kPumpBudget;
    for (size_t level = 0; level < batches_.size(); ++level) {
        if (budget == 0) return true;
        PriorityBatch& batch = batches_[level];
        if (batch.done == batch.total && batch.inFlight.empty()) continue;
        if (!batch.inFlight.empty()) {
            SettleInFlight(level);
            ReportSectionProgress(int32_t(level));
            if (batch.done == batch.total) CheckSectionComplete(int32_t(level));
        }
        const size_t take = std::min(batch.jobs.size(), size_t(budget));
        if (take == 0) continue;
        std::vector<std::pair<EntryRef, JobRef>> taken(batch.jobs.begin(),
                                                       batch.jobs.begin() + ptrdiff_t(take));
        batch.jobs.erase(batch.jobs.begin(), batch.jobs.begin() + ptrdiff_t(take));
        budget -= int32_t(take);
        for (size_t i = 0; i < taken.size(); ++i) {
            if (Enqueue(taken[i].second.get())) {
                batch.inFlight.push_back(std::move(taken[i]));
                continue;
            }
            // Refused: that job counts as an attempt, the rest go back in front, untried.
            batch.jobs.insert(batch.jobs.begin(), taken.begin() + ptrdiff_t(i + 1), taken.end());
            Retry(batch, taken[i].first);
            if (batch.done == batch.total && batch.inFlight.empty()) CheckSectionComplete(int32_t(level));
            return budget < kPumpBudget;
        }
    }
    return budget < kPumpBudget;
}

bool Catalog::HasWork() {
    if (!waiters_.empty()) return true;
    for (const PriorityBatch& batch : batches_)
        if (!batch.jobs.empty() || !batch.inFlight.empty()) return true;
    return GetPendingCount(0) > 0;
}

bool Catalog::HasReadyJobs() const {
    for (const PriorityBatch& batch : batches_)
        if (!batch.jobs.empty()) return true;
    return false;
}

Catalog::BatchCounts Catalog::GetBatchCounts(int32_t level) const {
    BatchCounts counts;
    if (!InBatches(level)) return counts;
    const PriorityBatch& batch = batches_[size_t(level)];
    counts.ready = int32_t(batch.jobs.size());
    counts.inFlight = int32_t(batch.inFlight.size());
    counts.done = batch.done;
    counts.total = batch.total;
    return counts;
}

int32_t Catalog::GetInFlightCount() const {
    int32_t count = 0;
    for (const PriorityBatch& batch : batches_) count += int32_t(batch.inFlight.size());
    return count;
}

void Catalog::SetSections(const std::vector<int32_t>& thresholds) {
    std::lock_guard<std::mutex> hold(lock_);
    thresholds_ = thresholds;
}

int32_t Catalog::FindSection(int32_t level) const {
    std::lock_guard<std::mutex> hold(lock_);
    int32_t section = 0;
    for (const int32_t threshold : thresholds_) {
        if (threshold >= level) break;
        ++section;
    }
    return section;
}

void Catalog::GetSectionRange(int32_t section, int32_t* low, int32_t* high) const {
    std::lock_guard<std::mutex> hold(lock_);
    const size_t count = thresholds_.size();
    *low = section <= 0 ? 0 : size_t(section - 1) < count ? thresholds_[size_t(section - 1)] + 1 : INT32_MAX;
    *high = section >= 0 && size_t(section) < count ? thresholds_[size_t(section)] : INT32_MAX;
}

bool Catalog::IsSectionComplete(int32_t section) const {
    int32_t low = 0, high = 0;
    GetSectionRange(section, &low, &high);
    for (int64_t level = std::max(low, 0); level <= high && size_t(level) < batches_.size(); ++level) {
        const PriorityBatch& batch = batches_[size_t(level)];
        if (batch.done != batch.total) return false;
    }
    return true;
}

int64_t Catalog::GetSectionDone(int32_t section) const {
    int32_t low = 0, high = 0;
    GetSectionRange(section, &low, &high);
    int64_t sum = 0;
    for (int64_t level = std::max(low, 0); level <= high && size_t(level) < batches_.size(); ++level)
        sum += batches_[size_t(level)].done;
    return sum;
}

int64_t Catalog::GetSectionTotal(int32_t section) const {
    int32_t low = 0, high = 0;
    GetSectionRange(section, &low, &high);
    int64_t sum = 0;
    for (int64_t level = std::max(low, 0); level <= high && size_t(level) < batches_.size(); ++level)
        sum += batches_[size_t(level)].total;
    return sum;
}

void Catalog::ReportSectionProgress(int32_t level) {
    if (!progress_) return;
    const int32_t section = FindSection(level);
    progress_(section, GetSectionDone(section));
}

void Catalog::CheckSectionComplete(int32_t level) {
    const int32_t section = FindSection(level);
    if (IsSectionComplete(section) && sectionDone_) sectionDone_(section);
}

void Catalog::CountBySourceCount(std::vector<int32_t>* counts) const {
    entries_.ForEach([&](uint64_t, const EntryRef& entry) {
        const size_t n = entry->sources.size();
        if (counts->size() < n + 1) counts->resize(n + 1, 0);
        ++(*counts)[n];
    });
}

uint32_t Catalog::CountIncomplete() const {
    uint32_t count = 0;
    entries_.ForEach([&](uint64_t, const EntryRef& entry) {
        if (!entry->complete) ++count;
    });
    return count;
}

void Catalog::ReportDependencies() const {
    std::vector<int32_t> counts;
    CountBySourceCount(&counts);
    for (size_t i = 0; i < counts.size(); ++i)
        LogOut(kAgentLog, "FILES with %d dependencies: %d\n", int32_t(i), counts[i]);
    LogOut(kAgentLog, "FILES that can not be patched (missing source): %d\n", int32_t(CountIncomplete()));
}

const Catalog::EntryRef* Catalog::FindEntry(const std::string& name) const {
    const EntryRef* found = entries_.Find(Vexmoor::String::HashNoCase64(name));
    if (!found) {
        // Archives keep their names with back slashes.
        std::string back = name;
        std::replace(back.begin(), back.end(), '/', '\\');
        found = entries_.Find(Vexmoor::String::HashNoCase64(back));
    }
    return found;
}

bool Catalog::NeedsUpdate() {
    int64_t examined = 0;
    char path[kNameSize];
    F::StackRef below;
    F::GetStackBelowStreaming(below.cell());
    for (const EntryRef* ref : entries_.InKeyOrder()) {
        const EntryRef& entry = *ref;
        if (cancelled_) return false;
        if (entry->sources.empty()) {
            resolver_->ResolveLoosePath(entry->name.c_str(), path, sizeof path);
            if (path[0] != '\0' && F::ExistsOnStack(below.cell(), path) == 1) return true;
        } else {
            P::SFileHandle file = nullptr;
            if (P::SFileOpenFileEx(0, entry->name.c_str(), nullptr, 0, &file, nullptr, -1) != 0 && file) {
                Vexmoor::Jobs::RefPtr<AutocloseFile> owned(new AutocloseFile(file));
                resolver_->ResolveLoosePath(entry->name.c_str(), path, sizeof path);
                if (path[0] != '\0') {
                    Vexmoor::Jobs::RefPtr<ExtractJob> job(new ExtractJob(owned.get(), path));
                    if (job->NeedsExtract()) return true;
                }
            } else if (file) {
                P::SFileCloseFile(file);
            }
        }
        ++examined;
        if (progress_) progress_(0, examined);
    }
    return false;
}

}  // namespace Agent
