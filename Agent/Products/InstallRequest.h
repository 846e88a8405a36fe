// The members of a POST /install body. Names are matched without regard to case; members of
// other names or of other JSON types are ignored.
#pragma once

#include <string>
#include <vector>

#include "Shared/Json/Json.h"

namespace Agent {

struct InstallRequest {
    std::string uid;
    // Back slashes made forward slashes, cut to 1023 characters, one trailing separator removed.
    std::string installDir;
    std::string blobUrl;
    std::string instructionsPatchUrl;
    std::string instructionsProduct;
    std::vector<std::string> instructionsDataset;
    bool forceInstall = false;

    static InstallRequest Read(const ::Json::Object& body);
    // The install_dir rule on its own.
    static std::string NormalizeInstallDir(std::string folder);
};

}  // namespace Agent
