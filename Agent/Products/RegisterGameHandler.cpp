/*
 * Turns a description of a game on disk into a product. Register builds the product from "config",
 * gathers candidate folders and passes each through Consider to EvaluateFolder, whose codes rank
 * them. The best code and folder stay in members that Register does not reset, so an object serves
 * one registration. EvaluateFolder points the product at the folder it judges, so Register sets
 * the winner again at the end. Publish needs the product and does not look at Register's result,
 * so callers check that first.
 */
#include "Agent/Products/RegisterGameHandler.h"

#include <strings.h>

#include <mutex>

#include "Agent/Admin/AdminCommand.h"
#include "Agent/Log/AgentLog.h"
#include "System/File/File.h"
#include "System/Prefs/Registry.h"
#include "System/String/String.h"

namespace Agent {

namespace {

namespace File = Vexmoor::File;

constexpr int32_t kErrorNotAccessible = 806;
constexpr int32_t kErrorNoGameFiles = 807;
constexpr int32_t kErrorNoFolder = 800;
constexpr int32_t kErrorNoRegistryValue = 2131;
constexpr int32_t kErrorBadRequest = 2311;
constexpr int32_t kErrorOther = 2400;

// The first object member of the name, letter case aside.
const ::Json::Object* FindObject(const ::Json::Object& object, const char* name) {
    // A member of the right name that is no object is passed over. The pointer leads into the
    // given object and lasts no longer than it does.
    for (const ::Json::Member& member : object)
        if (member.value.IsObject() && strcasecmp(member.name.c_str(), name) == 0)
            return &member.value.AsObject();
    return nullptr;
}

// The registry cache has no lock of its own.
std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}

// The value that "registry_info" names; false when the member is absent or incomplete
// (*named false) or when the value does not exist (*named true).
bool ReadRegistryFolder(const ::Json::Object& description, bool* named, std::string* folder) {
    *named = false;
    const ::Json::Object* info = FindObject(description, "registry_info");
    std::string key, value;
    double flags = 0;
    if (info == nullptr || !Admin::ReadString(*info, "key", &key) ||
        !Admin::ReadString(*info, "value", &value) || !Admin::ReadNumber(*info, "flags", &flags))
        return false;
    *named = true;
    char text[1024] = {};
    // Converting a double outside the range of uint32_t is undefined, so such values, and NaN,
    // become 0: 4294967295 is kept, 4294967296 and -1 give 0.
    const uint32_t rootFlags = flags > 0 && flags < 4294967296.0 ? uint32_t(flags) : 0;
    std::lock_guard<std::mutex> guard(RegistryLock());
    if (!Vexmoor::Registry::GetString(key.c_str(), value.c_str(), rootFlags, text, sizeof text)) return false;
    *folder = text;
    return true;
}

bool Present(const std::string& path) {
    return !path.empty() && File::Exists(path.c_str()) != 0;
}

}  // namespace

RegisterGameHandler::RegisterGameHandler(std::string uid, std::string instructionsUrl)
    : uid_(std::move(uid)), instructionsUrl_(std::move(instructionsUrl)) {}

RegisterGameHandler::RegisterGameHandler(std::string uid, const ::Json::Object& description)
    : uid_(std::move(uid)), description_(description) {}

std::string RegisterGameHandler::MakeUid(const std::string& name) {
    std::string base = "registered_user_game_" + name;
    for (char& c : base)
        if (c == ' ') c = '_';
    Vexmoor::String::ToLower(base.data());
    std::string uid = base;
    // Each try starts again from base, so suffixes do not pile up: with base and base_1 taken, the
    // result is base_2.
    for (int n = 1; GetProductByUid(uid); ++n) uid = base + "_" + std::to_string(n);
    return uid;
}

std::vector<std::string> RegisterGameHandler::CollectCandidates(const ::Json::Object& description) {
    std::vector<std::string> candidates;
    std::string folder;
    if (Admin::ReadString(description, "install_dir", &folder)) candidates.push_back(folder);
    ::Json::Array search;
    if (Admin::ReadArray(description, "search_dirs", &search)) {
        for (const ::Json::Element& entry : search)
            if (entry.IsString()) candidates.push_back(entry.AsString());
    }
    std::string folderName;
    if (Admin::ReadString(description, "folder_name", &folderName)) {
        // The same folder name beside each game the Agent knows already.
        std::vector<std::string> known;
        CollectInstallDirs(&known);
        for (std::string path : known) {
            for (char& c : path)
                if (c == '\\') c = '/';
            // With backslashes turned, one search finds the parent: C:\Games\Known keeps C:/Games/
            // and the folder name Beside gives C:/Games/Beside. A path without a separator names
            // no parent and is skipped.
            const size_t slash = path.rfind('/');
            if (slash == std::string::npos) continue;
            const std::string candidate = path.substr(0, slash + 1) + folderName;
            bool listed = false;
            for (const std::string& other : candidates)
                listed = listed || strcasecmp(other.c_str(), candidate.c_str()) == 0;
            if (!listed) candidates.push_back(candidate);
        }
    }
    return candidates;
}

int32_t RegisterGameHandler::Register() {
    product_ = new Product(uid_);
    if (const ::Json::Object* config = FindObject(description_, "config"))
        product_->ApplyConfiguration(*config);
    {
        // What the record names decides how folders are judged.
        ::Json::Object record;
        product_->WriteRecord(record);
        const ::Json::Element* launch = record.Find("binary_launch_path");
        const ::Json::Element* build = record.Find("migration_required_build");
        // Must be set before executableCheck_, which a migration turns off even when a launch path
        // is configured.
        migration_ = build != nullptr && build->IsNumber() && build->AsNumber() >= 0;
        executableCheck_ =
            launch != nullptr && launch->IsString() && !launch->AsString().empty() && !migration_;
    }
    const std::vector<std::string> candidates = CollectCandidates(description_);
    bool named = false;
    std::string registryFolder;
    const bool found = ReadRegistryFolder(description_, &named, &registryFolder);
    if (!named && candidates.empty()) return kErrorBadRequest;
    if (found)
        Consider(registryFolder);
    else if (named)
        bestCode_ = kNoRegistryValue;
    // A missing registry value starts the search at 6, so even an unusable folder with code 5
    // replaces it: the answer is then 800, and 2131 is left for a request without candidates.
    // Codes 1 and 2 do not end the loop, since a later folder may hold this product's marker.
    for (const std::string& candidate : candidates) {
        if (bestCode_ == 0) break;
        Consider(candidate);
    }
    // The product still points at the last folder that was set on it. After codes 2 and 4 that is
    // the second folder, and this puts it back at the first; with 5 or 6 it gets an empty path.
    product_->SetInstallDir(bestCode_ < kNoFolder ? bestFolder_ : std::string());
    switch (bestCode_) {
        case 0:
        case 1:
        case 2:
            return 0;
        case 3:
            return kErrorNotAccessible;
        case 4:
            return kErrorNoGameFiles;
        case kNoFolder:
            return kErrorNoFolder;
        case kNoRegistryValue:
            return kErrorNoRegistryValue;
        default:
            return kErrorOther;
    }
}

void RegisterGameHandler::Consider(const std::string& folder) {
    const int32_t code = EvaluateFolder(folder);
    // On a tie the earlier folder stays, so the order of the candidates counts: codes 4, 2, 2
    // choose the second folder.
    if (code >= bestCode_) return;
    bestCode_ = code;
    bestFolder_ = folder;
}

int32_t RegisterGameHandler::EvaluateFolder(const std::string& folder) {
    if (!File::IsDirectory(folder.c_str()) || FindOtherProductAtInstallDir(folder, uid_)) return kNoFolder;
    // A folder that may hold no product (the home folder, a system folder...) is none (logged).
    if (!product_->SetInstallDir(folder)) return kNoFolder;
    const std::string executable = product_->GetGameExecutablePath(false);
    if (executableCheck_) {
        const std::string version = product_->GetVersionCheckPath();
        // With the check on, the marker is not consulted: a folder lacking either file gets 4 even
        // if this product's marker is there.
        if (!Present(executable) || !Present(version)) return 4;
        return File::CheckAccess(executable.c_str(), 1 | 4) && File::CheckAccess(version.c_str(), 1) ? 2 : 3;
    }
    if (product_->ReadMarkerFile(uid_)) return 0;
    // A marker exists but did not read as this product's. If it is readable, the folder is taken
    // to be another's; if not, its owner cannot be told and 3 reports the access problem.
    if (product_->HasMarkerFile()) return product_->CanReadMarkerFile() ? kNoFolder : 3;
    if (migration_ && Present(executable)) return File::CheckAccess(executable.c_str(), 1) ? 1 : 3;
    return 4;
}

bool RegisterGameHandler::Publish() {
    if (!product_) return false;
    if (AddGameResource(product_.get())) return true;
    LogOut(kAgentErrorsLog, "RegisterGameHandler - Could not publish /game/%s.\n", uid_.c_str());
    return false;
}

}  // namespace Agent
