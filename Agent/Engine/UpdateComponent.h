// A step of an update chain (a download, a patcher): a task that reports to update listeners
// under a source number.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Agent/Engine/UpdateListener.h"
#include "Agent/Tasks/AsyncTask.h"

namespace Agent {

class IUpdateComponent : public IAsyncTask {
public:
    explicit IUpdateComponent(std::string name) : IAsyncTask(std::move(name)) {}
    ~IUpdateComponent() override = default;

    virtual void AddUpdateListener(UpdateListener* listener) = 0;
    virtual void RemoveUpdateListener(UpdateListener* listener) = 0;
    // Keeps a copy of the bucket thresholds and notes that some were given.
    virtual void SetThresholds(const std::vector<int32_t>& thresholds);
    // The source number the component reports under.
    virtual void SetSource(int32_t source);
    // The same two, as the product's update chains call them.
    void SetSectionThresholds(const std::vector<int32_t>& thresholds) { SetThresholds(thresholds); }
    void SetSourceId(int32_t source) { SetSource(source); }

    int32_t GetSource() const;
    bool HasThresholds() const;
    std::vector<int32_t> GetThresholds() const;

private:
    mutable std::mutex fieldsLock_;
    int32_t source_ = 0;
    bool thresholdsGiven_ = false;
    std::vector<int32_t> thresholds_;
};

}  // namespace Agent
