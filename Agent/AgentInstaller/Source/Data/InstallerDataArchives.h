// The installer's own data archives (pages, pictures, sounds, log templates)
// and the extraction of their files into the temporary data folder. The
// product data name each archive by a descriptor "disc name:volume name:file
// name"; the file lies in the bootstrap folder or on the install disc, which
// the installer waits for. Ogg Vorbis sounds are written as WAV files. The
// unpack table remembers which unpack folder each file came from, so that
// extracted files land flat below the temporary data folder and their archive
// names can be rebuilt.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"

class PKVArchive;

// Archive kinds: user-interface data needed before the main pages, the main user-interface data,
// and the installer data.
enum InstallerDataKind : int { kPreloadUIData = 1, kMainUIData = 2, kInstallerData = 3 };

class UnpackTable {
public:
    // Fills the table from the installer data archive of that kind; unchanged when it cannot be opened.
    void Build(int kind);
    // Registers a folder (install-script form, ending in a backslash) and the names listed in it,
    // relative to it; a name registered again maps to the later folder.
    void Register(const std::string& prefix, const std::vector<std::string>& names);
    // True and the name with its registered folder in front; false when it is not registered.
    bool InsertPrefix(std::string& name);
    const std::vector<std::string>& Prefixes() const { return prefixes_; }
    void Clear();

private:
    void CollectTree(uint64_t archive, const std::string& tree);
    std::vector<std::string> prefixes_;
    std::map<std::string, size_t> names_;
    std::mutex lock_;
};

// The process's table, built on first use from the preload archive (kind 1).
UnpackTable& GetUnpackTable();
// Forgets the table so that the next use builds it again (the engine's shutdown, tests).
void ResetUnpackTable();

// Opens the archive of the kind ("{InternalArchive}" without a descriptor); a missing archive
// with a web or disc-less install, or a halt while waiting for its disc: severity 4, no message.
// A descriptor whose file name leaves its folder is refused.
InstallerStatus OpenInstallerDataArchive(PKVArchive& archive, int kind, uint32_t flags);

// Writes the named file of the archive to the destination (slash or install-script form), an
// ".ogg" destination decoded into the same name with ".wav". A file this run extracted there is
// kept; anything else there is replaced by a file written under a new name and renamed into place.
// A failed decode writes nothing.
InstallerStatus ExtractPKVFile(uint64_t archive, const char* name, const std::string& destination);

// Extracts a file (folder flag clear; a ".wav" asked for is read from its ".ogg") or everything
// below a folder of the kind's archive into the temporary data folder. A kind-3 name already
// extracted into the current folder is ok at once.
InstallerStatus ExtractInstallerData(const char* name, bool folder, int kind, uint32_t flags);

// The name without the temporary data folder or the unpack folder it lies below (the last one
// registered that it holds wins), install-script form, ".wav" given as ".ogg"; with `insertPrefix`,
// the unpack folder registered for the result is put back in front.
std::string MapExtractedName(UnpackTable& table, const std::string& name, bool insertPrefix);

// The engine's names for the same calls.
inline InstallerStatus OpenInstallerDataArchives(PKVArchive& archive, int mode, uint32_t flags) {
    return OpenInstallerDataArchive(archive, mode, flags);
}
inline InstallerStatus ExtractInstallerFolder(const char* folder, bool isFolder, int mode, uint32_t flags) {
    return ExtractInstallerData(folder, isFolder, mode, flags);
}

// True for a relative archive name that stays inside its folder: no leading separator, no ".."
// component, no empty name.
bool IsContainedArchiveName(const std::string& name);
