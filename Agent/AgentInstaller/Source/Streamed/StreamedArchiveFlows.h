// The two Execute flows of a streamed archive. "streampkv" creates the archive file at its full
// size, primes its tables, opens it and fills every file that has a local source; the rest stays
// absent until streaming storage fetches it. "migratepkv" turns the previous build's archive at the
// same path into the new build's: it notes which old files are present, restarts the streaming
// metadata with the version negated (the mark of a migration in progress), reopens the archive
// with the new tables, marks unchanged regions present again, zero-fills between files and writes
// changed files from local sources. Releasing the target restores the positive version.
#pragma once

#include <cstdint>
#include <string>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"
#include "Agent/AgentInstaller/Source/Streamed/ArchiveSourceSearch.h"

namespace Vexmoor::Streaming::Manifests {
class FileItem;
}

// The archive's tables are not on disk yet; the open is tried again.
inline constexpr int32_t kCodeTablesNotLocal = 109;
// The impediment shown while the archive's tables are awaited.
inline constexpr int32_t kImpedimentWaitingForTables = 803;

InstallerStatus ExecuteStreamPKV(StreamedArchiveWork& work, std::string& path);
InstallerStatus ExecuteMigratePKV(StreamedArchiveWork& work, const std::string& path);

// Stages, in the order the flows run them.
InstallerStatus ReadOldMigratePKV(StreamedArchiveWork& work, const std::string& path);
InstallerStatus OpenMigratePKV(StreamedArchiveWork& work, const std::string& path, uint64_t* archive);
InstallerStatus LoadInterleavedMD5s(StreamedArchiveWork& work, uint64_t archive, const std::string& path);
InstallerStatus MigrateLocalFiles(StreamedArchiveWork& work, const std::string& path);
// The path may be replaced by the path as the current pass knows it.
InstallerStatus PreAllocateStreamedPKV(StreamedArchiveWork& work, std::string& path, uint64_t* archive);

// Helpers.
// Reserves the archive's whole partial file: data, chunk bitmap and trailer.
InstallerStatus EnsureDiskSpace(const StreamedArchiveWork& work, const std::string& path, uint64_t size);
uint64_t PartialFileLength(uint64_t size);
InstallerStatus OpenStreamedArchive(const StreamedArchiveWork& work, const std::string& path,
                                    uint64_t* archive);
InstallerStatus RetrieveNewBlockHashTable(const std::string& path, uint64_t* archive);
// False (and a logged warning in the install log) when the primer could not be applied.
bool ApplyPrimer(const std::string& container, const std::string& path);
bool IsMigrationComplete(const std::string& path);
void EnableManifestItem(const std::string& path);
// The size of the enabled, else the disabled item; false (size unchanged) when neither exists.
bool GetManifestSize(const std::string& path, uint64_t* size);
// "<file name without its extension>-md5.lst".
std::string InterleavedMD5ListName(const std::string& path);

// The bytes the installation adds to the disk, over the whole process.
void AddInstallByteTotal(uint64_t bytes);
uint64_t GetInstallByteTotal();
void ResetInstallByteTotal();

// Replaceable waits of the open retry loop (tests); null restores the real sleep.
using StreamedArchiveSleep = void (*)(uint32_t milliseconds);
void SetStreamedArchiveSleep(StreamedArchiveSleep sleep);
// Replaceable open of the new archive (tests); null restores the archive library's open.
using StreamedArchiveOpener = bool (*)(const char* path, uint64_t* archive);
void SetStreamedArchiveOpener(StreamedArchiveOpener opener);
// Consecutive failed opens, other than tables not yet local, after which the open gives up.
inline constexpr int kOpenAttemptLimit = 10;

// The Execute of a streamed archive's opening: the install (type 4) or the migration (type 5). The
// caller holds the operation's progress range.
InstallerStatus ExecuteStreamedArchive(StreamedArchiveWork& work, const std::string& archivePath);
// Installs the streamed types' targets and flows into the opening of "repack_into".
void RegisterStreamedArchiveTypes();
