// The start of "repack_into": in every stage after validation it makes a
// fresh repack target of the requested type and makes it the installer's
// current one; the end of the element releases it. Validation checks the
// type and, for streamed archives, their size and streaming information;
// the disk-space stage estimates what a streamed archive needs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Agent/AgentInstaller/Source/Base/ConflictResolution.h"
#include "Agent/AgentInstaller/Source/Base/UninstallInfo.h"
#include "Agent/AgentInstaller/Source/Script/AttributeParser.h"
#include "Agent/AgentInstaller/Source/Script/FileOperation.h"

class RepackTarget;

class OpenRepackTarget : public FileOperation {
public:
    enum Type : int32_t { kUnset = 0, kPKV = 1, kFile = 2, kFork = 3, kStreamPKV = 4, kMigratePKV = 5 };
    // The size of an archive whose size was not given.
    static constexpr uint64_t kUnsetSize = 0xFFFFFFFFull;

    // What a streamed type (kStreamPKV, kMigratePKV) does; the streamed-archive code installs it.
    // A type without a handler makes no target.
    struct StreamedTypeHandler {
        // The stage's target for the archive path; null when none could be made.
        std::function<RepackTarget*(OpenRepackTarget& opener, const std::string& archivePath)> makeTarget;
        // The type's own work in Execute, inside the operation's share of the progress; empty: none.
        std::function<InstallerStatus(OpenRepackTarget& opener, const std::string& archivePath)> execute;
    };
    // Installs (or, with an empty handler, removes) the handler of a streamed type.
    static void SetStreamedTypeHandler(int32_t type, StreamedTypeHandler handler);

    static InstallerStatus Create(FileOperation** out, const char** attributes);
    // The log routine of the archive primers the streamed archives apply: the install debug log.
    static void LogDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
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
    const std::string& Container() const { return container_; }
    const ConflictResolution& Conflict() const { return conflict_; }
    const UninstallInfo& Uninstall() const { return uninstall_; }
    const std::string& Options() const { return options_; }
    // Whether "pkvcopy" asked for copies of the stored data ("true" in any letter case).
    bool CopiesStoredData() const;
    int32_t GetPKVVersion() const { return pkvVersion_; }
    // The migration keeps the manifest's file version here.
    void SetPKVVersionValue(int32_t version) { pkvVersion_ = version; }
    bool IsStreamingOptional() const { return streamingOptional_; }
    // Set by Execute: no reuse archive is open and the product is installed from the web.
    bool IsWebInstall() const { return webInstall_; }

    // Shares and totals of the streamed flows' work orders.
    float workShare = 0.0f;
    std::string workFileName;
    uint64_t totalCompressedSize = 0;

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
    bool webInstall_ = false;
};
