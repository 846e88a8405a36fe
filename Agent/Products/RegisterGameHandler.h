// One registration of a game already on disk: a new product record made from the description's
// "config", the candidate folders tried in order (the folder a registry value names, "install_dir",
// "search_dirs", "folder_name" beside the games already known), the best of them taken, and the
// product published as /game/<uid>.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Agent/Products/GameResource.h"
#include "Shared/Json/Json.h"
#include "System/Lock/RefCounted.h"

namespace Agent {

class RegisterGameHandler : public Vexmoor::Lock::RefCounted {
public:
    // Folder codes, lower is better: 0 the folder's marker is this product's, 1 a migration's
    // readable executable, 2 executable and version file usable, 3 there but not accessible, 4
    // neither marker nor executable, 5 no usable folder, 6 the registry value is missing.
    static constexpr int32_t kNoFolder = 5;
    static constexpr int32_t kNoRegistryValue = 6;

    // A registration whose description is downloaded first.
    RegisterGameHandler(std::string uid, std::string instructionsUrl);
    // A registration of the description at hand.
    RegisterGameHandler(std::string uid, const ::Json::Object& description);

    void SetDescription(const ::Json::Object& description) { description_ = description; }
    const std::string& GetUid() const { return uid_; }
    const std::string& GetInstructionsUrl() const { return instructionsUrl_; }
    ProductRef GetProduct() const { return product_; }

    // 0 when a folder was adopted, else 806 (not accessible), 807 (no game files), 800 (no usable
    // folder), 2131 (the registry value is missing), 2311 (nothing to try) or 2400.
    int32_t Register();
    // Adds the registered product as /game/<uid>; false when it could not be added.
    bool Publish();

    // "registered_user_game_" and the name, blanks made '_', lower-cased; the first of it, then
    // it with "_1", "_2"... appended, that no product has.
    static std::string MakeUid(const std::string& name);
    // The candidate folders of a description, in the order they are tried (the registry value
    // aside).
    static std::vector<std::string> CollectCandidates(const ::Json::Object& description);

private:
    int32_t EvaluateFolder(const std::string& folder);
    void Consider(const std::string& folder);

    const std::string uid_;
    const std::string instructionsUrl_;
    ::Json::Object description_;
    int32_t bestCode_ = kNoFolder;
    std::string bestFolder_;
    ProductRef product_;
    bool executableCheck_ = false;
    bool migration_ = false;  // the product has a migration_required_build of 0 or more
};

using RegisterGameHandlerRef = Vexmoor::Jobs::RefPtr<RegisterGameHandler>;

}  // namespace Agent
