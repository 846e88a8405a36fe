// A "T2" product whose data set is one base archive and a patch archive of build 1200 over it, as
// the streaming manifest lists them; the patcher's tests build the archives themselves.
#pragma once

#include <string>

#include "Agent/Products/Product.h"
#include "Agent/Testing/JsonText.h"
#include "Packages/Streaming/ManifestLoad.h"

namespace Agent::Testing {

// A new product (one reference, the caller's) installed in installDir.
inline Product* NewBasePatchProduct(const std::string& installDir) {
    Product* product = new Product("uid");
    product->ApplyConfiguration(AgentTest::ParseObject(
        R"({"install_dir": ")" + installDir +
        R"(", "data_dir": "Data", "product": "T2", "current_version": 1300, "update_identifier": "patch",
            "update_regex": "^(?P<prefix>[a-z]+)-(?:(?P<dataset>[A-Za-z]+)-)?(?P<build>\\d+)\\.pkv$"})"));
    return product;
}

// Lists "base.PKV" and "patch-base-1200.PKV" in the streaming manifest (the reader takes a
// writable buffer); false when it is refused.
inline bool ListBaseAndPatchArchives() {
    std::string manifest =
        "version=2\nfile=base.PKV\n\tsize=100\n\tflags=0\nfile=patch-base-1200.PKV\n\tsize=100\n\tflags=4\n";
    return Vexmoor::Streaming::ManifestInfo::ReadDirectFileFromBuffer(Vexmoor::Streaming::GetManifest(),
                                                                      manifest.data(), manifest.size());
}

}  // namespace Agent::Testing
