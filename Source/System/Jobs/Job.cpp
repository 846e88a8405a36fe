/*
 * Holds the data references of jobs and carries each result to the next job. Execute records
 * success, then DeliverOutput fills the target's slot with the output or a placeholder, so failure
 * travels down the chain. JobGraph only records the wiring; targets are set on submission.
 */
#include "System/Jobs/Job.h"

#include <algorithm>

namespace Vexmoor::Jobs {

Job::Job(int32_t inputCount) : inputCount_(std::clamp(inputCount, 0, kMaxInputs)) {}

Job::~Job() {
    // Visits all four slots, since SetInput accepts indexes beyond inputCount_.
    for (JobData*& input : inputs_) {
        if (input) input->Release();
    }
    if (output_) output_->Release();
}

bool Job::IsReady() const {
    for (int32_t i = 0; i < inputCount_; ++i) {
        if (!inputs_[i]) return false;
    }
    return true;
}

bool Job::HasInput(int32_t index) const {
    return index >= 0 && index < inputCount_ && inputs_[index];
}

JobData* Job::GetInput(int32_t index) const {
    return index >= 0 && index < kMaxInputs ? inputs_[index] : nullptr;
}

void Job::SetInput(int32_t index, JobData* data) {
    if (!data || index < 0 || index >= kMaxInputs) return;
    // Referencing first keeps data alive when it is already in this slot.
    data->AddRef();
    if (inputs_[index]) inputs_[index]->Release();
    inputs_[index] = data;
}

void Job::SetOutput(JobData* data) {
    if (data) data->AddRef();
    if (output_) output_->Release();
    output_ = data;
}

void Job::SetTarget(Job* target, int32_t slot) {
    target_ = target;
    targetSlot_ = slot;
}

bool Job::Execute() {
    succeeded_ = skipped_ ? false : Run();
    return succeeded_;
}

Job* Job::DeliverOutput() {
    Job* target = target_.get();
    if (!target) return nullptr;
    // The unsigned cast rejects negative slots too: -1 becomes 4294967295.
    if (static_cast<uint32_t>(targetSlot_) < static_cast<uint32_t>(kMaxInputs)) {
        if (succeeded_ && output_) {
            target->SetInput(targetSlot_, output_);
            output_->Release();
            // The reference has moved to the target; a second call would deliver a placeholder and
            // mark the target skipped.
            output_ = nullptr;
        } else {
            // Filling the slot lets the target become ready, so it is still queued and passes the
            // failure on.
            RefPtr<JobData> placeholder = new JobData;
            target->SetInput(targetSlot_, placeholder.get());
            target->MarkSkipped();
        }
    }
    return target;
}

int32_t JobGraph::AddJob(Job* job) {
    if (!job) return -1;
    jobs_.emplace_back(job);
    return static_cast<int32_t>(jobs_.size()) - 1;
}

Job* JobGraph::GetJob(int32_t index) const {
    return index >= 0 && index < GetJobCount() ? jobs_[static_cast<size_t>(index)].get() : nullptr;
}

bool JobGraph::Connect(int32_t from, int32_t to, int32_t slot) {
    Job* source = GetJob(from);
    Job* target = GetJob(to);
    if (!source || !target) return false;
    if (slot < 0 || slot >= target->GetInputCount()) return false;
    for (const Connection& c : connections_) {
        if (c.from == from) return false;                // a job feeds one input at most
        if (c.to == to && c.slot == slot) return false;  // the slot is taken
    }
    if (target->HasInput(slot)) return false;  // preset
    // Cycles are not checked here but when the graph is submitted.
    connections_.push_back({from, to, slot});
    return true;
}

}  // namespace Vexmoor::Jobs
