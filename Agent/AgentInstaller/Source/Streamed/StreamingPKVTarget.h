// The repack target of a streamed archive: an archive whose layout the opening operation fixed
// and whose file is a partial file of streaming storage. The installer jobs write stored bytes at
// given offsets of the archive file; a range whose bytes are already there is only marked
// present. At release the archive is stamped with the streaming manifest's file version.
#pragma once

#include <cstdint>
#include <string>

#include "Agent/AgentInstaller/Source/Targets/PKVTarget.h"

namespace Vexmoor::Streaming::Manifests {
class FileItem;
}

class StreamingPKVTarget : public PKVTarget {
public:
    StreamingPKVTarget(const std::string& archivePath, const ConflictResolution& conflict,
                       const UninstallInfo* uninstall);
    ~StreamingPKVTarget() override;

    bool IsStreamed() override { return true; }
    InstallerStatus ConflictCheckTarget() override;
    uint32_t AdjustCreateFlags(const std::string& name, uint32_t flags) override;
    // The archive file itself is the handle; nothing is created.
    InstallerStatus Open(const std::string& name, const std::string& inputName, uint32_t size,
                         const std::string& options, uint32_t flags, FileHandle* handle) override;
    InstallerStatus Write(FileHandle handle, const void* data, uint32_t count, int64_t offset) override;
    InstallerStatus Close(FileHandle) override { return {}; }
    InstallerStatus Discard(FileHandle) override { return {}; }
    // Marks the range present in the archive's own partial file, writing nothing.
    InstallerStatus MarkRangePresent(FileHandle handle, uint32_t count, int64_t offset) override;
    InstallerStatus OpenCompressor(uint32_t size, uint32_t flags, FileHandle* file) override;
    InstallerStatus ReleaseTarget() override;
    InstallerStatus DoPKVCopy(PKVFile& source, const std::string& name) override {
        return RepackTarget::DoPKVCopy(source, name);
    }
    InstallerStatus GetPKVArchive(uint64_t* archive) override;
    InstallerStatus SetPKVVersion(int32_t version) override;
    InstallerStatus SetBitField() override { return RepackTarget::SetBitField(); }

    // Adds a copy of the item under the path when the manifest has none for it.
    void RegisterManifestEntry(const std::string& path, const Vexmoor::Streaming::Manifests::FileItem& item);
    // Removes what RegisterManifestEntry added.
    void UnregisterManifestEntry();

    // Sets the streaming layer's write-enable switch to `enabled` once the jobs are done at release.
    void RestoreStreamedWritesAtRelease(bool enabled) {
        restoreWrites_ = true;
        writesEnabled_ = enabled;
    }

    // The archive on disk ends with the trailer of its manifest item's size and version.
    static bool IsArchiveComplete(const std::string& path);

private:
    std::string Posix() const;
    // Records the manifest's version in the item and in the archive's trailer.
    void StampVersion();

    // The archive, its path and the lock of the lazy open are the base's.
    Vexmoor::Pakvane::SFileHandle archiveFile_ = nullptr;
    int32_t fileVersion_ = 0;
    std::string registeredPath_;
    bool restoreWrites_ = false;
    bool writesEnabled_ = false;
};

// The archive's data file on disk ends with the "ptv3" trailer of that size and version.
bool ArchiveEndsWithTrailer(const std::string& path, uint64_t size, int32_t version);
