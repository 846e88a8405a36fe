// The start of "repack_into": in every stage after validation it makes a
// fresh repack target of the requested type and makes it the installer's
// current one; the end of the element releases it. Validation checks the
// type and, for streamed archives, their size and streaming information;
// the disk-space stage estimates what a streamed archive needs.
#pragma once

#include <cstdint>
#include <string>

#include "Agent/AgentInstaller/Source/AttributeParser.h"
#include "Agent/AgentInstaller/Source/ConflictResolution.h"
#include "Agent/AgentInstaller/Source/FileOperation.h"
#include "Agent/AgentInstaller/Source/UninstallInfo.h"

class OpenRepackTarget : public FileOperation {
public:
    enum Type : int32_t { kUnset = 0, kPKV = 1, kFile = 2, kFork = 3, kStreamPKV = 4, kMigratePKV = 5 };
    // The size of an archive whose size was not given.
    static constexpr uint64_t kUnsetSize = 0xFFFFFFFFull;

    static InstallerStatus Create(FileOperation** out, const char** attributes);
    static const AttributeParser<OpenRepackTarget>& Attributes();

    InstallerStatus Validate() override;
    InstallerStatus CalculateDiskSpaceAndInstallDuration() override;
    InstallerStatus ConflictCheck() override;
    InstallerStatus Preflight() override { return InternalExecute(); }
    InstallerStatus Preload() override { return InternalExecute(); }
    // The operation moves the progress itself.
    void AdvanceProgress() override {}
    InstallerStatus Execute() override;
    InstallerStatus Postflight() override { return InternalExecute(); }

    InstallerStatus SetRepackType(const char* value);
    InstallerStatus SetContainer(const char* value);
    InstallerStatus SetConflict(const char* value);
    InstallerStatus SetUninstall(const char* value);
    InstallerStatus SetOptions(const char* value);
    InstallerStatus SetPKVCopy(const char* value);
    InstallerStatus SetSize(const char* value);
    InstallerStatus SetPKVVersion(const char* value);
    InstallerStatus SetStreamingOptional(const char* value);

    int32_t GetType() const { return type_; }
    uint64_t GetSize() const { return size_; }
    bool SizeIsEstimate() const { return sizeIsEstimate_; }
    bool IsStreamed() const { return streamed_; }
    // The archive path: the container joined to the current target folder, when there is one.
    std::string ArchivePath() const;

private:
    InstallerStatus InternalExecute();
    bool IsStreamedType() const { return type_ == kStreamPKV || type_ == kMigratePKV; }

    int32_t type_ = kUnset;
    ConflictResolution conflict_;
    UninstallInfo uninstall_;
    std::string container_;
    std::string options_;
    std::string pkvCopy_;
    uint64_t size_ = kUnsetSize;
    bool sizeIsEstimate_ = false;
    int32_t pkvVersion_ = 0;
    bool streamed_ = true;
    bool streamingOptional_ = false;
};
