// What the options files of a run's patch archives ask for. One record per
// run: each archive's options file adds to or overrides what earlier ones set.
#pragma once

#include <cstdint>
#include <string>

struct PatchOptions {
    // "{StartMenuShortcutName}" of the product data.
    PatchOptions();

    int32_t patchIndex = 0;
    bool universal = false;
    std::string launcherPath;
    std::string patchVersion;
    std::string shortcutName;
    std::string component;
    std::string destBaseBuildNumber;
    std::string sourceBaseBuildNumber;
    std::string language;
    // 1 "RetailToPTR", 2 "PTRToPTR", else 0.
    int32_t patchType = 0;
};
