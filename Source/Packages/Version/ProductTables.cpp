#include "Packages/Version/ProductTables.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "System/File/File.h"
#include "System/String/String.h"

namespace Version {
namespace {

Build g_build = Build::Bootstrapper;

constexpr const char kMainGameKeyPath[] = "Tharvex II Retail";
constexpr const char kInstallPath[] = "InstallPath";

char g_mainGameOverride[80] = {};

using Locator = ComponentBlueprint::Locator;

const std::vector<FourCC>& Codes(std::initializer_list<const char*> texts, std::vector<FourCC>& list) {
    if (list.empty())
        for (const char* t : texts) list.emplace_back(t);
    return list;
}

const std::vector<FourCC>& OnlineGamePrograms() {
    static std::vector<FourCC> list;
    return Codes({"DRV", "DRVT", "DRVB"}, list);
}
const std::vector<FourCC>& MainGamePrograms() {
    static std::vector<FourCC> list;
    return Codes({"T2", "T2B"}, list);
}
const std::vector<FourCC>& ThirdGamePrograms() {
    static std::vector<FourCC> list;
    return Codes({"M3"}, list);
}
const std::vector<FourCC>& ClientPrograms() {
    static std::vector<FourCC> list;
    return Codes({"CLNT"}, list);
}
const std::vector<FourCC>& OnlineGameLocales() {
    static std::vector<FourCC> list;
    return Codes(
        {"enUS", "enGB", "esMX", "esES", "frFR", "deDE", "ruRU", "ptBR", "ptPT", "koKR", "zhCN", "zhTW"},
        list);
}
const std::vector<FourCC>& MainGameLocales() {
    static std::vector<FourCC> list;
    return Codes({"enUS", "enGB", "esMX", "ptBR", "esES", "frFR", "deDE", "itIT", "jaJP", "plPL", "ruRU",
                  "koKR", "zhCN", "zhTW"},
                 list);
}

const RegistryKey& OnlineGameKey() {
    static const RegistryKey key(RootCurrentUser, "Dravoth Realms", kInstallPath);
    return key;
}
const RegistryKey& ThirdGameKey() {
    static const RegistryKey key(RootCurrentUser, "Morrik III", kInstallPath);
    return key;
}
const RegistryKey& ClientKey() {
    static const RegistryKey key(RootCurrentUser, "Kestrin", kInstallPath);
    return key;
}

Locator Main(const std::string& relative, int32_t kind) {
    return std::make_unique<RegistryPathLocator>(GetMainGameKey(), relative, kind);
}
// Locators of products installed per user, found machine-wide too.
Locator PerUser(const RegistryKey& key, const std::string& relative, int32_t kind) {
    return std::make_unique<RegistryPathLocator>(key, RootMachine, relative, kind);
}

std::string Formatted(const char* format, const char* a, const char* b = nullptr, const char* c = nullptr) {
    char buffer[1024];
    Vexmoor::String::PrintfPlain(buffer, sizeof buffer, format, a, b, c);
    return buffer;
}

bool ExistsFormatted(const char* format, const char* folder, const char* name) {
    char path[1024];
    Vexmoor::String::PrintfPlain(path, sizeof path, format, folder, name);
    return Vexmoor::File::Exists(path) != Vexmoor::File::KindNone;
}

struct ScanState {
    std::vector<std::string> folders;  // entry names that are folders
};

bool CollectFolder(const Vexmoor::File::DirEntry* entry) {
    if (entry->isDirectory) static_cast<ScanState*>(entry->context)->folders.emplace_back(entry->name);
    return true;
}

const char* const kCampaigns[] = {
    "Campaigns/Quor.TX2Campaign/Base.TX2Data",
    "Campaigns/Kyvel.TX2Campaign/Base.TX2Data",
    "Campaigns/Ostrane.TX2Campaign/Base.TX2Data",
    "Campaigns/Core.TX2Campaign/Base.TX2Data",
};

}  // namespace

void SetBuild(Build build) {
    g_build = build;
}
Build GetBuild() {
    return g_build;
}

ProductTable GetProductTable(int32_t productIndex) {
    static const ProductTable bootstrapper[] = {OnlineGameTable, MainGameTable, MainGameTable,
                                                ThirdGameTable};
    static const ProductTable agent[] = {EmptyTable,    OnlineGameTable, MainGameTable,
                                         MainGameTable, ThirdGameTable,  ClientTable};
    if (g_build == Build::Agent)
        return productIndex >= 0 && productIndex < int32_t(std::size(agent)) ? agent[productIndex] : nullptr;
    return productIndex >= 0 && productIndex < int32_t(std::size(bootstrapper)) ? bootstrapper[productIndex]
                                                                                : nullptr;
}

const char* GetProductProgramCode(int32_t productIndex) {
    static const char* const bootstrapper[] = {"DRV", "T2", "T2", "M3"};
    static const char* const agent[] = {"None", "DRV", "T2", "T2", "M3", "CLNT"};
    if (g_build == Build::Agent)
        return productIndex >= 0 && productIndex < int32_t(std::size(agent)) ? agent[productIndex] : "";
    return productIndex >= 0 && productIndex < int32_t(std::size(bootstrapper)) ? bootstrapper[productIndex]
                                                                                : "";
}

bool IsTestProduct(int32_t productIndex) {
    return productIndex == (g_build == Build::Agent ? 3 : 2);
}

namespace {
RegistryKey& MainGameKeyStorage() {
    static RegistryKey key(RootMachine, kMainGameKeyPath, kInstallPath);
    return key;
}
}  // namespace

const RegistryKey& GetMainGameKey() {
    RegistryKey& key = MainGameKeyStorage();
    if (g_mainGameOverride[0] != '\0' && key.keyPath() == kMainGameKeyPath)
        key = RegistryKey(RootMachine, g_mainGameOverride, kInstallPath);
    return key;
}

void SetMainGameKeySuffix(const char* suffix) {
    Vexmoor::String::PrintfPlain(g_mainGameOverride, sizeof g_mainGameOverride, "%s\\%s", kMainGameKeyPath,
                                 suffix ? suffix : "");
}

void ResetMainGameKeyForTesting() {
    g_mainGameOverride[0] = '\0';
    MainGameKeyStorage() = RegistryKey(RootMachine, kMainGameKeyPath, kInstallPath);
}

// What "^Base(\d+)*$" matches (letter case ignored), scanned by hand: that pattern's nested
// repetition backtracks without bound on a long name that almost matches. "Base" alone is not
// taken: the folder name rebuilt from its number 0, "Base0", would name no folder.
bool MatchBaseFolderName(const char* name, int32_t* number) {
    if (!name || !Vexmoor::String::EqualNoCaseN(name, "Base", 4)) return false;
    const char* digits = name + 4;
    if (*digits == '\0') return false;
    int64_t value = 0;
    for (const char* p = digits; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
        if (value > INT32_MAX) return false;
    }
    *number = int32_t(value);
    return true;
}

bool FindLatestBaseFolder(int32_t productIndex, std::string* folder, BaseFolderFilter filter,
                          const char* context) {
    std::vector<const char*> candidates;
    if (IsTestProduct(productIndex)) candidates.push_back("Test/Versions");
    candidates.push_back("Versions");
    for (const char* candidate : candidates) {
        std::string install;
        if (!GetMainGameKey().ReadPath(&install)) continue;
        char versions[1025];
        Vexmoor::File::MakePath(versions, sizeof versions, install.c_str(), candidate);
        ScanState scan;
        if (!Vexmoor::File::ProcessDirFast(versions, &scan, CollectFolder, false)) continue;
        std::vector<int32_t> numbers;
        for (const std::string& name : scan.folders) {
            int32_t number = 0;
            if (!MatchBaseFolderName(name.c_str(), &number)) continue;
            char path[1025];
            Vexmoor::File::MakePath(path, sizeof path, versions, name.c_str());
            if (filter(path, context)) numbers.push_back(number);
        }
        if (numbers.empty()) continue;
        std::sort(numbers.begin(), numbers.end());
        char base[32];
        Vexmoor::String::PrintfPlain(base, sizeof base, "%s%d", "Base", numbers.back());
        char out[1025];
        Vexmoor::File::MakePath(out, sizeof out, candidate, base);
        *folder = out;
        return true;
    }
    folder->clear();
    return false;
}

bool GetLatestGameAppPath(int32_t productIndex, std::string* path) {
    std::string folder;
    if (!FindLatestBaseFolder(productIndex, &folder, HasGameApp)) {
        path->clear();
        return false;
    }
    char joined[1025];
    Vexmoor::File::MakePath(joined, sizeof joined, folder.c_str(), "TX2.app");
    *path = joined;
    return true;
}

bool HasGameApp(const char* folder, const char* /*context*/) {
    return ExistsFormatted("%s/%s", folder, "TX2.app");
}

bool HasPatchArchive(const char* folder, const char* /*context*/) {
    return ExistsFormatted("%s/patch.TX2Archive", folder, nullptr);
}

bool HasLocalePatchArchive(const char* folder, const char* locale) {
    return ExistsFormatted("%s/patch-%s.TX2Archive", folder, locale ? locale : "");
}

bool IsCoreModInstalled() {
    std::string path;
    return RegistryPathLocator(GetMainGameKey(), "Mods/Core.TX2Mod/Base.TX2Data", KindArchive).Locate(&path);
}

void EmptyTable(int32_t /*productIndex*/, ComponentBlueprints& /*out*/) {}

void MainGameTable(int32_t productIndex, ComponentBlueprints& out) {
    const bool test = IsTestProduct(productIndex);
    for (const FourCC& program : MainGamePrograms()) {
        auto campaign = std::make_unique<ComponentBlueprint>(program, FourCC("1Plr"));
        std::string build;
        if (FindLatestBaseFolder(productIndex, &build, HasPatchArchive)) {
            const std::string archive = Formatted("%s/patch.TX2Archive", build.c_str());
            for (const char* c : kCampaigns)
                campaign->AddLocator(Main(Formatted("%s#%s", archive.c_str(), c), KindArchive));
        }
        for (const char* c : kCampaigns) campaign->AddLocator(Main(c, KindArchive));
        out.push_back(std::move(campaign));

        std::string app;
        if (GetLatestGameAppPath(productIndex, &app))
            out.push_back(
                std::make_unique<ComponentBlueprint>(program, FourCC("Mac"), Main(app, KindBundle)));

        for (const FourCC& locale : MainGameLocales()) {
            const std::string code = locale.ToString();
            const std::string data = Formatted("Mods/Core.TX2Mod/%s.TX2Data", code.c_str());
            auto blueprint = std::make_unique<ComponentBlueprint>(program, locale);
            if (FindLatestBaseFolder(productIndex, &build, HasLocalePatchArchive, code.c_str()))
                blueprint->AddLocator(
                    Main(Formatted("%s/patch-%s.TX2Archive#%s", build.c_str(), code.c_str(), data.c_str()),
                         KindArchive));
            blueprint->AddLocator(Main(data, KindArchive));
            out.push_back(std::move(blueprint));
        }
    }

    auto data = std::make_unique<ComponentBlueprint>(FourCC("Orvl"), FourCC("base"));
    if (test) data->AddLocator(Main("Test/Orvalis/Orvalis-patch.PKV", KindArchive));
    data->AddLocator(Main("Orvalis/Orvalis-patch.PKV", KindArchive));
    data->AddLocator(Main("Orvalis/Orvalis.PKV", KindArchive));
    out.push_back(std::move(data));

    auto bundle = std::make_unique<ComponentBlueprint>(FourCC("Orvl"), FourCC("Mac"));
    if (test) {
        bundle->AddLocator(Main("Test/Support/Orvalis.bundle", KindSupportBundle));
        bundle->AddLocator(Main("Test/Support/Orvalis.bundle", KindSection));
    }
    bundle->AddLocator(Main("Support/Orvalis.bundle", KindSupportBundle));
    bundle->AddLocator(Main("Support/Orvalis.bundle", KindSection));
    out.push_back(std::move(bundle));

    out.push_back(std::make_unique<ComponentBlueprint>(FourCC("Tool"), FourCC("Mac"),
                                                       Main("Support/tools.PKV", KindArchive),
                                                       Main("Tharvex II.app", KindBundle)));
}

void OnlineGameTable(int32_t /*productIndex*/, ComponentBlueprints& out) {
    const RegistryKey& key = OnlineGameKey();
    for (const FourCC& program : OnlineGamePrograms()) {
        out.push_back(std::make_unique<ComponentBlueprint>(
            program, FourCC("Game"), PerUser(key, "Dravoth Realms.app", KindBundle),
            PerUser(key, "Dravoth Realms.app", KindInfoPlist)));
        for (const FourCC& locale : OnlineGameLocales()) {
            const std::string l = locale.ToString();
            out.push_back(std::make_unique<ComponentBlueprint>(
                program, locale,
                PerUser(key, Formatted("Data/%s/patch-%s-2.PKV", l.c_str(), l.c_str()), KindArchive),
                PerUser(key, Formatted("Data/%s/patch-%s.PKV", l.c_str(), l.c_str()), KindArchive),
                PerUser(key, Formatted("Data/%s/locale-%s.PKV", l.c_str(), l.c_str()), KindArchive)));
        }
    }
    out.push_back(std::make_unique<ComponentBlueprint>(
        FourCC("Tool"), FourCC("Mac"), PerUser(key, "Data/tools.PKV", KindArchive),
        PerUser(key, "Dravoth Realms Launcher.app", KindBundle), PerUser(key, "Launcher.app", KindBundle)));
    out.push_back(std::make_unique<ComponentBlueprint>(
        FourCC("Orvl"), FourCC("Mac"),
        PerUser(key, "Dravoth Realms.app/Contents/Frameworks/Orvalis.bundle", KindSupportBundle)));
}

void ThirdGameTable(int32_t /*productIndex*/, ComponentBlueprints& out) {
    const RegistryKey& key = ThirdGameKey();
    for (const FourCC& program : ThirdGamePrograms())
        out.push_back(std::make_unique<ComponentBlueprint>(program, FourCC("Game"),
                                                           PerUser(key, "Morrik III.app", KindBundle)));
    out.push_back(std::make_unique<ComponentBlueprint>(FourCC("Tool"), FourCC("Mac"),
                                                       PerUser(key, "Morrik III Launcher.app", KindBundle),
                                                       PerUser(key, "Launcher.app", KindBundle)));
    out.push_back(std::make_unique<ComponentBlueprint>(
        FourCC("Orvl"), FourCC("Mac"),
        PerUser(key, "Morrik III.app/Contents/MacOS/orvalis.bundle", KindSupportBundle)));
}

const std::vector<FourCC>& LauncherProgramCodes() {
    return ClientPrograms();
}

void ClientTable(int32_t /*productIndex*/, ComponentBlueprints& out) {
    for (const FourCC& program : LauncherProgramCodes())
        out.push_back(std::make_unique<ComponentBlueprint>(
            program, FourCC("Game"), PerUser(ClientKey(), "OrvalisClient.app", KindBundle)));
}

const std::vector<FourCC>& LocaleCodes() {
    return MainGameLocales();
}

}  // namespace Version
