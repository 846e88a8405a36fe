// The installer's own data archives (pages, pictures, sounds, log templates)
// and the extraction of their files into the temporary data folder. The
// product data name each archive by a descriptor "disc name:volume name:file
// name"; the file lies in the bootstrap folder or on the install disc, which
// the installer waits for. Ogg Vorbis sounds are written as WAV files.
#pragma once

#include <cstdint>
#include <string>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"

class PKVArchive;
class UnpackTable;

// Archive kinds: user-interface data needed before the main pages, the main user-interface data,
// and the installer data.
enum InstallerDataKind : int { kPreloadUIData = 1, kMainUIData = 2, kInstallerData = 3 };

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
