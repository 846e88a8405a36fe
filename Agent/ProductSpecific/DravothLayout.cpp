#include "Agent/ProductSpecific/DravothLayout.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <string_view>

#include "Agent/AgentInstaller/Source/Base/InstallLocation.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Script/Conditions.h"
#include "Packages/Version/FileVersion.h"
#include "System/File/File.h"

namespace DRVLayout {
namespace {

bool IsSet(const std::string& name) {
    return GetConditions().IsSet(name.c_str());
}

void Set(const std::string& name, bool on) {
    GetConditions().SetSystem(name.c_str(), on);
}

// The expansion archives take any root and give it its trailing back slash.
std::string ArchiveRoot(const std::string& root) {
    std::string path = root;
    InstallerUtil::AddTrailingCharacter(path, '\\');
    return path + "Data\\";
}

bool EitherFile(const std::string& first, const std::string& second) {
    return IsFileAt(first) || IsFileAt(second);
}

// "<root>Data\<locale>\": empty when either is missing, so that nothing relative to the process's
// working folder is ever asked.
std::string LocaleFolder(const std::string& locale, const std::string& root) {
    if (locale.empty() || root.empty()) return {};
    return root + "Data\\" + locale + "\\";
}

bool HasLocaleFile(const std::string& locale, const std::string& root, const char* prefix) {
    const std::string folder = LocaleFolder(locale, root);
    return !folder.empty() && IsFileAt(folder + prefix + locale + ".PKV");
}

bool HasMovies(const std::string& locale, const std::string& root, std::initializer_list<const char*> files) {
    const std::string folder = LocaleFolder(locale, root);
    if (folder.empty()) return false;
    for (const char* file : files)
        if (!IsFileAt(folder + "Interface\\Cinematics\\" + file)) return false;
    return true;
}

std::string OriginalInstallRoot() {
    std::string root = GetSymbols().Expand("{OriginalInstallPath}");
    InstallerUtil::AddTrailingCharacter(root, '\\');
    return root;
}

using NumberTable = std::map<std::string, int, std::less<>>;

const NumberTable& BoxLevels() {
    static const NumberTable table = {
        {"None", 0},       {"AllBoxLevels", 1}, {"Classic", 2},    {"Expansion1", 3},
        {"Expansion2", 4}, {"Expansion3", 5},   {"Expansion4", 6},
    };
    return table;
}

constexpr int kNoChoice = 0;
constexpr int kCommonLocale = 7;

const NumberTable& Locales() {
    static const NumberTable table = {
        {"None", 0},  {"common", 7}, {"deDE", 8},  {"enCN", 9},  {"enGB", 10}, {"enTW", 11},
        {"enUS", 12}, {"esES", 13},  {"esMX", 14}, {"frFR", 15}, {"koKR", 16}, {"ruRU", 17},
        {"zhCN", 18}, {"zhTW", 19},  {"ptBR", 20}, {"ptPT", 21}, {"itIT", 22},
    };
    return table;
}

// Takes the first choice other than "None"; false when a later one differs from it.
bool Choose(int number, const std::string& name, int& chosen, std::string& chosenName) {
    if (number == kNoChoice) return true;
    if (chosen == kNoChoice) {
        chosen = number;
        chosenName = name;
        return true;
    }
    return number == chosen;
}

InstallerStatus Failure(std::string message) {
    return InstallerStatus::Error(std::move(message), InstallerErrorCode::None());
}

}  // namespace

bool IsFileAt(const std::string& path) {
    return Vexmoor::File::IsFile(InstallerUtil::ToPosixPath(path).c_str());
}

void ParseVersionParts(const std::string& text, int32_t (&parts)[4]) {
    char fields[4][32] = {};
    std::sscanf(text.c_str(), "%31[^.].%31[^.].%31[^.].%31s", fields[0], fields[1], fields[2], fields[3]);
    for (int i = 0; i < 4; ++i) parts[i] = int32_t(std::strtoul(fields[i], nullptr, 0));
}

// ---- Archives ----

bool HasExpansion1Archive(const std::string& root) {
    const std::string data = ArchiveRoot(root);
    return EitherFile(data + "expansion.PKV", data + "expansion1.PKV");
}

bool HasExpansion2Archive(const std::string& root) {
    const std::string data = ArchiveRoot(root);
    return EitherFile(data + "rimeward.PKV", data + "expansion2.PKV");
}

bool HasExpansion3Archive(const std::string& root) {
    return IsFileAt(ArchiveRoot(root) + "expansion3.PKV");
}

bool HasExpansion4Archive(const std::string& root) {
    return IsFileAt(ArchiveRoot(root) + "expansion4.PKV");
}

bool HasAlternateArchive(const std::string& root) {
    return !root.empty() && IsFileAt(root + "Data\\alternate.PKV");
}

bool HasLocaleArchive(const std::string& locale, const std::string& root) {
    return HasLocaleFile(locale, root, "locale-");
}

bool HasExpansion1Speech(const std::string& locale, const std::string& root) {
    return HasLocaleFile(locale, root, "expansion-speech-") ||
           HasLocaleFile(locale, root, "expansion1-speech-");
}

bool HasExpansion2LocaleData(const std::string& locale, const std::string& root) {
    return HasLocaleFile(locale, root, "rimeward-locale-") ||
           HasLocaleFile(locale, root, "expansion2-speech-");
}

bool HasExpansion3Speech(const std::string& locale, const std::string& root) {
    return HasLocaleFile(locale, root, "expansion3-speech-");
}

bool HasExpansion4Speech(const std::string& locale, const std::string& root) {
    return HasLocaleFile(locale, root, "expansion4-speech-");
}

// ---- Cinematics ----

bool HasClassicMoviesLowRes(const std::string& locale, const std::string& root) {
    return HasMovies(locale, root, {"Logo_800.avi", "DRV_Intro_800.avi"});
}

bool HasClassicMoviesHighRes(const std::string& locale, const std::string& root) {
    return HasMovies(locale, root, {"Logo_1024.avi", "DRV_Intro_1024.avi"});
}

bool HasClassicMovies(const std::string& locale, const std::string& root) {
    return HasClassicMoviesLowRes(locale, root) && HasClassicMoviesHighRes(locale, root);
}

bool HasExpansion1MoviesLowRes(const std::string& locale, const std::string& root) {
    return HasMovies(locale, root, {"DRV_Intro_VQ_800.avi"});
}

bool HasExpansion1MoviesHighRes(const std::string& locale, const std::string& root) {
    return HasMovies(locale, root, {"DRV_Intro_VQ_1024.avi"});
}

bool HasExpansion1Movies(const std::string& locale, const std::string& root) {
    return HasExpansion1MoviesLowRes(locale, root) && HasExpansion1MoviesHighRes(locale, root);
}

bool HasExpansion2MoviesLowRes(const std::string& locale, const std::string& root) {
    return HasMovies(locale, root, {"DRV_Intro_JX_800.avi", "DRV_Gloomgate_800.avi"});
}

bool HasExpansion2MoviesHighRes(const std::string& locale, const std::string& root) {
    return HasMovies(locale, root, {"DRV_Intro_JX_1024.avi", "DRV_Gloomgate_1024.avi"});
}

bool HasExpansion2Movies1280(const std::string& locale, const std::string& root) {
    return HasMovies(locale, root, {"DRV_Intro_JX_1280.avi", "DRV_Gloomgate_1280.avi"});
}

bool HasExpansion2Movies(const std::string& locale, const std::string& root) {
    if (!HasExpansion2MoviesLowRes(locale, root)) return false;
    return HasExpansion2MoviesHighRes(locale, root) || HasExpansion2Movies1280(locale, root);
}

bool HasPatchedExpansion2Movies(const std::string& locale, const std::string& root) {
    return HasMovies(locale, root, {"DRV_Rimefall_800.avi", "DRV_Rimefall_1024.avi"});
}

bool HasExpansion3Movies(const std::string& locale, const std::string& root) {
    // The file names keep their exact case: the 1280 intro has a capital X.
    return HasMovies(locale, root,
                     {"DRV3x_Intro_800.avi", "DRV3X_Intro_1280.avi", "DRV3x_Intro.sbt", "DRV3x_Intro.mp3",
                      "Goblin_800.avi", "Goblin_1280.avi", "Goblin.sbt", "Goblin.mp3", "Howlkin_800.avi",
                      "Howlkin_1280.avi", "Howlkin.sbt", "Howlkin.mp3"});
}

// ---- Box levels and conditions ----

bool HasHigherOrEqualBoxLevel(const std::string& code) {
    // Without a recorded installation there is nothing to hold any level (and no folder to ask:
    // the unexpanded symbol would name one relative to the working folder).
    if (!GetSymbols().Contains("OriginalInstallPath")) return false;
    const std::string root = OriginalInstallRoot();
    if (code == "DRV" || code == "DRT") return true;
    if (code == "CDM" || code == "CDX") return HasExpansion1Archive(root);
    if (code == "RMW") return HasExpansion2Archive(root);
    if (code == "SNF") return HasExpansion3Archive(root);
    if (code == "ASV") return HasExpansion4Archive(root);
    return false;
}

void RecordLocaleContent(const std::string& locale, const std::string& root, bool mark) {
    std::string r = root;
    if (r.empty() && GetSymbols().Contains("OriginalInstallPath")) r = OriginalInstallRoot();
    const std::string has = "has-" + locale;
    if (IsSet("Classic-Installed") && HasLocaleArchive(locale, r)) Set(has, true);
    if (IsSet("Expansion1-Installed") && !HasExpansion1Speech(locale, r)) Set(has, false);
    if (IsSet("Expansion2-Installed") && !HasExpansion2LocaleData(locale, r)) Set(has, false);
    if (IsSet("Expansion3-Installed") && !HasExpansion3Speech(locale, r)) Set(has, false);
    if (IsSet("Expansion4-Installed") && !HasExpansion4Speech(locale, r)) Set(has, false);
    if (mark && GetInstallerState().IsAllowed(locale)) Set("Install-" + locale, true);
}

void SetBoxLevelInstallConditions(bool reset) {
    if (reset)
        for (const char* name : {"Classic-Installed", "Expansion1-Installed", "Expansion2-Installed",
                                 "Expansion3-Installed", "Expansion4-Installed", "Alternate-Installed",
                                 "HigherOrEqualBoxLevel-Installed", "5x-Installed"})
            Set(name, false);
    for (const char* name : {"Install-Classic", "Install-Expansion1", "Install-Expansion2",
                             "Install-Expansion3", "Install-Expansion4"})
        Set(name, true);

    // How many of the levels above the first expansion stay: 3 keeps them all.
    int kept = 3;
    if (GetInstallerProductData().Contains("MatchInstalledBoxLevelToUsersBoxLevel")) {
        if (IsSet("Expansion4-Installed"))
            kept = 3;
        else if (IsSet("Expansion3-Installed"))
            kept = 2;
        else if (IsSet("Expansion2-Installed"))
            kept = 1;
        else if (IsSet("Classic-Installed") || IsSet("Expansion1-Installed"))
            kept = 0;
        if (IsSet("Expansion1-Installed")) Set("Has-Expansion1-Sound", true);
        if (IsSet("Expansion2-Installed")) Set("Has-Expansion2-Sound", true);
    } else {
        const std::string code = GetSymbols().Expand("{ProductCode}");
        if (code == "SNF")
            kept = 2;
        else if (code == "RMW")
            kept = 1;
        else if (code == "DRV" || code == "DRT" || code == "CDM" || code == "CDX")
            kept = 0;
    }
    if (kept < 3) Set("Install-Expansion4", false);
    if (kept < 2) Set("Install-Expansion3", false);
    if (kept < 1) Set("Install-Expansion2", false);
}

InstallerStatus ValidateExistingInstallation() {
    const InstallerProductData& data = GetInstallerProductData();
    const Symbols& symbols = GetSymbols();
    if (!data.Contains("VersionGreaterThanOrEqual")) return {};
    if (!symbols.Contains("OriginalInstallPath"))
        return Failure(GetPageLocalization().Expand("{DravothRealmsNotInstalled}"));

    int32_t minimum[4] = {};
    ParseVersionParts(data.Expand("{VersionGreaterThanOrEqual}"), minimum);
    const std::string name = kApplicationName;
    int32_t installed[4] = {};
    std::string folder = symbols.Expand("{OriginalInstallPath}");
    InstallerUtil::AddTrailingSeparator(folder);
    if (!Version::GetFileVersionParts(InstallerUtil::ToPosixPath(folder + name).c_str(), installed))
        return Failure(InstallerUtil::FormatLocalized("{%sExpectedVersion%d.%d.%d.%dOrNewer}", name,
                                                      minimum[0], minimum[1], minimum[2], minimum[3]));

    // Only the build is compared upwards and only the major part downwards.
    const char* wrong = nullptr;
    if (installed[3] < minimum[3])
        wrong = "{%sExpectedVersion%d.%d.%d.%dOrNewerButYouHave%d.%d.%d.%d}";
    else if (installed[0] > minimum[0])
        wrong = "{%sExpectedVersion%d.%d.%d.%dOrOlderButYouHave%d.%d.%d.%d}";
    if (wrong)
        return Failure(InstallerUtil::FormatLocalized(wrong, name, minimum[0], minimum[1], minimum[2],
                                                      minimum[3], installed[0], installed[1], installed[2],
                                                      installed[3]));

    if (data.Contains("RequiredProductCode")) {
        const std::string code = data.Expand("{RequiredProductCode}");
        if (!HasHigherOrEqualBoxLevel(code))
            return Failure(InstallerUtil::FormatLocalized("{%sExpectedVersion%d.%d.%d.%d}", code, minimum[0],
                                                          minimum[1], minimum[2], minimum[3]));
    }

    const InstallerProductDefs& defs = GetInstallerProductDefs();
    if (!defs.Contains("LocCodeList") || !data.Contains("ProductLocaleCode") || !IsSet("DRVWrongLocale"))
        return {};
    const std::string installedLocale =
        InstallerUtil::GetInstalledLocale(symbols.Expand("{OriginalInstallPath}"));
    if (installedLocale.empty())
        return Failure(InstallerUtil::FormatLocalized("{NoLanguagesInstalled} {ContactTechSupport}"));
    const std::string list = defs.Expand("{LocCodeList}");
    std::string wanted;
    for (int i = 0;; ++i) {
        const std::string code = InstallerUtil::GetDelimitedField(list.c_str(), '/', i);
        if (code.empty()) break;
        if (!wanted.empty()) wanted += "/";
        wanted += InstallerUtil::GetPrettyLocaleName(code.c_str());
    }
    return Failure(InstallerUtil::FormatLocalized("{InstallationIsLocale%sButPatchIsForLocale%s}",
                                                  InstallerUtil::GetPrettyLocaleName(installedLocale.c_str()),
                                                  wanted));
}

bool MatchesBoxLevelAndLocale(const std::vector<std::string>& names) {
    int box = kNoChoice;
    int locale = kNoChoice;
    std::string boxName;
    std::string localeName;
    for (const std::string& name : names) {
        if (auto level = BoxLevels().find(name); level != BoxLevels().end()) {
            if (!Choose(level->second, name, box, boxName)) return false;
        } else if (auto code = Locales().find(name); code != Locales().end()) {
            if (!Choose(code->second, name, locale, localeName)) return false;
        } else if (!IsSet(name)) {
            return false;
        }
    }
    if (box != kNoChoice && !IsSet("Install-" + boxName)) return false;
    if (locale != kNoChoice && locale != kCommonLocale && !IsSet("Install-" + localeName)) return false;
    return true;
}

}  // namespace DRVLayout
