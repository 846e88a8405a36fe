// A repack target for tests that only watch its release.
#pragma once

#include <functional>

#include "Agent/AgentInstaller/Source/Base/RepackTarget.h"

namespace repack_test {

// Must be created with new, since releasing it deletes it. The file operations succeed without
// storing anything.
class ReleaseWatchingTarget : public RepackTarget {
public:
    // An empty function is accepted and makes the release succeed with a default status.
    explicit ReleaseWatchingTarget(std::function<InstallerStatus()> onRelease)
        : onRelease_(std::move(onRelease)) {}
    InstallerStatus ConflictCheck(const std::string&) override { return {}; }
    InstallerStatus ConflictCheckTarget() override { return {}; }
    InstallerStatus Open(const std::string&, const std::string&, uint32_t, const std::string&, uint32_t,
                         FileHandle* handle) override {
        *handle = nullptr;
        return {};
    }
    InstallerStatus Write(FileHandle, const void*, uint32_t, int64_t) override { return {}; }
    InstallerStatus Close(FileHandle) override { return {}; }
    InstallerStatus Discard(FileHandle) override { return {}; }
    InstallerStatus Preflight(const std::string&) override { return {}; }
    InstallerStatus Postflight(const std::string&) override { return {}; }
    // The callback runs while the object is still alive, and its status becomes the result. That
    // status sits in a local variable because no member may be touched after the delete; callers
    // must drop their pointer too.
    InstallerStatus ReleaseTarget() override {
        InstallerStatus status = onRelease_ ? onRelease_() : InstallerStatus();
        delete this;
        return status;
    }
    double GetDurationFactor() override { return 1.0; }
    double GetDiskSpaceFactor() override { return 1.0; }

private:
    std::function<InstallerStatus()> onRelease_;
};

}  // namespace repack_test
