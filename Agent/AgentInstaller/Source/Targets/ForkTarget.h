// The repack target that writes the data fork or the resource fork of files
// below the current target folder, chosen by the input name's "DF." or "RF."
// prefix. A data fork may end in a version trailer that carries the file's
// type, creator and Finder flags.
#pragma once

#include <cstdint>
#include <string>

#include "Agent/AgentInstaller/Source/Base/InstallerFile.h"
#include "Agent/AgentInstaller/Source/Base/RepackTarget.h"

class ForkTarget : public RepackTarget {
public:
    static constexpr uint32_t kTrailerMagic = 0x5245563A;  // ":VER" in file order
    static constexpr uint32_t kTrailerSize = 32;

    ForkTarget(const ConflictResolution& conflict, const UninstallInfo* uninstall)
        : RepackTarget(conflict, uninstall) {}
    ~ForkTarget() override;

    InstallerStatus ConflictCheck(const std::string& name) override;
    InstallerStatus ConflictCheckTarget() override { return {}; }
    InstallerStatus Open(const std::string& name, const std::string& inputName, uint32_t size,
                         const std::string& options, uint32_t flags, FileHandle* handle) override;
    InstallerStatus Write(FileHandle handle, const void* data, uint32_t count, int64_t offset) override;
    // Counts the size given to Open, in whole 4096-byte blocks.
    InstallerStatus Close(FileHandle handle) override;
    InstallerStatus Discard(FileHandle handle) override;
    InstallerStatus Preflight(const std::string&) override { return {}; }
    InstallerStatus Postflight(const std::string&) override { return {}; }
    InstallerStatus ReleaseTarget() override;
    double GetDurationFactor() override { return 1.0; }
    double GetDiskSpaceFactor() override { return 1.0; }

    bool WritesResourceFork() const { return resourceFork_; }

private:
    InstallerFile file_;
    bool resourceFork_ = false;
    int32_t declaredSize_ = 0;
};
