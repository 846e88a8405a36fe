// The product rules of a patch run. Instead of installing from definition
// files, a patcher reads the options and list files of the patch archives and
// writes the install script that patches the installed product. The product
// patcher classes answer the operations this class leaves pure: the product's
// names, languages and archive layout.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/ProductRules.h"
#include "Agent/ProductSpecific/PatchEntry.h"

class LineWriter;
class PKVArchive;
struct PatchOptions;
struct PatchScriptLists;
struct NoteCopy;
struct DataArchiveRow;
struct PatchArchiveRow;

// Up to 40 four-character language codes, each NUL-ended; the first empty entry ends the table.
struct LanguageTable {
    static constexpr int kEntries = 40;
    char codes[kEntries][5] = {};

    int Count() const;
    // Appends the code's first four characters; false when the table is full.
    bool Append(const char* code);
};

struct ReuseListEntry {
    std::string archive;
    std::string language;
};

struct MigrateListEntry {
    std::string archive;
    std::string language;
    int64_t size = 0;
    bool copy = false;
    int32_t minimumContentLevel = 0;
};

// A loose file on disk (hdfiles.lst) or a file held by a backup archive.
struct HardDiskFile {
    bool present = false;
    char language[5] = {};
    uint32_t size = 0;
};

struct PreallocatedFile {
    std::string path;
    int64_t size = 0;
    int32_t files = 0;
};

struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

using HardDiskFileList = std::multimap<std::string, HardDiskFile, CaseInsensitiveLess>;
using BaseVersionNames = std::set<std::string, CaseInsensitiveLess>;

class PatcherSpecific : public BaseProductSpecific {
public:
    static constexpr size_t kNamePoolSize = 8192;

    PatcherSpecific();
    ~PatcherSpecific() override;

    // ---- Base operations a patch run answers differently ----
    bool IsComponentIncluded(const std::vector<std::string>& datasets) override;
    std::string GetInstallFolder() override;
    int32_t QueryProductNumber() override;
    // True while the core streaming storage is running.
    bool IsStreamingInstall() override;
    bool SkipsSystemCheck() override;
    bool QueryPatcherFlag() override;
    // Extracts the installation notes.
    bool FinishInstall() override;
    // "{ProductName} (source - target)", or "{ProductName} Tools (target)" for a tools patch.
    std::string GetDisplayName() override;
    bool LoadsProductDefinitions() override;

    // ---- The patcher's own operations; the product classes answer the pure ones ----
    virtual InstallerStatus GetInstalledLanguages(const std::string& installFolder, LanguageTable& table) = 0;
    virtual void ExpandLanguagePattern(std::string& result, const char* pattern, const char* language,
                                       const char* extra) = 0;
    virtual std::string GetPatchNotesName(const char* language) = 0;
    // The archive's install-relative name, kept in the name pool for the object's life.
    virtual const char* GetPatchArchiveName(bool base, int32_t index, const char* language,
                                            const char* destinationBuild, int32_t patchType) = 0;
    virtual std::string GetBackupSourceFolder(const char* language, const char* sourceBuild,
                                              int32_t patchType) = 0;
    virtual std::string GetBackupArchiveName(const char* language, const char* sourceBuild,
                                             int32_t patchType) = 0;
    virtual std::string GetBaseArchiveName() = 0;
    virtual InstallerStatus GetExpectedVersionError(int32_t patchIndex) = 0;
    virtual int32_t GetInstalledExpansionCount(const std::string& installFolder) = 0;
    virtual std::string GetPartialArchiveName(int32_t number, const char* firstBuild,
                                              const char* secondBuild) = 0;
    virtual bool ParsePatchArchiveName(const char* fileName, std::string& firstBuild,
                                       std::string& secondBuild) = 0;
    virtual int32_t GetInstalledDataLevel(const std::string& installFolder) = 0;
    // Null for none.
    virtual const char* GetOptionalListName(int32_t index) = 0;
    virtual const char* GetManifestName() = 0;
    // The highest valid patch index, and the number of numbered patch archives.
    virtual int32_t GetPatchArchiveCount() = 0;
    virtual int32_t QueryPatchNumber() = 0;
    virtual int32_t GetOptionalListCount() = 0;
    virtual bool IsRootLanguage(const char* language) = 0;
    virtual bool IsLanguageInstalled(const std::string& installFolder, const char* language) = 0;
    virtual bool UsesBaseArchive(const char* language, bool toolsOrStandalone) = 0;
    virtual bool MatchesProductLocale(const std::string& locale, std::string& result) = 0;
    // The product's answer to the "ProductCode" option; success unless a product checks it.
    virtual InstallerStatus CheckProductCode(const std::string& installFolder, const std::string& value);
    // The post-patch section: the launcher to start at the end of the run.
    virtual InstallerStatus WritePostPatchActions(LineWriter& writer, const PatchOptions& options);
    virtual bool DropAfterBackup(bool isLastLanguage, const char* group);
    // Deletes left-over "*.Temporary" and "*.Trash" files up to 15 folder levels below the folder.
    virtual InstallerStatus WriteTemporaryFileCleanup(LineWriter& writer, const std::string& installFolder,
                                                      const LanguageTable& languages);
    // The installed languages that some patch entry or migrate entry names, in installed order.
    virtual InstallerStatus SelectPatchLanguages(LanguageTable& table, const std::string& installFolder,
                                                 const PatchMap& map);
    virtual void ApplySubNameRegistryKey(const char* subName);

    // ---- Patch-script driver (PatchScriptDriver.cpp) ----
    // Opens the patch archives of installer parameter 20, reads their options and writes
    // "InstallerFileList.xml"; starts streaming storage when the patch names a manifest.
    InstallerStatus Execute(PKVArchive* installerData) override;
    // The archives stay where they are while the maps point into the list.
    InstallerStatus WriteFileList(int32_t expansionCount, const std::string& installFolder, PatchOptions options,
                                  const std::string& targetFolder, std::vector<OpenedPatchArchive>& archives);
    InstallerStatus CollectPreviousPatches(const std::string& installFolder, PatchMap& map,
                                           const PatchOptions& options);
    InstallerStatus CollectLanguagePatches(const char* language, const std::string& installFolder, PatchMap& map,
                                           const PatchOptions& options);
    // The data archives earlier patches changed; empty unless a product has such archives.
    virtual const std::vector<DataArchiveRow>& GetDataArchiveTable(const std::string& installFolder,
                                                                   int32_t sourceBuild, int32_t patchType);
    // Null, with a size of 0, unless a product keeps patch archives of earlier patches.
    virtual const PatchArchiveRow* GetPatchArchiveTable(int32_t patchType);
    virtual int32_t GetPatchArchiveTableSize(int32_t patchType);

    // ---- Script header and setup sections (PatchScriptSetup.cpp) ----
    InstallerStatus WriteScriptHeader(LineWriter& writer, const PatchOptions& options,
                                      const std::string& installFolder);
    InstallerStatus WriteMigrationSetup(LineWriter& writer, const std::string& installFolder,
                                        const LanguageTable& languages, int32_t contentLevel);
    // Adds every archive element it leaves open to the count.
    InstallerStatus WritePatchArchives(LineWriter& writer, const std::vector<OpenedPatchArchive>& archives,
                                       int32_t& openArchives);
    // The note list is scratch, emptied on return.
    InstallerStatus WritePatchNotes(LineWriter& writer, const std::string& installFolder,
                                    std::vector<NoteCopy>& notes, const LanguageTable& languages);
    void WriteDeleteMarkers(LineWriter& writer, PatchMap& map, const char* language, InstallerStatus& status);
    // Closes the open archive elements and the script.
    virtual InstallerStatus WriteScriptEnd(LineWriter& writer, int32_t openArchives);

    // ---- Patching sections (PatchingSections.cpp) ----
    InstallerStatus WriteDiskPatching(LineWriter& writer, const std::string& installFolder,
                                      const LanguageTable& languages, const std::string& targetFolder,
                                      PatchMap& map, HardDiskFileList& hardDiskFiles, PatchScriptLists& lists,
                                      const PatchOptions& options);
    InstallerStatus WriteBackupRebuild(LineWriter& writer, const LanguageTable& languages,
                                       const std::string& installFolder, const PatchOptions& options,
                                       PatchScriptLists& lists);
    InstallerStatus WritePatchArchiveUpdates(LineWriter& writer, const std::string& installFolder,
                                             const LanguageTable& languages, const PatchOptions& options,
                                             PatchMap& map);
    void WriteMigratedFiles(LineWriter& writer, PatchMap& map, const char* language, const char* archiveName,
                            bool split, InstallerStatus& status);
    void WriteCopyPatches(LineWriter& writer, PatchMap& map, const char* language, const char* archiveName,
                          bool split, InstallerStatus& status);
    void WriteArchivePatches(LineWriter& writer, PatchMap& map, const char* language, const char* archiveName,
                             bool split, const PatchOptions& options, const std::set<std::string>& containers,
                             InstallerStatus& status);
    // With splitting on, whether the next entry belongs in this archive: the run's counter
    // advances once per entry asked about, and entries alternate between archives by hundreds.
    bool TakeSplitTurn();

    // ---- Name pool ----
    // The pool's copy of the name: an equal name already stored, else a new copy. Null when the
    // name does not fit in what is left of the pool (a cut name could equal another one).
    const char* InternName(const char* name);

    // ---- Language helpers ----
    static bool HasLanguage(const char* code, const LanguageTable& table);
    static bool LanguageFitsSelection(const char flags[2], const char* group);
    static bool HasNonHardDiskEntry(const PatchMap& map, const char* language);

    // ---- Patcher helpers ----
    static PatchMap::iterator FindPatchEntry(PatchMap& map, const std::string& path, const char* language);
    static void PartitionLanguageEntries(PatchMap& map, PatchMap& unresolved,
                                         std::set<std::string>& containers, const char* language);
    static InstallerStatus LocatePatchSources(const char* language, const std::string& installFolder,
                                              PatchMap& map, bool pass);
    static bool PrefetchArchiveFile(const std::string& archivePath, const char* fileName);
    static bool PrefetchFonts(const std::string& archivePath);

    // ---- Patch options (PatchOptions.cpp) ----
    // Reads one patch archive's options file into the record and this object's fields.
    InstallerStatus ReadPatchOptions(const std::string& installFolder, uint64_t patchArchive,
                                     PatchOptions& options, const char* optionsFileName);

    // ---- List files (PatchListFiles.cpp) ----
    InstallerStatus ReadListFiles(int32_t contentLevel, PatchMap& map, HardDiskFileList& hardDiskFiles,
                                  BaseVersionNames& baseNames, const OpenedPatchArchive& archive);
    InstallerStatus ReadPatchList(PatchMap& map, const OpenedPatchArchive& archive);
    InstallerStatus ReadOptionalLists(int32_t contentLevel, PatchMap& map, const OpenedPatchArchive& archive);
    InstallerStatus ReadOptionalList(const char* listName, PatchMap& map, const OpenedPatchArchive& archive);
    InstallerStatus ReadRevertList(PatchMap& map, const OpenedPatchArchive& archive);
    InstallerStatus ReadHardDiskFileList(PatchMap& map, HardDiskFileList& hardDiskFiles,
                                         BaseVersionNames& baseNames, const OpenedPatchArchive& archive);
    InstallerStatus ReadReuseList(std::map<int32_t, ReuseListEntry>& list, const OpenedPatchArchive& archive);
    InstallerStatus ReadMigrateList(std::map<int32_t, MigrateListEntry>& list,
                                    const OpenedPatchArchive& archive);
    // Lists the backup archive into backupContents[language] and marks what it holds in the map.
    // Always success: what cannot be listed is simply not marked.
    InstallerStatus ReadBackupArchive(const std::string& installFolder, const std::string& archivePath,
                                      const char* language, bool& hasBackup, HardDiskFileList& backupFiles);
    InstallerStatus ListArchiveFiles(const std::string& archivePath, const char* language);
    // The first entry of the path (without regard to case) whose language is the given one or "base".
    static HardDiskFileList::iterator FindLanguageEntry(HardDiskFileList& files, const std::string& path,
                                                        const char* language);
    InstallerStatus ReadDeleteList(BaseVersionNames& deleteSet);
    InstallerStatus WriteHardDiskFileRemoval(LineWriter& writer, const PatchOptions& options,
                                             const std::string& installFolder);
    // "preallocate.lst" of the open archives: the lines of the table's languages.
    InstallerStatus ReadPreallocateList(std::vector<PreallocatedFile>& files, const std::string& patchVersion,
                                        const LanguageTable& languages);
    // The preallocation section; left out, with success, when the list cannot be read.
    InstallerStatus WritePreallocatedFiles(LineWriter& writer, const std::string& patchVersion,
                                           const LanguageTable& languages);

    // ---- Fields the driver, the option reader and the list readers share ----
    const char* knownLanguages[LanguageTable::kEntries] = {};
    bool ignoreBackupArchives = false;
    bool componentPatch = false;
    bool toolsPatch = false;
    bool standalonePatch = false;
    int32_t migrationMode = 0;
    bool fixFonts = false;
    bool allowPatchSplitting = false;
    std::map<int32_t, ReuseListEntry> reuseList;
    std::map<int32_t, MigrateListEntry> migrateList;
    std::string manifestPath;
    std::string baseVersionFolder;
    std::string sourceVersion;
    std::string targetVersion;
    std::map<std::string, std::map<std::string, uint32_t>> backupContents;
    // Counts per run, so which archive an entry lands in does not depend on earlier runs.
    uint32_t splitCounter = 0;

protected:
    char namePool_[kNamePoolSize] = {};
};

// The SetLauncher value: a quoted or a first blank-free word of at most 255 characters, without
// a leading "$(InstallPath)\". Always success.
InstallerStatus ParseLauncherPath(const char* value, std::string& launcherPath);
