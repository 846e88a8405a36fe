#include "Agent/ProductSpecific/DravothPatcherSpecific.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "Agent/AgentInstaller/Source/Base/InstallLocation.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LineWriter.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/ProductSpecific/DravothProductSpecific.h"
#include "Packages/Version/ComponentLocator.h"
#include "Packages/Version/FileVersion.h"
#include "Shared/Regex/Regex.h"
#include "System/File/File.h"

namespace {

constexpr const char* kKnownLanguages[] = {"base", "enUS", "koKR", "enGB", "frFR", "deDE", "esES", "zhCN",
                                           "zhTW", "enCN", "enTW", "ruRU", "esMX", "ptBR", "ptPT", "itIT"};

// The numbered build of each patch index, shared with the other products' patchers.
constexpr int32_t kExpectedBuilds[] = {0, 0, 0, 6080, 8874};

constexpr size_t kPatternLimit = 511;

// The file layer's answer for an installer-form path below the install folder. An empty folder
// names nothing: the relative rest would be looked for in the process's working folder.
bool IsFileOnDiskBelow(const std::string& folder, const std::string& relative) {
    return !folder.empty() &&
           Vexmoor::File::IsFileOnDisk(InstallerUtil::ToPosixPath(folder + relative).c_str());
}

bool IsFolderOnDiskBelow(const std::string& folder, const std::string& relative) {
    return !folder.empty() &&
           Vexmoor::File::IsDirectoryOnDisk(InstallerUtil::ToPosixPath(folder + relative).c_str());
}

bool IsText(const char* text, const char* expected) {
    return text != nullptr && std::strcmp(text, expected) == 0;
}

// A build text as a number; 0 for none.
long BuildNumber(const char* text) {
    return text ? std::strtol(text, nullptr, 10) : 0;
}

}  // namespace

DRVPatcherSpecific::DRVPatcherSpecific() {
    applicationName_ = DRV::kApplicationName;
    archives_.clear();
    for (const char* path : {"{BootstrapEXE}", "{Bundle}standalone.PKV", "{BootstrapPath}drv-patch.PKV",
                             "{BootstrapPath}drv-final.PKV"})
        archives_.push_back({path, 0});
    static_assert(std::size(kKnownLanguages) <= LanguageTable::kEntries);
    for (size_t i = 0; i < std::size(kKnownLanguages); ++i) knownLanguages[i] = kKnownLanguages[i];
}

DRVPatcherSpecific::~DRVPatcherSpecific() = default;

bool DRVPatcherSpecific::StoreInstallPath(const std::string& path) {
    return DRV::StoreInstallPath(path);
}

std::string DRVPatcherSpecific::GetProductTag() {
    return "DRV";
}

Version::ComponentRegistry* DRVPatcherSpecific::GetGameDataLayout() {
    return ProcessGameDataLayout(DRV::kGameKind);
}

const char* DRVPatcherSpecific::GetVirtualStoreKey() {
    return "Software\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\Vexmoor Entertainment\\Dravoth Realms";
}

InstallerStatus DRVPatcherSpecific::GetInstalledLanguages(const std::string& installFolder,
                                                          LanguageTable& table) {
    if (!installedLanguages_) {
        InstalledLanguages found;
        found.table.Append("base");
        // "base" is a known language too: a folder "Data\base" lists it twice.
        for (int i = 0; i < LanguageTable::kEntries && knownLanguages[i]; ++i)
            if (IsFolderOnDiskBelow(installFolder, std::string("Data\\") + knownLanguages[i]))
                found.table.Append(knownLanguages[i]);
        if (found.table.Count() < 2)
            found.status = InstallerStatus::Error(
                InstallerUtil::FormatLocalized("{NoLanguagesInstalled} {ContactTechSupport} (SetLanguage)"),
                {kCodeFileFailure, {}});
        installedLanguages_ = found;
    }
    table = installedLanguages_->table;
    return installedLanguages_->status;
}

void DRVPatcherSpecific::ExpandLanguagePattern(std::string& result, const char* pattern, const char* language,
                                               const char*) {
    std::string text(pattern ? pattern : "");
    if (text.size() > kPatternLimit) text.resize(kPatternLimit);
    const std::string code(language ? language : "", language ? strnlen(language, 4) : 0);
    // Left to right over the pattern only, so a language that itself holds "****" cannot loop.
    result = InstallerUtil::ReplaceAll(text, "****", code);
}

std::string DRVPatcherSpecific::GetPatchNotesName(const char* language) {
    const char* code = language ? language : "";
    return InstallerUtil::FormatString("Data\\%s\\patch-%s.txt", code, code);
}

const char* DRVPatcherSpecific::GetPatchArchiveName(bool base, int32_t index, const char* language,
                                                    const char*, int32_t) {
    const char* code = language ? language : "";
    std::string name;
    if (base)
        name = index == 0 ? "Data\\patch.PKV" : InstallerUtil::FormatString("Data\\patch-%d.PKV", index + 1);
    else if (index == 0)
        name = InstallerUtil::FormatString("Data\\%s\\patch-%s.PKV", code, code);
    else
        name = InstallerUtil::FormatString("Data\\%s\\patch-%s-%d.PKV", code, code, index + 1);
    const char* pooled = InternName(name.c_str());
    return pooled ? pooled : "";
}

std::string DRVPatcherSpecific::GetBackupSourceFolder(const char*, const char*, int32_t) {
    return {};
}

std::string DRVPatcherSpecific::GetBackupArchiveName(const char*, const char*, int32_t) {
    return {};
}

std::string DRVPatcherSpecific::GetBaseArchiveName() {
    return "Data\\base-OSX.PKV";
}

InstallerStatus DRVPatcherSpecific::GetExpectedVersionError(int32_t patchIndex) {
    // Indexes outside the table name build 0 rather than reading past it.
    const int32_t build = patchIndex >= 0 && patchIndex <= 3 ? kExpectedBuilds[patchIndex + 1] : 0;
    return InstallerStatus::Error(InstallerUtil::FormatLocalized("{%sExpectedVersion%d.%d.%d.%d}",
                                                                 "Dravoth Realms", patchIndex, 0, 0, build),
                                  {kCodeFileFailure, {}});
}

int32_t DRVPatcherSpecific::GetInstalledExpansionCount(const std::string& installFolder) {
    if (installedExpansions_) return *installedExpansions_;
    const auto has = [&](const char* name) {
        return IsFileOnDiskBelow(installFolder, std::string("Data\\") + name);
    };
    int32_t count = 0;
    if (has("expansion.PKV") || has("expansion1.PKV")) {
        count = 1;
        if (has("rimeward.PKV") || has("expansion2.PKV")) {
            count = 2;
            if (has("expansion3.PKV")) {
                count = 3;
                if (has("expansion4.PKV")) count = 4;
            }
        }
    }
    installedExpansions_ = count;
    return count;
}

std::string DRVPatcherSpecific::GetPartialArchiveName(int32_t number, const char* firstBuild,
                                                      const char* secondBuild) {
    const long first = BuildNumber(firstBuild);
    const long second = BuildNumber(secondBuild);
    if (first > 0 && second > 0)
        return InstallerUtil::FormatString("drv-%ld-%ld-partial-%d.PKV", first, second, number);
    if (first > 0 && second == 0) return InstallerUtil::FormatString("drv-%ld-partial-%d.PKV", first, number);
    return InstallerUtil::FormatString("drv-partial-%d.PKV", number);
}

bool DRVPatcherSpecific::ParsePatchArchiveName(const char* fileName, std::string& firstBuild,
                                               std::string& secondBuild) {
    // "{OS}" is no quantifier: the name carries those four characters.
    static constexpr const char kPattern[] =
        R"(^(?:m3|t2|drv)\-(\d+)\-?(\d+)?\-{OS}-(Ptr-)?(final|patch)\.PKV$)";
    int32_t first = INT32_MIN;
    int32_t second = INT32_MIN;
    if (!Agent::Util::RegexMatchNumbers(kPattern, fileName ? fileName : "", &first, &second)) return false;
    firstBuild = std::to_string(first);
    if (second != INT32_MIN) secondBuild = std::to_string(second);
    return true;
}

int32_t DRVPatcherSpecific::GetInstalledDataLevel(const std::string& installFolder) {
    return InstallerUtil::CountCommonArchives(installFolder);
}

const char* DRVPatcherSpecific::GetOptionalListName(int32_t index) {
    static const char* const names[] = {"", "expansiononly.lst", "expansion2only.lst", "expansion3only.lst"};
    return uint32_t(index) < std::size(names) ? names[index] : nullptr;
}

const char* DRVPatcherSpecific::GetManifestName() {
    return "DRV.mfil";
}

int32_t DRVPatcherSpecific::GetPatchArchiveCount() {
    return 9;
}

int32_t DRVPatcherSpecific::QueryPatchNumber() {
    return 0;
}

int32_t DRVPatcherSpecific::GetOptionalListCount() {
    return 4;
}

bool DRVPatcherSpecific::IsRootLanguage(const char*) {
    return false;
}

bool DRVPatcherSpecific::IsLanguageInstalled(const std::string& installFolder, const char* language) {
    if (IsText(language, "base")) return true;
    return language && language[0] && IsFolderOnDiskBelow(installFolder, std::string("Data\\") + language);
}

bool DRVPatcherSpecific::UsesBaseArchive(const char*, bool toolsOrStandalone) {
    return !toolsOrStandalone;
}

bool DRVPatcherSpecific::MatchesProductLocale(const std::string&, std::string&) {
    return true;
}

InstallerStatus DRVPatcherSpecific::CheckProductCode(const std::string& installFolder,
                                                     const std::string& value) {
    if (value.size() > 4)
        return InstallerStatus::Error(InstallerUtil::FormatLocalized(
            "{InvalidProductCode} {ContactTechSupport}", int32_t(value.size()), value));
    InstallerStatus result;
    const Version::AbsolutePathLocator locator(
        InstallerUtil::ToPosixPath(installFolder + GetApplicationName()), Version::KindReserved2);
    std::vector<Version::ComponentRecord> records;
    locator.ReadComponents(&records);
    if (records.empty()) return result;
    result = InstallerStatus::Error(InstallerUtil::FormatLocalized("{ProductCodesMismatch}"));
    const Version::FourCC code(value.c_str());
    for (const Version::ComponentRecord& record : records) {
        if (record.program == code) {
            result.Merge(InstallerStatus::Ok());
            break;
        }
    }
    return result;
}

bool DRVPatcherSpecific::DropAfterBackup(bool isLastLanguage, const char* group) {
    return isLastLanguage || !IsText(group, "base");
}

InstallerStatus DRVPatcherSpecific::WriteTemporaryFileCleanup(LineWriter& writer,
                                                              const std::string& installFolder,
                                                              const LanguageTable& languages) {
    InstallerStatus result = PatcherSpecific::WriteTemporaryFileCleanup(writer, installFolder, languages);
    const auto write = [&](const std::string& line) { result.MergeIfWorse(writer.WriteLine(line)); };
    write("  <!-- cleaning up WDBs -->");
    write("  <target location=\"user\">");
    write("    <create_folder path=\"Cache\" conflict=\"overlay_folders\" uninstall=\"recursive\" />");
    write("    <delete type=\"recursive_folder\" path=\"Cache\\WDB\" optional=\"1\" />");
    for (int i = 0; i < LanguageTable::kEntries && languages.codes[i][0] != 0; ++i) {
        std::string code(languages.codes[i], strnlen(languages.codes[i], 4));
        if (code == "base" || code == "orvl") continue;
        InstallerUtil::XMLEscape(code);
        write(InstallerUtil::FormatString(
            "    <create_folder path=\"Cache\\WDB\\%s\" uninstall=\"recursive\" />", code.c_str()));
        write(InstallerUtil::FormatString(
            "    <delete type=\"recursive_folder\" path=\"Data\\%s\\WDB\" optional=\"1\" />", code.c_str()));
    }
    write("  </target>");
    return result;
}

InstallerStatus DRVPatcherSpecific::SelectPatchLanguages(LanguageTable& table,
                                                         const std::string& installFolder,
                                                         const PatchMap& map) {
    InstallerStatus result = PatcherSpecific::SelectPatchLanguages(table, installFolder, map);
    if (!toolsPatch || result.Severity() > kSeverityWarning) return result;
    // A tools patch serves every installed language, named by its entries or not.
    GetInstalledLanguages(installFolder, table);
    return result;
}

std::unique_ptr<BaseProductSpecific> MakeDRVPatcherSpecific() {
    return std::make_unique<DRVPatcherSpecific>();
}
