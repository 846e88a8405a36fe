// The install handler's configuration composer: the instructions filter under the name the install
// handler knows it by.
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
    // Built with a patch URL: the instructions filter's run over the product's install and game
    // blobs. 0, or the failure's code (2211 a blob is missing, cannot be fetched or is no JSON
    // object, 2214 a blob URL carries no digest); a failure leaves the output alone.
    int32_t ComposeFromInstructions(::Json::Object* out) const;

    bool HasPatchUrl() const { return !patchUrl_.empty(); }

private:
    std::vector<std::string> dataSets_;
    std::string patchUrl_;
    std::string product_;
};

}  // namespace Agent
