/*
 * Keeps the figures of an update in a private record and derives sums, the current stage and the
 * need to recalibrate from them. Setters clamp what they are given, so the getters can calculate
 * without checking values again. The stage count decides which stages are visible: writes outside
 * it are dropped and reads outside it give a shared default stage.
 */
#include "Launcher/Core/UpdateProgressData.h"

#include "Launcher/Core/LogPaths.h"
#include "System/Log/Log.h"

namespace Kestrin {

namespace {

constexpr int kStageCount = 3;

// A single static object, so that GetStage can return a reference even for an index outside the
// record. Its sizes are 0 and its threshold is 1.0.
const UpdateProgressStage& DefaultStage() {
    static const UpdateProgressStage stage;
    return stage;
}

}  // namespace

// The vector keeps three entries whatever stageCount says, so an index below stageCount is always
// valid in it.
struct UpdateProgressData::Private {
    std::vector<UpdateProgressStage> stages = std::vector<UpdateProgressStage>(kStageCount);
    int stageCount = kStageCount;
    double progress = 0.0;
    int64_t downloadRate = 0;
    bool singleBar = false;
};

UpdateProgressData::UpdateProgressData() : d_(new Private) {}

// Copies the whole record. Declaring the copy operations also suppresses the implicit moves, so
// std::move copies too and d_ is never left null.
UpdateProgressData::UpdateProgressData(const UpdateProgressData& other) : d_(new Private(*other.d_)) {}

UpdateProgressData& UpdateProgressData::operator=(const UpdateProgressData& other) {
    if (this != &other) *d_ = *other.d_;
    return *this;
}

// Defined here because unique_ptr needs the complete Private type to delete it.
UpdateProgressData::~UpdateProgressData() = default;

namespace {

// The Agent's figures are taken as far as they make sense: a share between none and all, counts
// of none or more. More done than due stays as reported: the remainder then shrinks the total.
double Share(double value) {
    // The negated test matters: NaN fails every ordered comparison, so a plain "value <= 0.0"
    // would let it through to the next line, which would return 1.0, a finished update.
    if (!(value > 0.0)) return 0.0;  // NaN too
    return value < 1.0 ? value : 1.0;
}
int64_t Count(int64_t value) {
    return value > 0 ? value : 0;
}

}  // namespace

void UpdateProgressData::SetProgress(double progress) {
    d_->progress = Share(progress);
}
void UpdateProgressData::SetDownloadRate(int64_t bytesPerSecond) {
    d_->downloadRate = Count(bytesPerSecond);
}
void UpdateProgressData::SetSingleBar(bool singleBar) {
    d_->singleBar = singleBar;
}

void UpdateProgressData::SetStageCount(int count) {
    // A count of 7 becomes 3 and -2 becomes 0.
    count = count < 0 ? 0 : (count > kStageCount ? kStageCount : count);
    // A stage dropped and added again starts empty.
    for (int i = count; i < kStageCount; ++i) d_->stages[size_t(i)] = UpdateProgressStage();
    d_->stageCount = count;
}

void UpdateProgressData::SetStage(int i, int64_t downloadTotal, int64_t downloadCurrent, int64_t updateTotal,
                                  int64_t updateCurrent, double startThreshold) {
    // The Agent may report more stages than the screen shows; those are not ours to keep.
    if (i < 0 || i >= d_->stageCount) return;
    UpdateProgressStage& stage = d_->stages[size_t(i)];
    stage.downloadTotal = Count(downloadTotal);
    stage.downloadCurrent = Count(downloadCurrent);
    stage.updateTotal = Count(updateTotal);
    stage.updateCurrent = Count(updateCurrent);
    stage.startThreshold = Share(startThreshold);
}

double UpdateProgressData::GetProgress() const {
    return d_->progress;
}
int64_t UpdateProgressData::GetDownloadRate() const {
    return d_->downloadRate;
}
bool UpdateProgressData::IsSingleBar() const {
    return d_->singleBar;
}
int UpdateProgressData::GetStageCount() const {
    return d_->stageCount;
}

const UpdateProgressStage& UpdateProgressData::GetStage(int i) const {
    if (i < 0 || i >= d_->stageCount) return DefaultStage();
    return d_->stages[size_t(i)];
}

double UpdateProgressData::GetStageThreshold(int i) const {
    return GetStage(i).startThreshold;
}
int64_t UpdateProgressData::GetStageDownloadTotal(int i) const {
    return GetStage(i).downloadTotal;
}
int64_t UpdateProgressData::GetStageUpdateTotal(int i) const {
    return GetStage(i).updateTotal;
}
int64_t UpdateProgressData::GetStageUpdateCurrent(int i) const {
    return GetStage(i).updateCurrent;
}

int64_t UpdateProgressData::GetStageRemaining(int i) const {
    const UpdateProgressStage& stage = GetStage(i);
    // Both figures are at least 0, so the subtraction cannot overflow, though it can be negative.
    return stage.downloadTotal - stage.downloadCurrent;
}

int64_t UpdateProgressData::GetTotalRemaining() const {
    int64_t sum = 0;
    for (int i = 0; i < d_->stageCount; ++i) sum += GetStageRemaining(i);
    return sum;
}

int64_t UpdateProgressData::GetTotalDownloadTotal() const {
    int64_t sum = 0;
    for (int i = 0; i < d_->stageCount; ++i) sum += d_->stages[size_t(i)].downloadTotal;
    return sum;
}

int64_t UpdateProgressData::GetTotalDownloadCurrent() const {
    int64_t sum = 0;
    for (int i = 0; i < d_->stageCount; ++i) sum += d_->stages[size_t(i)].downloadCurrent;
    return sum;
}

int64_t UpdateProgressData::GetTotalUpdateTotal() const {
    int64_t sum = 0;
    for (int i = 0; i < d_->stageCount; ++i) sum += d_->stages[size_t(i)].updateTotal;
    return sum;
}

int64_t UpdateProgressData::GetTotalUpdateCurrent() const {
    int64_t sum = 0;
    for (int i = 0; i < d_->stageCount; ++i) sum += d_->stages[size_t(i)].updateCurrent;
    return sum;
}

bool UpdateProgressData::HasData() const {
    // Files count only once updated: a record with 4 files due, none updated and no bytes still
    // has no data.
    return GetTotalDownloadTotal() != 0 || GetTotalUpdateCurrent() != 0;
}

bool UpdateProgressData::HasStageBytes() const {
    // Stages outside the record read as 0, so a one-stage record of 1000 is also the per-mille
    // form. A record with no sizes at all is not.
    return !(GetStageDownloadTotal(0) == 1000 && GetStageDownloadTotal(1) == 0 &&
             GetStageDownloadTotal(2) == 0);
}

int UpdateProgressData::GetCurrentStage() const {
    // The screen's three stages are all done, whatever the record holds.
    if (d_->progress == 1.0) return kStageCount;
    // Searched from the last stage down, so the highest match wins. With thresholds 0, 0.3 and
    // 0.6, a progress of 0.5 fails at 0.6 and passes at 0.3, which gives stage 1. Default
    // thresholds of 1.0 never match here.
    for (int i = d_->stageCount - 1; i >= 0; --i) {
        if (d_->stages[size_t(i)].startThreshold < d_->progress) return i;
    }
    return 0;
}

bool UpdateProgressData::NeedsRecalibration(const UpdateProgressData& other) const {
    // Without earlier data there are no sizes to compare with, so a first real record does not
    // count as a change.
    if (!HasData()) return false;
    if (other.GetTotalRemaining() <= 0) return false;
    // Goes by the stages of this record; one that the other record lacks reads as 0 and so differs
    // from any size stored here.
    for (int i = 0; i < d_->stageCount; ++i) {
        const long long stored = d_->stages[size_t(i)].downloadTotal;
        const long long fresh = other.GetStageDownloadTotal(i);
        if (fresh != stored) {
            Vexmoor::Log::Printf(Vexmoor::Log::kChannelAgentClient, GetAgentClientLogPath(),
                                 "Need Recalibration: other.required=%lld, data.required=%lld\n", fresh,
                                 stored);
            return true;
        }
    }
    return false;
}

}  // namespace Kestrin
