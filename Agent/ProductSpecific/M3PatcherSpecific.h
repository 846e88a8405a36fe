// The patch rules of the third game: its patch archives' names, its languages
// (a language counts as installed when both its audio and its text archive are
// there), its manifest and its registry key.
#pragma once

#include <optional>

#include "Agent/ProductSpecific/PatcherSpecific.h"

class M3PatcherSpecific : public PatcherSpecific {
public:
    M3PatcherSpecific();
    ~M3PatcherSpecific() override;

    bool StoreInstallPath(const std::string& path) override;
    std::string GetProductTag() override;
    Version::ComponentRegistry* GetGameDataLayout() override;
    const char* GetVirtualStoreKey() override;

    // Found once per run: later calls answer the first folder's result whatever folder they name.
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

protected:
    int32_t installedExpansionCount_ = 0;
    int32_t installedDataLevel_ = 1;

private:
    struct InstalledLanguages {
        LanguageTable table;
        InstallerStatus status;
    };
    std::optional<InstalledLanguages> installedLanguages_;
};

// The patch rules of the launcher client's simple patch: the third game's
// names, but no data archives to hold languages and no install path to store.
class SimplePatcherSpecific : public M3PatcherSpecific {
public:
    SimplePatcherSpecific();

    bool StoreInstallPath(const std::string& path) override;
    std::string GetProductTag() override;
    Version::ComponentRegistry* GetGameDataLayout() override;
    const char* GetVirtualStoreKey() override;
    // "base" alone: a simple patch carries no language data of the game.
    InstallerStatus GetInstalledLanguages(const std::string& installFolder, LanguageTable& table) override;
};
