/*
 * Tells the installer which language it runs in and which folders it belongs to. Names of
 * languages and locales are reduced to a four-letter code by one table, which also serves the
 * user's preferred localisation. The bundle path can be overridden, and the bundle's language is
 * read through that path, so an override changes the language too.
 */
#include "Agent/AgentInstaller/Source/Base/InstallerBundle.h"

#include <strings.h>

#include <mutex>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Localization.h"
#include "System/File/File.h"

namespace {

std::mutex g_bundleLock;
// Empty means that no override is set.
std::string g_bundleOverride;

struct LocaleRow {
    const char* names[3];
    const char* code;
};

// Checked in this order; the first row naming the name wins.
constexpr LocaleRow kLocaleRows[] = {
    {{"English", "enUS", "en_US"}, "enUS"},   {{"Korean", "koKR", "ko_KR"}, "koKR"},
    {{"French", "frFR", "fr_FR"}, "frFR"},    {{"German", "deDE", "de_DE"}, "deDE"},
    {{"Spanish", "esES", "es_ES"}, "esES"},   {{"zh_TW", "zhTW", "enTW"}, "zhTW"},
    {{"zh_CN", "zhCN", "enCN"}, "zhCN"},      {{"en_GB", "enGB", nullptr}, "enGB"},
    {{"es_MX", "esMX", nullptr}, "esMX"},     {{"Russian", "ru_RU", "ruRU"}, "ruRU"},
    {{"Italian", "it_IT", "itIT"}, "itIT"},   {{"Polish", "pl_PL", "plPL"}, "plPL"},
    {{"Portugese", "pt_BR", "ptBR"}, "ptBR"}, {{"pt_PT", "ptPT", nullptr}, "ptPT"},
};

}  // namespace

std::string LocaleCodeFromName(const char* name) {
    if (!name) return "enUS";
    std::string base = name;
    const size_t cut = base.find_first_of(".@");
    if (cut != std::string::npos) base.resize(cut);
    // Rows with fewer names are padded with nullptr, which is skipped because strcasecmp needs
    // real strings. "fr_FR@euro" arrives here as "fr_FR" and gives "frFR".
    for (const LocaleRow& row : kLocaleRows)
        for (const char* candidate : row.names)
            if (candidate && ::strcasecmp(candidate, base.c_str()) == 0) return row.code;
    return "enUS";
}

std::string GetBundlePreferredLocale() {
    // Each name here also stands in kLocaleRows; one missing there would come out as "enUS".
    static const std::vector<std::string> kLocalizations = {
        "English",   "en_GB", "Korean",  "French",  "German", "Italian", "Polish",
        "Portugese", "pt_PT", "Russian", "Spanish", "zh_TW",  "zh_CN"};
    return LocaleCodeFromName(Vexmoor::Platform::Foundation::PreferredLocalization(
        kLocalizations, Vexmoor::Platform::Foundation::GetPreferredLanguages()));
}

std::string GetInstallerBundlePath() {
    {
        // The lock covers only the copy of the override and is released before the platform is
        // asked.
        std::lock_guard<std::mutex> guard(g_bundleLock);
        if (!g_bundleOverride.empty()) return g_bundleOverride;
    }
    return Vexmoor::Platform::Foundation::GetMainBundlePath();
}

void SetInstallerBundlePath(const std::string& bundlePath) {
    std::lock_guard<std::mutex> guard(g_bundleLock);
    g_bundleOverride = bundlePath;
}

std::string GetBundleLanguageName() {
    return Vexmoor::Platform::Foundation::GetBundleString(GetInstallerBundlePath(), "Language", "English");
}

std::string GetApplicationFolder() {
    char app[1024] = {};
    if (!Vexmoor::File::GetAppFolder(app, sizeof app)) return {};
    std::string folder = app;
    InstallerUtil::AddTrailingCharacter(folder, '/');
    return folder;
}

std::string GetBootstrapFolder() {
    std::string folder = GetSymbols().Contains("BootstrapPath") ? GetSymbols().Expand("{BootstrapPath}")
                                                                : GetApplicationFolder();
    // Unknown stays empty; a separator added to it would make it the root.
    if (folder.empty()) return folder;
    // Converted first, so that a trailing slash is recognised as the separator and not followed by
    // a second one.
    folder = InstallerUtil::ToInstallerPath(folder);
    InstallerUtil::AddTrailingCharacter(folder, '\\');
    return folder;
}
