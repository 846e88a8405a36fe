// The destination that repack operations write into (a folder, forks, an
// archive, a streamed archive). The opening of "repack_into" makes one target
// in each stage and the installer state holds it as the current one; the
// repack operation, its converters and the installer jobs write one file at a
// time through it, and the end of the scope releases it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/ConflictResolution.h"
#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"
#include "Agent/AgentInstaller/Source/Base/UninstallInfo.h"
#include "Packages/Pakvane/SFile.h"

class PKVFile;
namespace Vexmoor::Streaming::Manifests {
class FileItem;
}

class RepackTarget {
public:
    using FileHandle = Vexmoor::Pakvane::SFileHandle;
    // Write at the file's current position.
    static constexpr int64_t kCurrentPosition = -1;

    RepackTarget() = default;
    // The opening element's conflict resolution (copied) and uninstall record (not owned).
    RepackTarget(const ConflictResolution& conflict, const UninstallInfo* uninstall)
        : conflict_(conflict), uninstall_(uninstall) {}
    virtual ~RepackTarget() = default;
    RepackTarget(const RepackTarget&) = delete;
    RepackTarget& operator=(const RepackTarget&) = delete;

    virtual bool IsArchive() { return false; }
    virtual bool IsStreamed() { return false; }
    // Registers the destination file (name relative to the target folder) with the journal.
    virtual InstallerStatus ConflictCheck(const std::string& name) = 0;
    // Registers the target itself (the archive file).
    virtual InstallerStatus ConflictCheckTarget() = 0;
    // The archive file flags the destination is created with.
    virtual uint32_t AdjustCreateFlags(const std::string& /*name*/, uint32_t flags) { return flags; }
    // Opens the destination for writing; the handle goes to Write, Close and Discard.
    virtual InstallerStatus Open(const std::string& name, const std::string& inputName, uint32_t size,
                                 const std::string& options, uint32_t flags, FileHandle* handle) = 0;
    // Offset kCurrentPosition: at the current position.
    virtual InstallerStatus Write(FileHandle handle, const void* data, uint32_t count, int64_t offset) = 0;
    virtual InstallerStatus Close(FileHandle handle) = 0;
    // Drops what was written of the file.
    virtual InstallerStatus Discard(FileHandle handle) = 0;
    virtual InstallerStatus MarkRangePresent(FileHandle, uint32_t, int64_t) { return {}; }
    virtual InstallerStatus Preflight(const std::string& name) = 0;
    virtual InstallerStatus Postflight(const std::string& name) = 0;
    // A file object that compresses what is written through it into the archive.
    virtual InstallerStatus OpenCompressor(uint32_t size, uint32_t flags, FileHandle* file);
    // Finishes the target's writes, closes it and deletes the object.
    virtual InstallerStatus ReleaseTarget() = 0;
    virtual double GetDurationFactor() = 0;
    virtual double GetDiskSpaceFactor() = 0;
    // Copies a file of another archive in its stored form.
    virtual InstallerStatus DoPKVCopy(PKVFile& source, const std::string& name);
    virtual InstallerStatus GetPKVArchive(uint64_t* archive);
    virtual InstallerStatus SetPKVVersion(int32_t version);
    virtual InstallerStatus SetBitField();
    // The streamed archive's entry in the streaming manifest, added for the archive path when the
    // manifest has none and removed again; the other targets have none.
    virtual void RegisterManifestEntry(const std::string& /*archivePath*/,
                                       const Vexmoor::Streaming::Manifests::FileItem& /*item*/) {}
    virtual void UnregisterManifestEntry() {}

    const ConflictResolution& Conflict() const { return conflict_; }

    // The (name, value) pairs of a '/'-separated options text, up to the first empty name or value.
    static std::vector<std::pair<std::string, std::string>> OptionPairs(const std::string& options);

    // Empties the archive information the targets' source searches keep between files (the
    // record of the files a source was found for), through the clearer the streamed targets
    // install when they register; nothing without one.
    static void ClearArchiveInfoCache();
    static void SetArchiveInfoCacheClearer(void (*clear)());

protected:
    // The record registrations pass on; an empty one when the element gave none.
    const UninstallInfo& Uninstall() const;

    ConflictResolution conflict_;
    const UninstallInfo* uninstall_ = nullptr;
};
