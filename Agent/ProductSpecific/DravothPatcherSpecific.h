// The online role-playing game's patch rules (product code "drv_patch"): where the game keeps its
// data, patch and partial archives, which languages and expansions an installation has, how patch
// archive names carry their builds, which product codes a patch accepts and the cache cleanup its
// scripts end with. What it finds about the install it keeps for its own run only.
#pragma once

#include <memory>
#include <optional>

#include "Agent/ProductSpecific/PatcherSpecific.h"

class DRVPatcherSpecific : public PatcherSpecific {
public:
    DRVPatcherSpecific();
    ~DRVPatcherSpecific() override;

    bool StoreInstallPath(const std::string& path) override;
    // "DRV".
    std::string GetProductTag() override;
    Version::ComponentRegistry* GetGameDataLayout() override;
    const char* GetVirtualStoreKey() override;

    // "base" and every known language with a folder "Data\<language>"; found once per run, later
    // calls answer the first folder's result. Without any language folder: code 108.
    InstallerStatus GetInstalledLanguages(const std::string& installFolder, LanguageTable& table) override;
    // Every "****" of the pattern becomes the language's first four characters.
    void ExpandLanguagePattern(std::string& result, const char* pattern, const char* language,
                               const char* extra) override;
    std::string GetPatchNotesName(const char* language) override;
    const char* GetPatchArchiveName(bool base, int32_t index, const char* language,
                                    const char* destinationBuild, int32_t patchType) override;
    std::string GetBackupSourceFolder(const char* language, const char* sourceBuild,
                                      int32_t patchType) override;
    std::string GetBackupArchiveName(const char* language, const char* sourceBuild,
                                     int32_t patchType) override;
    std::string GetBaseArchiveName() override;
    InstallerStatus GetExpectedVersionError(int32_t patchIndex) override;
    // 0 to 4 by the expansion archives on disk, each counted only after the one before; counted
    // once per run.
    int32_t GetInstalledExpansionCount(const std::string& installFolder) override;
    // "drv-<first>-<second>-partial-<n>.PKV", "drv-<first>-partial-<n>.PKV" or "drv-partial-<n>.PKV"
    // as the builds (decimal texts) are positive.
    std::string GetPartialArchiveName(int32_t number, const char* firstBuild,
                                      const char* secondBuild) override;
    // "drv-<first>[-<second>]-{OS}-[Ptr-](final|patch).PKV", letter case ignored; the builds come back
    // as decimal texts, the second only when the name carries one.
    bool ParsePatchArchiveName(const char* fileName, std::string& firstBuild,
                               std::string& secondBuild) override;
    int32_t GetInstalledDataLevel(const std::string& installFolder) override;
    const char* GetOptionalListName(int32_t index) override;
    const char* GetManifestName() override;
    int32_t GetPatchArchiveCount() override;
    int32_t QueryPatchNumber() override;
    int32_t GetOptionalListCount() override;
    bool IsRootLanguage(const char* language) override;
    bool IsLanguageInstalled(const std::string& installFolder, const char* language) override;
    bool UsesBaseArchive(const char* language, bool toolsOrStandalone) override;
    bool MatchesProductLocale(const std::string& locale, std::string& result) override;
    // A code of more than four characters fails "{InvalidProductCode} {ContactTechSupport}" (code 111).
    InstallerStatus CheckProductCode(const std::string& installFolder, const std::string& value) override;
    bool DropAfterBackup(bool isLastLanguage, const char* group) override;
    // The base cleanup, then the cache folders of the client's WDB files.
    InstallerStatus WriteTemporaryFileCleanup(LineWriter& writer, const std::string& installFolder,
                                              const LanguageTable& languages) override;
    // The base selection; a tools patch keeps every installed language.
    InstallerStatus SelectPatchLanguages(LanguageTable& table, const std::string& installFolder,
                                         const PatchMap& map) override;

private:
    struct InstalledLanguages {
        LanguageTable table;
        InstallerStatus status;
    };
    std::optional<InstalledLanguages> installedLanguages_;
    std::optional<int32_t> installedExpansions_;
};

// Product kind 5 of the installer's code table.
std::unique_ptr<BaseProductSpecific> MakeDRVPatcherSpecific();
