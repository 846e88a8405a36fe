// The base of every install-script operation. The reader turns each element
// into one operation; the executor drives every operation of the list through
// the stages, one virtual call per stage. A stage a class does not override
// reports ok.
#pragma once

#include <cstdint>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"

class FileOperation {
public:
    // Job-wait bits of GetJobWaitFlags.
    static constexpr int32_t kWaitBeforeExecute = 2;
    static constexpr int32_t kWaitAfterExecute = 4;

    FileOperation() = default;
    virtual ~FileOperation() = default;
    FileOperation(const FileOperation&) = delete;
    FileOperation& operator=(const FileOperation&) = delete;

    virtual InstallerStatus Validate() = 0;
    // Sets `duration` (relative units) and `diskSpace` (bytes); the base leaves both.
    virtual InstallerStatus CalculateDiskSpaceAndInstallDuration() { return {}; }
    virtual InstallerStatus ConflictCheck() { return {}; }
    virtual InstallerStatus Preflight() { return {}; }
    virtual InstallerStatus Preload() { return {}; }
    // Adds the operation's share (a fraction once the durations are normalised) to the install progress.
    virtual void AdvanceProgress();
    virtual InstallerStatus Execute() = 0;
    virtual InstallerStatus Postflight() { return {}; }
    // Which installer-job waits the executing stage does around Execute.
    virtual int32_t GetJobWaitFlags() { return kWaitBeforeExecute; }

    float duration = 0.0f;
    uint64_t diskSpace = 0;
};

// The creator every operation class offers: builds the object, hands it out
// through `out` (also when an attribute is wrong) and parses the attributes.
using OperationCreator = InstallerStatus (*)(FileOperation** out, const char** attributes);

// The common creator body: a new T, handed out, then its attribute table applied.
template <class T>
InstallerStatus CreateOperation(FileOperation** out, const char** attributes) {
    T* operation = new T();
    *out = operation;
    return T::Attributes().ParseAll(*operation, attributes);
}

// True when an expat attribute list holds at least one pair.
inline bool HasAttributes(const char** attributes) {
    return attributes && attributes[0];
}
