// The repack target that adds whole files to an archive of the archive
// format. The archive is opened (or, when its file is empty, created) at the
// first request, which may come from the executor's thread or a job thread,
// and written back at release; the growth of its file counts as disk space.
// The streamed archive's target derives from it and reuses its fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "Agent/AgentInstaller/Source/Base/RepackTarget.h"

class PKVTarget : public RepackTarget {
public:
    // pkvVersion 3 selects the format with per-chunk checksums.
    PKVTarget(const std::string& archivePath, int32_t pkvVersion, const ConflictResolution& conflict,
              const UninstallInfo* uninstall, const std::string& options);
    ~PKVTarget() override;

    bool IsArchive() override { return true; }
    InstallerStatus ConflictCheck(const std::string&) override { return {}; }
    InstallerStatus ConflictCheckTarget() override;
    // Adds compression (0x200) unless the name is already compressed media.
    uint32_t AdjustCreateFlags(const std::string& name, uint32_t flags) override;
    InstallerStatus Open(const std::string& name, const std::string& inputName, uint32_t size,
                         const std::string& options, uint32_t flags, FileHandle* handle) override;
    InstallerStatus Write(FileHandle handle, const void* data, uint32_t count, int64_t offset) override;
    InstallerStatus Close(FileHandle handle) override;
    InstallerStatus Discard(FileHandle handle) override;
    InstallerStatus Preflight(const std::string&) override { return {}; }
    InstallerStatus Postflight(const std::string&) override { return {}; }
    InstallerStatus OpenCompressor(uint32_t size, uint32_t flags, FileHandle* file) override;
    InstallerStatus ReleaseTarget() override;
    double GetDurationFactor() override { return 6.0; }
    double GetDiskSpaceFactor() override { return 0.5; }
    InstallerStatus DoPKVCopy(PKVFile& source, const std::string& name) override;
    InstallerStatus GetPKVArchive(uint64_t* archive) override;

    const std::string& ArchivePath() const { return archivePath_; }

    // Whether the extension of the name's file part is one of the texts (letter case ignored).
    static bool HasExtension(const std::string& name, const char* const* extensions, size_t count);
    // Whether the name holds the text anywhere (letter case ignored).
    static bool ContainsIgnoringCase(const std::string& name, const char* text);

protected:
    // The archive path, " : " and the file's name, in slash form.
    std::string FileText(const char* name) const;

    uint64_t archive_ = 0;
    std::string archivePath_;
    int64_t knownSize_ = 0;
    std::recursive_mutex lock_;
    int32_t pkvVersion_ = 0;
};
