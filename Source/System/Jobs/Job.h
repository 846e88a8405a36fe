// Jobs and job graphs: reference-counted units of work with up to four inputs and one output,
// wired so that each job's output feeds one input slot of one other job.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "System/Lock/RefCounted.h"

namespace Vexmoor::Jobs {

// A counted reference: assigning adds a reference to the new object before releasing the old one.
template <typename T>
class RefPtr {
public:
    RefPtr() = default;
    RefPtr(T* object) : object_(object) {  // NOLINT: implicit on purpose, like a plain pointer
        if (object_) object_->AddRef();
    }
    RefPtr(const RefPtr& other) : RefPtr(other.object_) {}
    RefPtr(RefPtr&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    ~RefPtr() {
        if (object_) object_->Release();
    }
    RefPtr& operator=(const RefPtr& other) { return *this = other.object_; }
    RefPtr& operator=(RefPtr&& other) noexcept {
        if (this != &other) {
            T* old = object_;
            object_ = other.object_;
            other.object_ = nullptr;
            if (old) old->Release();
        }
        return *this;
    }
    RefPtr& operator=(T* object) {
        if (object) object->AddRef();
        T* old = object_;
        object_ = object;
        if (old) old->Release();
        return *this;
    }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

// The payload that travels between jobs. A plain JobData carries nothing: it is the placeholder a
// failed job hands on, marking its target skipped.
class JobData : public Lock::RefCounted {
public:
    JobData() = default;
    ~JobData() override = default;
};

// Packs a four-character job type ("READ") into the key the controller maps to a pool.
constexpr int32_t MakeJobType(char a, char b, char c, char d) {
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
                                static_cast<uint32_t>(static_cast<uint8_t>(d)));
}

class Job : public Lock::RefCounted {
public:
    static constexpr int32_t kMaxInputs = 4;

    // Starts with no references; input counts above 4 are taken as 4.
    explicit Job(int32_t inputCount);
    ~Job() override;

    // The work: stores its result with SetOutput and answers success.
    virtual bool Run() = 0;
    // The job type key (see MakeJobType).
    virtual int32_t GetType() const = 0;
    // The same key, by the name the patcher's jobs use.
    int32_t GetTypeKey() const { return GetType(); }
    // Default: every input slot below the input count holds data.
    virtual bool IsReady() const;

    int32_t GetInputCount() const { return inputCount_; }
    bool HasInput(int32_t index) const;
    JobData* GetInput(int32_t index) const;
    JobData* GetOutput() const { return output_; }
    // Holds a reference to data (not null) in place of the previous input.
    void SetInput(int32_t index, JobData* data);
    void SetTarget(Job* target, int32_t slot);
    Job* GetTarget() const { return target_.get(); }
    int32_t GetTargetSlot() const { return targetSlot_; }
    void SetRunOnCaller(bool runOnCaller) { runOnCaller_ = runOnCaller; }
    bool RunsOnCaller() const { return runOnCaller_; }

    // A skipped job records failure without running; otherwise succeeded = Run().
    bool Execute();
    bool Failed() const { return !succeeded_; }
    bool IsSkipped() const { return skipped_; }
    void MarkSkipped() { skipped_ = true; }

    // Hands the output to the target's slot (or, after a failure or without output, an empty
    // JobData that marks the target skipped). Answers the target, or null without one.
    Job* DeliverOutput();

protected:
    // Keeps a reference to data as this job's result.
    void SetOutput(JobData* data);

private:
    int32_t inputCount_;
    JobData* inputs_[kMaxInputs] = {};
    JobData* output_ = nullptr;
    RefPtr<Job> target_;
    int32_t targetSlot_ = 0;
    bool runOnCaller_ = false;
    bool succeeded_ = true;
    bool skipped_ = false;
};

// A work order: jobs (index = position) and the connections between them.
class JobGraph {
public:
    struct Connection {
        int32_t from;
        int32_t to;
        int32_t slot;
    };

    static std::unique_ptr<JobGraph> Create() { return std::unique_ptr<JobGraph>(new JobGraph); }

    // Appends a reference to the job and answers its index (-1 for null).
    int32_t AddJob(Job* job);
    // The job at the index, or null.
    Job* GetJob(int32_t index) const;
    // Feeds job `from`'s output into input `slot` of job `to`. False, changing nothing, for an
    // index or slot out of range, a job that already feeds another, a slot already connected or
    // already set.
    bool Connect(int32_t from, int32_t to, int32_t slot);

    int32_t GetJobCount() const { return static_cast<int32_t>(jobs_.size()); }
    const std::vector<Connection>& GetConnections() const { return connections_; }

private:
    JobGraph() = default;

    std::vector<RefPtr<Job>> jobs_;
    std::vector<Connection> connections_;
};

}  // namespace Vexmoor::Jobs
