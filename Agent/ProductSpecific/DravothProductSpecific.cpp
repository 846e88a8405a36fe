/*
 * Works out how an install of the game or of one of its language packs should proceed on this
 * machine, from the recorded folder, the archives in it and the version of its bundle. Findings go
 * out as named conditions and symbols in tables shared with the rest of the installer, not as
 * return values. For the game, SetInstallConditions has to run before Execute, which reads the
 * DRVTooNew condition it leaves behind. Both rule classes lean on the same helpers, which build
 * installer-form paths and turn them into slash form just before the file system is asked.
 */
#include "Agent/ProductSpecific/DravothProductSpecific.h"

#include "Agent/AgentInstaller/Source/Base/InstallLocation.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Engine/InstallerEngine.h"
#include "Agent/AgentInstaller/Source/Script/Conditions.h"
#include "Agent/ProductSpecific/DravothLayout.h"
#include "Packages/Streaming/StreamingLayer.h"
#include "Packages/Version/FileVersion.h"
#include "System/File/File.h"
#include "System/Prefs/Registry.h"

namespace DRV {

// The launcher name is appended with no separator between, so the path has to end with one:
// "/Games/DRV/" gives "/Games/DRV/Dravoth Realms Launcher.app".
bool StoreInstallPath(const std::string& path) {
    // Leaving here skips both the launcher's value and the flush, so a folder that cannot be
    // stored changes nothing on disk.
    if (!Vexmoor::Registry::SetAliasPath(kRegistryKey, kInstallPathValue, kRegistryFlags, path.c_str()))
        return false;
    // The launcher's value follows the folder whatever its own store gives.
    Vexmoor::Registry::SetAliasPath(kRegistryKey, kGamePathValue, kRegistryFlags,
                                    (path + kLauncherName).c_str());
    Vexmoor::Registry::Flush();
    return true;
}

std::vector<std::string> DiscNames() {
    std::vector<std::string> names;
    // Names count from 1 but the CD symbols count from 0: index 0 holds "Dravoth Realms Disc 1",
    // the volume behind {CD0}.
    for (int disc = 1; disc <= kDiscCount; ++disc)
        names.push_back("Dravoth Realms Disc " + std::to_string(disc));
    return names;
}

std::string RecordedInstallFolder() {
    std::string folder = InstallerUtil::ReadRegistryPath(
        GetInstallerProductData().Expand("{BaseInstallRegistryKey}"), kRegistryFlags);
    InstallerUtil::TrimAtGameBundle(folder);
    // An empty result has to stay empty, because callers test for it to learn that no game is
    // recorded; a lone back slash would pass for a folder.
    if (!folder.empty()) InstallerUtil::AddTrailingCharacter(folder, '\\');
    return folder;
}

}  // namespace DRV

namespace {

using DRV::kApplicationName;

bool IsSet(const std::string& name) {
    return GetConditions().IsSet(name.c_str());
}

void Set(const std::string& name, bool on) {
    GetConditions().SetSystem(name.c_str(), on);
}

// Something (file or folder) is at the installer-form path.
bool ExistsAt(const std::string& path) {
    // The game's .app bundle is a folder, so a test for plain files would miss it.
    return Vexmoor::File::Exists(InstallerUtil::ToPosixPath(path).c_str()) != Vexmoor::File::KindNone;
}

// The game's bundle version in a folder; every part -1 when it cannot be read. An empty folder is
// not read: the bundle name alone would be looked for in the process's working folder.
Version::FileVersion GameVersionIn(const std::string& folder) {
    Version::FileVersion version;
    if (!folder.empty())
        Version::GetFileVersion(InstallerUtil::ToPosixPath(folder + kApplicationName), &version);
    return version;
}

// The same into parts that keep their values when nothing is read.
bool ReadGameVersion(const std::string& folder, int32_t (&parts)[4]) {
    return !folder.empty() &&
           Version::GetFileVersionParts(InstallerUtil::ToPosixPath(folder + kApplicationName).c_str(), parts);
}

// The root is joined as it stands and needs its trailing separator. An empty root gives the
// relative part alone, such as "Data\deDE\locale-deDE.PKV".
std::string LocaleArchive(const std::string& root, const std::string& locale) {
    return root + "Data\\" + locale + "\\locale-" + locale + ".PKV";
}

// The product data may list several locales, as in "enUS/deDE/frFR"; field 0 is the primary one.
// SetInstallConditions walks the fields upward and takes an empty one as the end of the list.
std::string ProductLocaleField(int index) {
    const std::string list = GetInstallerProductData().Expand("{ProductLocaleCode}");
    return InstallerUtil::GetDelimitedField(list.c_str(), '/', index);
}

InstallerStatus Failure(std::string message) {
    return InstallerStatus::Error(std::move(message), InstallerErrorCode::None());
}

InstallerStatus TooNewError(const std::string& expected, const int32_t (&target)[4],
                            const Version::FileVersion& found) {
    return Failure(InstallerUtil::FormatLocalized(
        "{%sExpectedVersion%d.%d.%d.%dOrOlderButYouHave%d.%d.%d.%d}", expected, target[0], target[1],
        target[2], target[3], found[0], found[1], found[2], found[3]));
}

// The cinematic tests in their order, with the flag each class sets for a test that passes.
using MovieTest = bool (*)(const std::string& locale, const std::string& root);
// One cinematic test with the condition names for the game and for the language pack, so that both
// classes share a single table and differ only in the column they read.
struct MovieFlag {
    MovieTest test;
    const char* gameFlag;  // null: the game does not ask
    const char* packFlag;
};

constexpr MovieFlag kMovieFlags[] = {
    {DRVLayout::HasExpansion3Movies, "Expansion3MoviesInstalled", "SunderfallMoviesInstalled"},
    {DRVLayout::HasExpansion2Movies, "Expansion2MoviesInstalled", "RimewardMoviesInstalled"},
    {DRVLayout::HasExpansion2MoviesLowRes, "LowResExpansion2MoviesInstalled",
     "LowResRimewardMoviesInstalled"},
    {DRVLayout::HasExpansion2MoviesHighRes, "HighResExpansion2MoviesInstalled",
     "HighResRimewardMoviesInstalled"},
    {DRVLayout::HasExpansion2Movies1280, nullptr, "1280ResRimewardMoviesInstalled"},
    {DRVLayout::HasPatchedExpansion2Movies, "PatchedExpansion2MoviesInstalled",
     "PatchedRimewardMoviesInstalled"},
    {DRVLayout::HasExpansion1Movies, "Expansion1MoviesInstalled", "CindermarchMoviesInstalled"},
    {DRVLayout::HasExpansion1MoviesLowRes, "LowResExpansion1MoviesInstalled",
     "LowResCindermarchMoviesInstalled"},
    {DRVLayout::HasExpansion1MoviesHighRes, "HighResExpansion1MoviesInstalled",
     "HighResCindermarchMoviesInstalled"},
    {DRVLayout::HasClassicMovies, "ClassicMoviesInstalled", "ClassicMoviesInstalled"},
    {DRVLayout::HasClassicMoviesLowRes, "LowResClassicMoviesInstalled", "LowResClassicMoviesInstalled"},
    {DRVLayout::HasClassicMoviesHighRes, "HighResClassicMoviesInstalled", "HighResClassicMoviesInstalled"},
};

// Sets the flag of every cinematic test that passes; clears none.
void SetMovieConditions(bool languagePack, const std::string& locale, const std::string& root) {
    // There is no early exit, since rows overlap: one set of files can pass both the general test
    // and a resolution test of the same expansion, and both flags are then wanted.
    for (const MovieFlag& movie : kMovieFlags) {
        const char* flag = languagePack ? movie.packFlag : movie.gameFlag;
        // The flag is checked first, so a row without a name for this class costs no file lookup
        // and never reaches Set with a null name.
        if (flag && movie.test(locale, root)) Set(flag, true);
    }
}

// Serves both to record installed locales and to clear the "has-" conditions for a clean install.
// A locale left out here would be neither found in an upgrade nor reset.
constexpr const char* kGameLocales[] = {"enGB", "frFR", "deDE", "esES", "enUS", "esMX", "ruRU", "enCN",
                                        "enTW", "zhCN", "zhTW", "koKR", "ptBR", "ptPT", "itIT"};

void SetInstalledArchives(const std::string& root) {
    // Classic is taken as given without looking at a file. The expansions are each probed on their
    // own and set either way, so a flag from an earlier pass is overwritten, and the second
    // expansion can count as installed while the first does not.
    Set("Classic-Installed", true);
    Set("Expansion1-Installed", DRVLayout::HasExpansion1Archive(root));
    Set("Expansion2-Installed", DRVLayout::HasExpansion2Archive(root));
    Set("Expansion3-Installed", DRVLayout::HasExpansion3Archive(root));
    Set("Expansion4-Installed", DRVLayout::HasExpansion4Archive(root));
}

std::string ProductCode() {
    return GetSymbols().Contains("ProductCode") ? GetSymbols().Expand("{ProductCode}") : std::string();
}

// An installer-form folder in slash form with its trailing separator.
std::string AsSlashFolder(std::string folder) {
    // The separator goes on before the conversion. Folders that passed through here share one
    // form, which the comparison of the chosen with the recorded folder in SetInstallConditions
    // depends on.
    InstallerUtil::AddTrailingSeparator(folder);
    return InstallerUtil::ToPosixPath(folder);
}

}  // namespace

// ---- The game ----

DRVProductSpecific::DRVProductSpecific() {
    applicationName_ = kApplicationName;
    // The order of the list is kept: boot archives, the numbered tomes beside the installer, then
    // the archives on the discs.
    for (const char* path : {"{BootstrapEXE}", "{Bundle}standalone.PKV", "{BootstrapPath}Installer UI.pkv",
                             "{BootstrapPath}Installer Tome.pkv", "{BootstrapPath}Installer Tome.pkve"})
        archives_.push_back({path, 0});
    for (int tome = 1; tome <= DRV::kDiscCount; ++tome)
        archives_.push_back({"{BootstrapPath}Installer Tome " + std::to_string(tome) + ".pkv", 0});
    archives_.push_back({"{BootstrapPath}Installer Tome 1.pkve", 0});
    for (const char* path : {"{CD0}Installer UI.pkv", "{CD0}Installer Tome.pkv", "{CD0}Installer Tome 1.pkv"})
        archives_.push_back({path, 0});
    // The index here is the CD symbol's, one below the disc number: {CD1} holds tome 2 and {CD14}
    // holds tome 15. The loop therefore stops before kDiscCount; tome 1 on {CD0} was added above.
    for (int disc = 1; disc < DRV::kDiscCount; ++disc)
        archives_.push_back(
            {"{CD" + std::to_string(disc) + "}Installer Tome " + std::to_string(disc + 1) + ".pkv", 0});
    discNames_ = DRV::DiscNames();
}

InstallerStatus DRVProductSpecific::Execute(PKVArchive*) {
    const InstallerProductData& data = GetInstallerProductData();
    // The condition comes from an earlier SetInstallConditions. The version is read again from the
    // recorded folder, so without the registry key there is nothing to report and the check moves
    // on.
    if (IsSet("DRVTooNew") && data.Contains("BaseInstallRegistryKey")) {
        // This installer handles the game up to its fifth generation.
        const int32_t newest[4] = {5, 0, 0, 0};
        return TooNewError(kApplicationName, newest, GameVersionIn(DRV::RecordedInstallFolder()));
    }
    if (data.Contains("TargetVersion")) {
        int32_t installed[4] = {0, 0, 0, 0};
        const std::string folder =
            data.Contains("BaseInstallRegistryKey") ? DRV::RecordedInstallFolder() : "";
        int32_t target[4] = {};
        DRVLayout::ParseVersionParts(data.Expand("{TargetVersion}"), target);
        if (ReadGameVersion(folder, installed) && (installed[0] > target[0] || installed[3] >= target[3])) {
            Version::FileVersion found(installed[0], installed[1], installed[2], installed[3]);
            return TooNewError(kApplicationName, target, found);
        }
        if (data.Contains("3xxTo33xSoundMigration"))
            Set("MigrateSoundData", installed[0] == 3 && installed[1] > 2);
    }
    return DRVLayout::ValidateExistingInstallation();
}

bool DRVProductSpecific::IsComponentIncluded(const std::vector<std::string>& datasets) {
    return DRVLayout::MatchesBoxLevelAndLocale(datasets);
}

bool DRVProductSpecific::StoreInstallPath(const std::string& path) {
    return DRV::StoreInstallPath(path);
}

std::string DRVProductSpecific::GetProductTag() {
    return "DRV";
}

// Finds the installed game, picks the install type, then records locales, cinematics and product
// code. Two exits in the version switch skip everything after it, so a condition that must hold in
// those cases too has to be set before the switch.
void DRVProductSpecific::SetInstallConditions() {
    const Symbols& symbols = GetSymbols();
    const InstallerProductData& data = GetInstallerProductData();
    // Conditions outlive a call. Clearing the three types first means that the early exits below
    // leave none of them set.
    for (const char* name : {"SlimInstall", "UpgradeInstall", "CleanInstall"}) Set(name, false);

    // The installation recorded before this run.
    std::string existing;
    // A recorded folder counts only while the game's bundle is still in it; otherwise existing
    // stays empty.
    if (symbols.Contains("OriginalInstallPath")) {
        std::string recorded = symbols.Expand("{OriginalInstallPath}");
        InstallerUtil::AddTrailingCharacter(recorded, '\\');
        if (ExistsAt(recorded + kApplicationName))
            existing = AsSlashFolder(symbols.Expand("{OriginalInstallPath}"));
    }
    // The folder the user or the host chose.
    std::string chosen;
    const std::string found = GetFoundInstallPath();
    if (!found.empty()) {
        chosen = found;
        InstallerUtil::TrimAtGameBundle(chosen);
        std::string folder = chosen;
        InstallerUtil::AddTrailingCharacter(folder, '\\');
        // A chosen folder without the bundle ends up empty and does not fall back to the registry,
        // which is consulted only when nothing was chosen.
        chosen = ExistsAt(folder + kApplicationName) ? AsSlashFolder(chosen) : std::string();
    } else if (data.Contains("BaseInstallRegistryKey")) {
        chosen = DRV::RecordedInstallFolder();
        if (!chosen.empty()) chosen = AsSlashFolder(chosen);
    }

    // The shortcut defaults to on, yet a choice the user has made is kept, including a choice to
    // turn it off.
    Set("CreateDesktopShortcut",
        GetConditions().HasChanged("CreateDesktopShortcut") ? IsSet("CreateDesktopShortcut") : true);

    const bool installAgain = IsSet("InstallAgainButtonClicked");
    if ((!chosen.empty() || !existing.empty()) && !installAgain) {
        std::string root = existing;
        // The chosen folder replaces the recorded one only if it differs and holds the bundle.
        // From here on root is the one installation examined.
        if (chosen != existing && !chosen.empty()) {
            std::string folder = chosen;
            InstallerUtil::AddTrailingCharacter(folder, '\\');
            if (ExistsAt(folder + kApplicationName)) root = chosen;
        }
        const Version::FileVersion version = GameVersionIn(root);
        SetInstalledArchives(root);
        Set("Alternate-Installed", DRVLayout::HasAlternateArchive(root));
        Set("HigherOrEqualBoxLevel-Installed", DRVLayout::HasHigherOrEqualBoxLevel(ProductCode()));
        Set("5x-Installed", version[0] == 5);
        switch (version[0]) {
            case 5:
                // The installed game already holds what this package brings.
                if (IsSet("HigherOrEqualBoxLevel-Installed")) return;
                Set("SlimInstall", true);
                break;
            // No install type is set for these generations; Execute later turns the condition into
            // an error.
            case 6:
            case 7:
            case 8:
                Set("DRVTooNew", true);
                return;
            default:
                Set("UpgradeInstall", true);
                break;
        }
        DRVLayout::SetBoxLevelInstallConditions(false);
        if (!existing.empty()) {
            // The first listed locale whose archive is installed, else the last one listed.
            for (int i = 0;; ++i) {
                const std::string code = ProductLocaleField(i);
                if (code.empty()) break;
                // The symbol is written before the file test, which is what leaves the last listed
                // locale in place when none is installed. The list is read from the product data,
                // so overwriting the symbol does not disturb the walk.
                GetSymbols().Set("ProductLocaleCode", code.c_str());
                if (DRVLayout::IsFileAt(LocaleArchive(root, code))) break;
            }
        }
        for (const char* locale : kGameLocales)
            if (DRVLayout::HasLocaleArchive(locale, root)) DRVLayout::RecordLocaleContent(locale, root, true);
        // Cinematics are looked up under the first locale of the product data, not under the one
        // the loop above put into the symbol.
        SetMovieConditions(false, ProductLocaleField(0), root);
    } else {
        if (!installAgain) Set("Find-Install", true);
        DRVLayout::SetBoxLevelInstallConditions(true);
        Set("CleanInstall", true);
        // SetMovieConditions and the locale pass only add findings, so what an earlier pass over
        // an installed game left has to be cleared by hand.
        for (const char* name :
             {"ClassicMoviesInstalled", "Expansion3MoviesInstalled", "Expansion2MoviesInstalled",
              "Expansion1MoviesInstalled", "CleanUpExistingInstall", "DRVWrongLocale"})
            Set(name, false);
        for (const char* locale : kGameLocales) Set(std::string("has-") + locale, false);
    }

    for (const std::string& code : GetInstallerState().installLocales) Set("Install-" + code, true);
    const std::string primary = ProductLocaleField(0);
    // The empty root stands for no installed folder: the primary locale becomes wanted without
    // being marked as present, so a fresh install ends with "Install-enUS" set and "has-enUS"
    // clear.
    DRVLayout::RecordLocaleContent(primary, "", true);
    Set("Primary-Install-" + primary, true);
    const std::string code = ProductCode();
    // "CDX" also counts as "CDM", but not the other way round.
    if (code == "CDX") Set("CDM", true);
    if (!code.empty()) Set(code, true);
    if (Vexmoor::Streaming::IsInitialized()) Set("Streaming", true);
    if (installAgain) {
        Set("UpdateUninstall", false);
    } else {
        InstallerState& state = GetInstallerState();
        state.productFolder = GetInstallFolder();
        // An empty folder names no uninstall record (not one in the working folder).
        Set("UpdateUninstall",
            !state.productFolder.empty() && ExistsAt(state.productFolder + "Uninstall.xml"));
    }
}

Version::ComponentRegistry* DRVProductSpecific::GetGameDataLayout() {
    return ProcessGameDataLayout(DRV::kGameKind);
}

// ---- The language pack ----

DRVLPProductSpecific::DRVLPProductSpecific() {
    applicationName_ = kApplicationName;
    for (const char* path : {"{BootstrapEXE}", "{Bundle}Internal.pkv", "{BootstrapPath}Internal.pkv",
                             "{Bundle}standalone.PKV", "{BootstrapPath}standalone.PKV"})
        archives_.push_back({path, 0});
    discNames_ = DRV::DiscNames();
}

InstallerStatus DRVLPProductSpecific::Execute(PKVArchive*) {
    const std::string folder = InstallerUtil::ReadRegistryPath(
        GetInstallerProductData().Expand("{BaseInstallRegistryKey}"), DRV::kRegistryFlags);
    if (folder.empty()) return Failure(GetPageLocalization().Expand("{DravothRealmsNotInstalled}"));
    const std::string locale = GetInstallerProductData().Expand("{ProductLocaleCode}");
    // With no locale in the product data there is no archive to look for, so only the general
    // check below applies.
    if (!locale.empty() && DRVLayout::IsFileAt(LocaleArchive(folder, locale)))
        return Failure(GetPageLocalization().Expand("{AlreadyInstalled}"));
    return DRVLayout::ValidateExistingInstallation();
}

bool DRVLPProductSpecific::IsComponentIncluded(const std::vector<std::string>& datasets) {
    return DRVLayout::MatchesBoxLevelAndLocale(datasets);
}

bool DRVLPProductSpecific::StoreInstallPath(const std::string& path) {
    return DRV::StoreInstallPath(path);
}

std::string DRVLPProductSpecific::GetProductTag() {
    return "DRV";
}

void DRVLPProductSpecific::SetInstallConditions() {
    const std::string root = InstallerUtil::ReadRegistryPath(
        GetInstallerProductData().Expand("{BaseInstallRegistryKey}"), DRV::kRegistryFlags);
    SetInstalledArchives(root);
    Set("Install-" + GetInstallerProductData().Expand("{ProductLocaleCode}"), true);
    // Every level starts as wanted, and those above the installed game are withdrawn below.
    for (const char* name : {"Install-Expansion4", "Install-Expansion3", "Install-Expansion2",
                             "Install-Expansion1", "Install-Classic"})
        Set(name, true);
    if (!IsSet("Expansion4-Installed")) {
        // With the second expansion as the highest one installed, kept is 1: expansions 4 and 3
        // are withdrawn and 2 stays. Classic-Installed was set above, so the last branch catches a
        // game with no later expansion.
        int kept = 3;  // levels above the first expansion that stay
        if (IsSet("Expansion3-Installed"))
            kept = 2;
        else if (IsSet("Expansion2-Installed"))
            kept = 1;
        else if (IsSet("Classic-Installed") || IsSet("Expansion1-Installed"))
            kept = 0;
        if (kept < 3) Set("Install-Expansion4", false);
        if (kept < 2) Set("Install-Expansion3", false);
        if (kept < 1) Set("Install-Expansion2", false);
    }
    if (!root.empty()) {
        // The first match wins, in this order: a game with both enGB and frFR is recorded as enGB,
        // and frFR gets no "has-" condition.
        for (const char* locale : {"deDE", "enGB", "enUS", "esES", "esMX", "frFR"}) {
            if (!DRVLayout::IsFileAt(root + "\\" + LocaleArchive("", locale))) continue;
            Set(std::string("has-") + locale, true);
            GetSymbols().Set("ExistingLocaleCode", locale);
            break;
        }
    }
    const std::string existingLocale = GetSymbols().Contains("ExistingLocaleCode")
                                           ? GetSymbols().Expand("{ExistingLocaleCode}")
                                           : std::string();
    if (!GetInstallerState().IsAllowed(existingLocale)) Set("DRVWrongLocale", true);
    // The cinematics belong to the game already there, so they are sought under its locale rather
    // than the pack's.
    SetMovieConditions(true, existingLocale, root);
}

Version::ComponentRegistry* DRVLPProductSpecific::GetGameDataLayout() {
    return ProcessGameDataLayout(DRV::kGameKind);
}

std::unique_ptr<BaseProductSpecific> MakeDRVProductSpecifics(ProductKind kind) {
    switch (kind) {
        case kProductKindDRV:
        case kProductKindDRVMigrationPatcher:
            return std::make_unique<DRVProductSpecific>();
        case kProductKindDRVLP:
            return std::make_unique<DRVLPProductSpecific>();
        // Null tells the caller that the kind has no rules here; the game's patcher kind is one
        // such case.
        default:
            return nullptr;
    }
}
