// The installer's handle on one file inside the open archives. Every failure
// comes back as an InstallerStatus with a localised message; the object owns
// its file handle and closes it when destroyed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"
#include "Packages/Pakvane/SFile.h"

class PKVFile {
public:
    using MD5 = std::array<uint8_t, 16>;

    PKVFile() = default;
    ~PKVFile() { Close(); }
    PKVFile(const PKVFile&) = delete;
    PKVFile& operator=(const PKVFile&) = delete;

    Vexmoor::Pakvane::SFileHandle GetFile() const { return file_; }
    bool IsOpen() const { return file_ != nullptr; }
    uint64_t GetArchive() const { return archive_; }
    // The stored name, empty without a file.
    std::string GetName() const;
    // The archive's name; "<unknown>" for archive 0 or an unreadable name.
    std::string GetArchiveName() const;
    // The stored MD5; all zero without a file or a stored one.
    MD5 GetMD5() const;
    uint32_t GetFlags() const;
    InstallerStatus GetArchiveOffset(uint64_t* offset) const;
    // Fails for files of 4 GiB or more, leaving `size` alone.
    InstallerStatus GetFileSize(uint32_t* size) const;
    InstallerStatus GetCompressedFileSize(uint32_t* size) const;

    // Any file of that name in the archive (0: every open archive).
    InstallerStatus OpenFromArchive(const char* name, uint64_t archive);
    // The file with that MD5 in every open archive.
    InstallerStatus OpenFromArchiveEx(const char* name, const MD5& expectedMD5);
    // A zero MD5 matches any file; a negative stored size any size.
    InstallerStatus OpenFromArchive(const char* name, const MD5& expectedMD5, uint64_t archive,
                                    int64_t expectedStoredSize);
    // The form for callers that keep the handle themselves.
    static InstallerStatus OpenFromArchive(const char* name, const MD5& expectedMD5, uint64_t archive,
                                           uint32_t flags, Vexmoor::Pakvane::SFileHandle* file,
                                           int64_t expectedStoredSize);
    // Finds the file without opening it; on success only the archive is kept. Failure: code 108.
    InstallerStatus Locate(const char* name, const MD5& expectedMD5, uint64_t archive);
    InstallerStatus Read(uint32_t count, void* destination);
    // Always ok.
    InstallerStatus Close();

private:
    uint64_t archive_ = 0;
    Vexmoor::Pakvane::SFileHandle file_ = nullptr;
};

// Reads a whole file of the archive (0: any open archive) into the `size` bytes that `place(size)`
// gives; the caller's memory holds nothing meaningful on failure.
InstallerStatus LoadPKVFileInto(const char* name, uint64_t archive,
                                const std::function<uint8_t*(uint32_t size)>& place);
// Reads a whole file of the archive (0: any open archive); the buffer is empty on failure.
InstallerStatus LoadPKVFile(const char* name, uint64_t archive, std::vector<uint8_t>& buffer);
inline InstallerStatus LoadPKVFile(const char* name, std::vector<uint8_t>& buffer) {
    return LoadPKVFile(name, 0, buffer);
}
