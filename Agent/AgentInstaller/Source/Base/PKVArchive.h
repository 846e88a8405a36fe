// The installer's handles on an open archive and on a walk over its files.
// Failures come back as InstallerStatus values with localised messages; each
// object owns its handle and closes it when destroyed.
#pragma once

#include <cstdint>
#include <string>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"

namespace Vexmoor::Pakvane {
class Enumerator;
}

class PKVArchive {
public:
    PKVArchive() = default;
    ~PKVArchive() { Close(); }
    PKVArchive(const PKVArchive&) = delete;
    PKVArchive& operator=(const PKVArchive&) = delete;

    bool IsOpen() const { return archive_ != 0; }
    uint64_t GetArchive() const { return archive_; }
    // "<any>" when closed, else the archive's name or "<unknown>".
    std::string GetName() const;
    // Refused while an archive is open (both names in the message). The flags gain 0x8000.
    InstallerStatus Open(const char* path, uint32_t priority, uint32_t flags);
    // The archive stored in the file at `path`, opened on that file with the flags unchanged.
    InstallerStatus OpenWithParameters(const char* path, uint32_t priority, uint32_t flags);
    // The archive stored as the file `name` of the open archive `parent`.
    InstallerStatus OpenPKVInPKV(const char* name, uint64_t parent, uint32_t priority);
    // Closing a closed archive is ok; the handle is dropped in every case.
    InstallerStatus Close();

    // Set by every failed open: whether anything exists at the path (a damaged archive rather than a
    // missing one).
    bool fileExists = false;

private:
    InstallerStatus AlreadyOpen(const char* path) const;
    InstallerStatus OpenFailed(const char* path);

    uint64_t archive_ = 0;
};

class PKVEnumerator {
public:
    PKVEnumerator() = default;
    ~PKVEnumerator() { Close(); }
    PKVEnumerator(const PKVEnumerator&) = delete;
    PKVEnumerator& operator=(const PKVEnumerator&) = delete;

    bool IsOpen() const { return enumerator_ != nullptr; }
    // The files below `subPath` of the archive, by the library's enumerator option flags.
    InstallerStatus Open(uint64_t archive, const char* subPath, uint32_t flags);
    // The next name; empty and ok at the end. `marked` is true for a delete marker.
    InstallerStatus Enumerate(std::string& name, bool& marked);
    InstallerStatus Enumerate(std::string& name);
    InstallerStatus Close();

private:
    Vexmoor::Pakvane::Enumerator* enumerator_ = nullptr;
    uint64_t archive_ = 0;
};
