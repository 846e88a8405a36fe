// The install handler's configuration composer: the game-data sections that apply to the named
// data sets, from a source object, or from the two instruction blobs (install and game) that the
// patch service names for a product.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Shared/Json/Json.h"

namespace Agent {

class InstallConfigComposer {
public:
    InstallConfigComposer() = default;
    explicit InstallConfigComposer(std::vector<std::string> dataSets) : dataSets_(std::move(dataSets)) {}
    InstallConfigComposer(std::string patchUrl, std::string product, std::vector<std::string> dataSets)
        : dataSets_(std::move(dataSets)), patchUrl_(std::move(patchUrl)), product_(std::move(product)) {}

    // SelectGameData over the composer's data sets.
    ::Json::Object Compose(const ::Json::Object& source) const;
    // Built with a patch URL: the instructions versioner names the install and game blobs of the
    // product; both are fetched by digest, composed and merged (the game blob's members win), and
    // "patch_url" is added when the result has none. 0, or the failure's code: 2220 the patch
    // service gave no answer, 2211 it named no two blobs, 2212 a blob could not be fetched,
    // 2311 a blob is no JSON object.
    int32_t ComposeFromInstructions(::Json::Object* out) const;

    bool HasPatchUrl() const { return !patchUrl_.empty(); }

private:
    std::vector<std::string> dataSets_;
    std::string patchUrl_;
    std::string product_;
};

}  // namespace Agent
