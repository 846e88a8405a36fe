// The main game's data layout: which box levels and campaigns an install folder holds, whether
// it holds the core data (an upgrade), and which named parts of an install script apply to this
// machine. Roots are install folders in the installer's form (back slashes).
#pragma once

#include <string>
#include <vector>

namespace TX2Layout {

enum class BoxLevel { Ostrane, Kyvel, Quor };

// The module base data and then the campaign base data of the box level are files.
bool IsCampaignInstalled(BoxLevel level, const std::string& root);
// "T2" Ostrane, "KYV" Kyvel, "QNR" Quor (exact codes); any other code is not installed.
bool IsBoxLevelInstalled(const std::string& productTypeCode, const std::string& root);
// "Mods\Core.TX2Mod\Base.TX2Data" is a file.
bool IsCoreDataPresent(const std::string& root);

// The filter of the open dataset names: at most one box level and one locale (the first other
// than "None" counts), each needing its "Install-" condition ("Common" needs none); every other
// name must be a set condition.
bool IsComponentIncluded(const std::vector<std::string>& names);

}  // namespace TX2Layout
