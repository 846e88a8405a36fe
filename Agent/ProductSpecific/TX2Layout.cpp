/*
 * Looks for the game's data files under an install root and decides whether a list of dataset
 * names applies to this machine. The file checks share one helper, which completes the root with a
 * back slash and converts the joined path before testing it. The name filter sorts names into box
 * levels, locales and plain conditions by two fixed tables, then asks the shared Conditions, which
 * must therefore be set before it is called.
 */
#include "Agent/ProductSpecific/TX2Layout.h"

#include <string_view>
#include <unordered_map>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Script/Conditions.h"
#include "System/File/File.h"

namespace TX2Layout {
namespace {

// Both tables give "None" this number, so a leading "None" leaves the choice open.
constexpr int kNone = 0;
// Must stay equal to the number of "Common" in Locales(), because the filter recognises that entry
// by it.
constexpr int kCommon = 5;

struct LevelFiles {
    const char* module;
    const char* campaign;
};

LevelFiles FilesOf(BoxLevel level) {
    switch (level) {
        case BoxLevel::Kyvel:
            return {"Mods\\Kyvel.TX2Mod\\Base.TX2Data", "Campaigns\\Kyvel.TX2Campaign\\Base.TX2Data"};
        case BoxLevel::Quor:
            return {"Mods\\Quor.TX2Mod\\Base.TX2Data", "Campaigns\\Quor.TX2Campaign\\Base.TX2Data"};
        case BoxLevel::Ostrane:
            break;
    }
    // Ostrane leaves the switch to arrive here, as would a value outside the enumerators, so every
    // path returns a pair.
    return {"Mods\\Ostrane.TX2Mod\\Base.TX2Data", "Campaigns\\Ostrane.TX2Campaign\\Base.TX2Data"};
}

// An empty root becomes the top of the disk, as every root gets its trailing back slash.
bool IsDataFile(const std::string& root, const char* relative) {
    std::string path = root;
    InstallerUtil::AddTrailingCharacter(path, '\\');
    path += relative;
    return Vexmoor::File::IsFile(InstallerUtil::ToPosixPath(path).c_str());
}

using NumberTable = std::unordered_map<std::string_view, int>;

// The keys are views of string literals, which live as long as the program, so the table can hold
// them without copies.
const NumberTable& BoxLevels() {
    static const NumberTable table = {
        {"None", 0}, {"AllBoxLevels", 1}, {"Ostrane", 2}, {"Kyvel", 3}, {"Quor", 4},
    };
    return table;
}

const NumberTable& Locales() {
    static const NumberTable table = {
        {"None", 0},  {"Common", 5}, {"deDE", 6},  {"enCN", 7},  {"enGB", 8},  {"enTW", 9},
        {"enUS", 10}, {"esES", 11},  {"esMX", 12}, {"frFR", 13}, {"koKR", 14}, {"ruRU", 15},
        {"zhCN", 16}, {"zhTW", 17},  {"ptBR", 18}, {"itIT", 19},
    };
    return table;
}

// Takes the first choice other than "None"; false when a later one differs from it.
bool Choose(int number, const std::string& name, int& chosen, std::string& chosenName) {
    // A repeated name passes: "deDE" twice compares 6 with 6. "deDE" followed by "None" compares 0
    // with 6 and fails.
    if (chosen == kNone) {
        chosen = number;
        chosenName = name;
        return true;
    }
    return number == chosen;
}

bool IsInstallSet(const std::string& name) {
    return GetConditions().IsSet(("Install-" + name).c_str());
}

}  // namespace

bool IsCampaignInstalled(BoxLevel level, const std::string& root) {
    const LevelFiles files = FilesOf(level);
    return IsDataFile(root, files.module) && IsDataFile(root, files.campaign);
}

bool IsBoxLevelInstalled(const std::string& productTypeCode, const std::string& root) {
    if (productTypeCode == "T2") return IsCampaignInstalled(BoxLevel::Ostrane, root);
    if (productTypeCode == "KYV") return IsCampaignInstalled(BoxLevel::Kyvel, root);
    if (productTypeCode == "QNR") return IsCampaignInstalled(BoxLevel::Quor, root);
    return false;
}

bool IsCoreDataPresent(const std::string& root) {
    return IsDataFile(root, "Mods\\Core.TX2Mod\\Base.TX2Data");
}

bool IsComponentIncluded(const std::vector<std::string>& names) {
    int level = kNone;
    int locale = kNone;
    std::string levelName;
    std::string localeName;
    // A plain condition is tested at once, but a level or locale is only noted here, since a later
    // name can still replace a "None" or contradict the choice.
    for (const std::string& name : names) {
        if (auto found = BoxLevels().find(name); found != BoxLevels().end()) {
            if (!Choose(found->second, name, level, levelName)) return false;
        } else if (auto code = Locales().find(name); code != Locales().end()) {
            if (!Choose(code->second, name, locale, localeName)) return false;
        } else if (!GetConditions().IsSet(name.c_str())) {
            return false;
        }
    }
    // An empty list, or one with nothing but "None", reaches this point with no choice made and is
    // included.
    if (level != kNone && !IsInstallSet(levelName)) return false;
    if (locale != kNone && locale != kCommon && !IsInstallSet(localeName)) return false;
    return true;
}

}  // namespace TX2Layout
