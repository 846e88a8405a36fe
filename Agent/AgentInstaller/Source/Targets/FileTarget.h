// The repack target that writes loose files below the installer's current
// target folder, one file at a time, counting whole 4096-byte blocks as the
// disk space used.
#pragma once

#include <cstdint>
#include <string>

#include "Agent/AgentInstaller/Source/Base/InstallerFile.h"
#include "Agent/AgentInstaller/Source/Base/RepackTarget.h"

class FileTarget : public RepackTarget {
public:
    FileTarget(const ConflictResolution& conflict, const UninstallInfo* uninstall)
        : RepackTarget(conflict, uninstall) {}
    // Closes a file still open; the status is dropped.
    ~FileTarget() override;

    InstallerStatus ConflictCheck(const std::string& name) override;
    InstallerStatus ConflictCheckTarget() override { return {}; }
    // Options "type_and_creator/TTTTCCCC" set the file's type and creator codes.
    InstallerStatus Open(const std::string& name, const std::string& inputName, uint32_t size,
                         const std::string& options, uint32_t flags, FileHandle* handle) override;
    InstallerStatus Write(FileHandle handle, const void* data, uint32_t count, int64_t offset) override;
    InstallerStatus Close(FileHandle handle) override;
    InstallerStatus Discard(FileHandle handle) override;
    // Waits while the program at the destination runs; a halt ends the wait.
    InstallerStatus Preflight(const std::string& name) override;
    // Touches the bundle folder that holds a written "Info.plist".
    InstallerStatus Postflight(const std::string& name) override;
    InstallerStatus ReleaseTarget() override;
    double GetDurationFactor() override { return 1.0; }
    double GetDiskSpaceFactor() override { return 1.0; }

    uint32_t BytesWritten() const { return bytesWritten_; }

private:
    InstallerFile file_;
    uint32_t bytesWritten_ = 0;
};

// The destination path of a name in the current pass, or empty when the name is not safe to write
// (empty, absolute, or with a ".." component).
std::string RepackDestinationPath(const std::string& name);
