// The main game's patch rules (product code "t2_patch"): its patch archives' names, its
// languages (a language counts as installed when its core data file is there), its script tail
// and its registry key. What it finds about the install it keeps for its own run only.
#pragma once

#include <memory>
#include <optional>

#include "Agent/ProductSpecific/PatcherSpecific.h"

class TX2PatcherSpecific : public PatcherSpecific {
public:
    TX2PatcherSpecific();
    ~TX2PatcherSpecific() override;

    bool StoreInstallPath(const std::string& path) override;
    std::string GetProductTag() override;
    Version::ComponentRegistry* GetGameDataLayout() override;
    const char* GetVirtualStoreKey() override;

    // Found once per run: later calls answer the first folder's result.
    InstallerStatus GetInstalledLanguages(const std::string& installFolder, LanguageTable& table) override;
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
    // Counted once per run.
    int32_t GetInstalledExpansionCount(const std::string& installFolder) override;
    std::string GetPartialArchiveName(int32_t number, const char* firstBuild,
                                      const char* secondBuild) override;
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
    void ApplySubNameRegistryKey(const char* subName) override;
    // The tail of the generated script, with the base-version folder of this run.
    InstallerStatus WriteScriptEnd(LineWriter& writer, int32_t openArchives) override;

private:
    struct InstalledLanguages {
        LanguageTable table;
        InstallerStatus status;
    };
    std::optional<InstalledLanguages> installedLanguages_;
    std::optional<int32_t> installedExpansions_;
};

// Product kind 6 of the installer's code table.
std::unique_ptr<BaseProductSpecific> MakeTX2PatcherSpecific();
