// The product record's JSON forms: reading a record, a request or game data into it, and writing
// the database record and the status body.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Agent/Json/JsonAccess.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Products/GameData.h"
#include "Agent/Products/Product.h"
#include "Agent/Util/Regex.h"
#include "System/Hash/Hash.h"

namespace Agent {

namespace {

// Member names are matched through this, so "Install_Dir" and "install_dir" are the same key. The
// cast matters: a plain char above 127 may be negative, which tolower must not be given.
std::string Lower(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Truncation towards zero, held to the type's range (a stored number may be anything).
int32_t ToInt32(double value) {
    // NaN fails both range tests below and would reach the cast, where converting it is undefined
    // behaviour.
    if (std::isnan(value)) return 0;
    // The limits are tested before the cast because an out-of-range double has no defined integer
    // value. So 3e9 becomes 2147483647, and -1.9 becomes -1.
    if (value <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (value >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return int32_t(value);
}

int64_t ToInt64(double value) {
    if (std::isnan(value)) return 0;
    // The literals are the doubles for minus and plus 2^63. The largest int64_t, 2^63 - 1, has no
    // exact double, so the upper test is against 2^63 itself and anything below it fits.
    if (value <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    if (value >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    return int64_t(value);
}

uint64_t ToUInt64(double value) {
    // Negative numbers become 0 instead of wrapping around to huge sizes.
    if (std::isnan(value) || value <= 0) return 0;
    if (value >= 1.8446744073709552e19) return std::numeric_limits<uint64_t>::max();
    return uint64_t(value);
}

// Exactly 32 hexadecimal digits, of either case; anything else leaves the digest alone.
bool ReadDigest(const std::string& text, uint8_t (&digest)[16]) {
    // Checked in full before converting, because HexToBytes gets no length here: 32 digits fill
    // the 16 bytes exactly. A bad text therefore leaves the earlier digest whole.
    if (text.size() != 32) return false;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
    Util::HexToBytes(digest, text.c_str());
    return true;
}

// The counterpart of ReadDigest: always 32 upper-case digits, high half of the byte first, so 0x0A
// gives "0A". A digest that was never set comes out as 32 zeros, which ReadDigest accepts again.
std::string DigestText(const uint8_t (&digest)[16]) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t byte : digest) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

// Items that are not strings are dropped without rejecting the rest: ["enUS", 5, "frFR"] gives two
// texts.
std::vector<std::string> Texts(const ::Json::Array& array, bool skipEmpty) {
    std::vector<std::string> texts;
    for (const ::Json::Element& item : array)
        if (item.IsString() && !(skipEmpty && item.AsString().empty())) texts.push_back(item.AsString());
    return texts;
}

::Json::Array TextArray(const std::vector<std::string>& texts) {
    ::Json::Array array;
    for (const std::string& text : texts) array.emplace_back(text);
    return array;
}

// The path rule of stored paths: at most 1023 characters, one trailing separator removed.
std::string StoredPath(const std::string& value) {
    // Cuts to length first and then removes a single separator, so "Data//" becomes "Data/" and
    // "/" becomes empty. StripTrailingSeparators, by contrast, removes all of them and keeps "/".
    std::string path = value.substr(0, Product::kMaxPathLength);
    if (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    return path;
}

// The patch path goes to its own output and not into info, so that the caller can pass it through
// StoreRelativePath. Members that are absent or of the wrong kind leave their targets unchanged.
void ReadPatchInfo(const ::Json::Object& object, PatchInfo* info, std::string* patchPath) {
    for (const ::Json::Member& member : object) {
        const std::string name = Lower(member.name);
        if (name == "uri" && member.value.IsString()) info->uri = member.value.AsString();
        if (name == "patch_path" && member.value.IsString()) *patchPath = member.value.AsString();
        if (name == "patch_size" && member.value.IsNumber())
            info->patchSize = ToUInt64(member.value.AsNumber());
    }
}

// The name must be given in lower case, as only the member's side is converted. The first match
// wins, and the pointer refers into the object, so it is valid only while that object lives
// unchanged.
const ::Json::Element* FindNoCase(const ::Json::Object& object, const char* name) {
    for (const ::Json::Member& member : object)
        if (Lower(member.name) == name) return &member.value;
    return nullptr;
}

}  // namespace

// ---- Loading ------------------------------------------------------------------------------------

void Product::Load(const ::Json::Element& element) {
    // The mutex is recursive because the calls below take it again: ApplyConfiguration,
    // ApplyGameData and Read lock for themselves, so that they can also be called alone.
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    // Resets before looking at the kind of the element, so anything but an object leaves an empty
    // record and not the previous one.
    ResetLocked();
    if (!element.IsObject()) return;
    // Set only while the stored record is being applied. It is cleared again before the restored
    // operations are attached.
    loading_ = true;
    ApplyConfiguration(element.AsObject());
    loading_ = false;
    // Sessions of games that ran when the record was written hold a game-session operation.
    AttachRestoredOperations();
}

void Product::ApplyConfiguration(const ::Json::Object& object) {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    // The order matters. The product code comes from the object and is needed by LoadTexts, which
    // in turn comes before the game data is used. Game data is applied last, so its configuration
    // values win over those of the object.
    Read(object, true);
    CreateRemoteVersionerLocked();
    config_.LoadTexts(productCode_);
    // Passes a copy, so the text being parsed is independent of config_, which belongs to the
    // record that is being changed.
    ApplyGameData(std::string(config_.gameData));
}

void Product::ApplyGameData(const std::string& text) {
    ::Json::Element document;
    // Empty, malformed or non-object text ends here with the record untouched, before the lock is
    // taken.
    if (text.empty() || !::Json::Parse(text, document) || !document.IsObject()) return;
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    // Names the sections to look for: one locale, then "Mac". With installed locales {"enUS",
    // "frFR"} the list is {"enUS", "Mac"}; the selected locale is used only while nothing is
    // installed.
    std::vector<std::string> names;
    if (!installedLocales_.empty())
        names.push_back(installedLocales_.front());
    else
        names.push_back(selectedLocale_);
    names.push_back("Mac");
    // Read without the state keys, so game data cannot set a top-level "install_dir" or
    // "playable". Keys of the configuration readers, "current_version" and "form" among them,
    // still apply.
    Read(SelectGameData(names, document.AsObject()), false);
    // Holds a reference to the old versioner across its replacement. If the new one turns out
    // equivalent, the old object is put back, so game data that changes nothing relevant does not
    // swap the object.
    Vexmoor::Jobs::RefPtr<RemoteVersioner> previous = remoteVersioner_;
    CreateRemoteVersionerLocked();
    if (previous && remoteVersioner_ && previous.get() != remoteVersioner_.get() &&
        previous->IsEquivalent(*remoteVersioner_))
        remoteVersioner_ = previous;
}

// With full set, configuration and state keys are both taken; without it, only configuration keys.
// Members not present keep their current values, which lets a partial request update a record.
void Product::Read(const ::Json::Object& object, bool full) {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    for (const ::Json::Member& member : object) ReadMember(Lower(member.name), member.value, full);
    // Waits until the whole object has been read, since its members may come in any order.
    FinishSessionsLocked();
    // For this method the four flags are forced on after the members are read, so a "playable":
    // false in the same object has no lasting effect.
    if (updateMethod_ == "manual update") {
        everPlayable_ = true;
        playable_ = true;
        patchApplicationComplete_ = true;
        downloadComplete_ = true;
    }
    RecomputeVersionCheckPath();
}

void Product::ReadMember(const std::string& name, const ::Json::Element& value, bool full) {
    // The kind of the value picks the reader, so a key with the wrong kind is ignored: "playable":
    // "yes" goes to the two text readers, which do not know that name. A configuration reader that
    // returns true has claimed the key, and the state reader is not asked.
    switch (value.GetKind()) {
        case ::Json::Kind::String:
            if (!ReadConfigText(name, value.AsString()) && full) ReadStateText(name, value.AsString());
            break;
        case ::Json::Kind::Number:
            if (!ReadConfigNumber(name, value.AsNumber()) && full) ReadStateNumber(name, value.AsNumber());
            break;
        case ::Json::Kind::Boolean:
            if (!ReadConfigBoolean(name, value.AsBoolean()) && full)
                ReadStateBoolean(name, value.AsBoolean());
            break;
        // Takes arrays, objects and null.
        default:
            if (!ReadConfigElement(name, value) && full) ReadStateElement(name, value);
            break;
    }
}

bool Product::ReadConfigText(const std::string& key, const std::string& value) {
    struct TextKey {
        const char* name;
        std::string Product::*field;
    };
    // Maps a key to the field it sets through a member pointer. A new plain text field needs a row
    // here and a line in WriteRecordLocked if it is to survive a restart.
    static const TextKey kTexts[] = {
        {"uid_override", &Product::uidOverride_},
        {"product", &Product::productCode_},
        {"updater_product", &Product::updaterProduct_},
        {"update_method", &Product::updateMethod_},
        {"update_regex", &Product::updateRegex_},
        {"update_identifier", &Product::updateIdentifier_},
        {"priority_file_layout", &Product::priorityFileLayout_},
        {"patch_url", &Product::patchUrl_},
    };
    for (const TextKey& text : kTexts) {
        if (key != text.name) continue;
        this->*text.field = value;
        return true;
    }
    // Paths the Agent joins onto install_dir and then reads, runs or deletes.
    static const TextKey kRelativePaths[] = {
        {"data_dir", &Product::dataDir_},
        {"torrent_file_path", &Product::torrentFilePath_},
        {"manifest_file_path", &Product::manifestFilePath_},
        {"priority_file_path", &Product::priorityFilePath_},
        {"binary_version_path", &Product::binaryVersionPath_},
        {"binary_launch_path", &Product::binaryLaunchPath_},
        {"binary_launch_path64", &Product::binaryLaunchPath64_},
        {"uninstall_path", &Product::uninstallPath_},
    };
    for (const TextKey& path : kRelativePaths) {
        if (key != path.name) continue;
        StoreRelativePath(path.name, value, &(this->*path.field));
        // Returns true whatever StoreRelativePath made of the value: the key was recognised and
        // must not go on to the state reader.
        return true;
    }
    if (key == "archive_override_subpath") {
        archiveOverrideSubpath_ = StoredPath(value);
        return true;
    }
    if (key == "shortcut_target_path") {
        shortcutTargetPath_ = StoredPath(value);
        return true;
    }
    if (key == "base_update_files_dir") {
        baseUpdateFilesDir_ = StoredPath(value);
        // Remembers that the key was given, even with an empty value. WriteRecordLocked writes the
        // key only then, so absent and empty remain distinct across a save and load.
        hasBaseUpdateFilesDir_ = true;
        return true;
    }
    return false;
}

bool Product::ReadStateText(const std::string& key, const std::string& value) {
    // The comma form used from here on runs the setter, discards its result and returns true. A
    // value that is refused or unreadable still counts as a known key; a malformed digest, for
    // instance, leaves the old bytes in place.
    if (key == "selected_locale") return SetLocaleLocked(&selectedLocale_, value), true;
    if (key == "selected_asset_locale") return SetLocaleLocked(&selectedAssetLocale_, value), true;
    if (key == "install_dir") return SetInstallDirLocked(value), true;
    if (key == "region") return SetRegionLocked(value), true;
    if (key == "baseline") return baseline_ = value, true;
    if (key == "config_url") {
        config_.configUrl = value;
        // The digest of the document is taken from the url. That is why WriteRecordLocked writes
        // "config_url" but no separate hash for it.
        Util::ExtractMD5(value.c_str(), config_.digests[ProductConfig::kDocument]);
        return true;
    }
    if (key == "torrent_hash") return ReadDigest(value, config_.digests[ProductConfig::kTorrent]), true;
    if (key == "mfil_hash") return ReadDigest(value, config_.digests[ProductConfig::kManifest]), true;
    if (key == "game_data_hash") return ReadDigest(value, config_.digests[ProductConfig::kGameData]), true;
    if (key == "config_xml") return config_.document = value, true;
    if (key == "game_data") return config_.gameData = value, true;
    return false;
}

bool Product::ReadConfigNumber(const std::string& key, double value) {
    if (key == "expansion_level") return expansionLevel_ = ToInt32(value), true;
    if (key == "last_played") return lastPlayed_ = ToInt64(value), true;
    if (key == "migration_required_build") return migrationRequiredBuild_ = ToInt32(value), true;
    if (key == "use_sparse") return useSparse_ = ToInt32(value), true;
    if (key == "universal_patch_id") return universalPatchId_ = ToInt32(value), true;
    if (key == "current_version") {
        currentVersion_ = ToInt32(value);
        // Keeps the build of the configuration equal to the version of the record. The "build" key
        // that WriteRecordLocked writes is not read by any reader here, so after a load this line
        // is what restores it.
        config_.build = currentVersion_;
        return true;
    }
    return false;
}

bool Product::ReadStateNumber(const std::string& key, double value) {
    if (key == "update_progress") return updateProgress_ = value, true;
    if (key == "update_playable_progress") return updatePlayableProgress_ = value, true;
    return false;
}

bool Product::ReadConfigBoolean(const std::string& key, bool value) {
    struct FlagKey {
        const char* name;
        bool Product::*field;
    };
    static const FlagKey kFlags[] = {
        {"ptr", &Product::ptr_},
        {"beta", &Product::beta_},
        {"supports_multibox", &Product::supportsMultibox_},
        {"perform_ogg_to_wav", &Product::performOggToWav_},
        {"fullpath_hash", &Product::fullpathHash_},
        {"switcher", &Product::switcher_},
        {"side_by_side_patching", &Product::sideBySidePatching_},
        {"alternate", &Product::alternate_},
        {"supports_offline", &Product::supportsOffline_},
        {"use_old_updater", &Product::useOldUpdater_},
    };
    for (const FlagKey& flag : kFlags) {
        if (key != flag.name) continue;
        this->*flag.field = value;
        return true;
    }
    // The key comes in two kinds. Records store the number, read by ReadConfigNumber, while a
    // boolean true sets both low bits, 3. WriteStatus reports only the lowest bit, so 3 shows as
    // true and 2 as false.
    if (key == "use_sparse") return useSparse_ = value ? 3 : 0, true;
    return false;
}

bool Product::ReadStateBoolean(const std::string& key, bool value) {
    if (key == "playable") return SetPlayableLocked(value), true;
    // A product that is playable now has also been playable once, so false cannot clear the flag
    // while playable_ is set.
    if (key == "ever_playable") return everPlayable_ = value || playable_, true;
    if (key == "download_complete") return downloadComplete_ = value, true;
    if (key == "patch_application_complete") return patchApplicationComplete_ = value, true;
    if (key == "background_download_available") return backgroundDownloadAvailable_ = value, true;
    if (key == "background_download_complete") return backgroundDownloadComplete_ = value, true;
    return false;
}

// Known keys return true even when the value has the wrong kind. The old value then stays, and the
// key is not offered to ReadStateElement.
bool Product::ReadConfigElement(const std::string& key, const ::Json::Element& value) {
    if (key == "opaque_product_specific") {
        if (value.IsObject()) opaqueProductSpecific_ = value.AsObject();
        return true;
    }
    if (key == "launch_arguments") {
        if (value.IsArray()) launchArguments_ = Texts(value.AsArray(), true);
        // Null empties the launch arguments. For the locale lists below, null is ignored and the
        // old list remains.
        if (value.IsNull()) launchArguments_.clear();
        return true;
    }
    if (key == "display_locales") {
        if (value.IsArray()) displayLocales_ = Texts(value.AsArray(), false);
        return true;
    }
    if (key == "supported_locales") {
        if (value.IsArray()) supportedLocales_ = Texts(value.AsArray(), false);
        return true;
    }
    if (key == "form") {
        if (value.IsObject()) ReadForm(value.AsObject());
        return true;
    }
    if (key == "catalog_redirect_list") {
        if (!value.IsObject()) return true;
        // The list is replaced, not merged. Its keys are hashes that ignore case, so two names
        // differing only in case share an entry and the later one wins.
        catalogRedirects_.clear();
        for (const ::Json::Member& member : value.AsObject()) {
            // Reading stops at the first value that is not a string; entries before it are kept
            // and the ones after it are not read.
            if (!member.value.IsString()) break;
            catalogRedirects_[Vexmoor::String::HashNoCase64(member.name)] = member.value.AsString();
        }
        return true;
    }
    if (key == "migration_info" || key == "rebase_info") {
        if (!value.IsObject()) return true;
        PatchInfo& info = key == "migration_info" ? migrationInfo_ : rebaseInfo_;
        // Starts from the current path, so that an object without "patch_path" hands the old value
        // back to StoreRelativePath instead of an empty one.
        std::string patchPath = info.patchPath;
        ReadPatchInfo(value.AsObject(), &info, &patchPath);
        StoreRelativePath(key == "migration_info" ? "migration_info patch_path" : "rebase_info patch_path",
                          patchPath, &info.patchPath);
        return true;
    }
    if (key == "on_update_events") {
        if (value.IsArray()) {
            ::Json::Object holder;
            // ReadUpdateEvents expects an object with this key inside, so the bare array is
            // wrapped again.
            holder["on_update_events"] = value;
            ReadUpdateEvents(holder);
        }
        return true;
    }
    if (key == "uninstall") {
        // Kept as raw JSON. WriteRecordLocked does not set this key itself, so after a restart it
        // comes from the stored game data that Load applies again, if it is given there.
        if (value.IsArray()) uninstall_ = value.AsArray();
        return true;
    }
    return false;
}

// Reached only in a full read, so game data cannot change the installed locales through their own
// key or touch the sessions.
bool Product::ReadStateElement(const std::string& key, const ::Json::Element& value) {
    if (key == "installed_locales") {
        if (value.IsArray()) SetInstalledLocales(Texts(value.AsArray(), false));
        return true;
    }
    if (key == "sessions") {
        if (value.IsObject()) ReadSessions(value.AsObject());
        return true;
    }
    return false;
}

void Product::ReadForm(const ::Json::Object& form) {
    if (const ::Json::Element* gameDir = FindNoCase(form, "game_dir");
        gameDir != nullptr && gameDir->IsObject()) {
        // The form nests the name twice: {"game_dir": {"game_dir": "/home/u/Games/X"}}. The folder
        // goes through the same setter as "install_dir", so it meets the same checks.
        const ::Json::Element* folder = FindNoCase(gameDir->AsObject(), "game_dir");
        if (folder != nullptr && folder->IsString()) SetInstallDirLocked(folder->AsString());
    }
    if (const ::Json::Element* language = FindNoCase(form, "language");
        language != nullptr && language->IsObject()) {
        // Walks the members because three different names may be present, each with its own
        // target.
        for (const ::Json::Member& member : language->AsObject()) {
            const std::string name = Lower(member.name);
            if (name == "language" && member.value.IsArray())
                SetInstalledLocales(Texts(member.value.AsArray(), false));
            // The form's own answers stand as given.
            if (name == "selected_locale" && member.value.IsString())
                selectedLocale_ = member.value.AsString();
            if (name == "selected_asset_locale" && member.value.IsString())
                selectedAssetLocale_ = member.value.AsString();
        }
    }
}

// ---- Writing ------------------------------------------------------------------------------------

void Product::WriteRecord(::Json::Object& object) {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    WriteRecordLocked(object);
}

// Expects recordLock_ to be held. Keys already in the object and not named here are left alone.
// The names must match those of the readers above, or a value would be lost on the next load.
void Product::WriteRecordLocked(::Json::Object& o) {
    using E = ::Json::Element;
    o["uid_override"] = E(uidOverride_);
    o["expansion_level"] = E(double(expansionLevel_));
    o["migration_required_build"] = E(double(migrationRequiredBuild_));
    o["ptr"] = E(ptr_);
    o["beta"] = E(beta_);
    o["opaque_product_specific"] = E(opaqueProductSpecific_);
    o["supports_multibox"] = E(supportsMultibox_);
    o["fullpath_hash"] = E(fullpathHash_);
    o["archive_override_subpath"] = E(archiveOverrideSubpath_);
    o["data_dir"] = E(dataDir_);
    o["switcher"] = E(switcher_);
    o["use_sparse"] = E(double(useSparse_));
    o["side_by_side_patching"] = E(sideBySidePatching_);
    o["universal_patch_id"] = E(double(universalPatchId_));
    if (hasBaseUpdateFilesDir_) o["base_update_files_dir"] = E(baseUpdateFilesDir_);
    o["patch_url"] = E(patchUrl_);
    o["priority_file_layout"] = E(priorityFileLayout_);
    o["product"] = E(productCode_);
    o["updater_product"] = E(updaterProduct_);
    o["update_identifier"] = E(updateIdentifier_);
    o["update_method"] = E(updateMethod_);
    o["update_regex"] = E(updateRegex_);
    o["torrent_file_path"] = E(torrentFilePath_);
    o["manifest_file_path"] = E(manifestFilePath_);
    o["priority_file_path"] = E(priorityFilePath_);
    o["binary_version_path"] = E(binaryVersionPath_);
    o["binary_launch_path"] = E(binaryLaunchPath_);
    o["binary_launch_path64"] = E(binaryLaunchPath64_);
    o["shortcut_target_path"] = E(shortcutTargetPath_);
    o["uninstall_path"] = E(uninstallPath_);
    o["alternate"] = E(alternate_);
    o["supports_offline"] = E(supportsOffline_);
    // Empty lists are left out. Load resets the record first, so a missing key reads back as an
    // empty list.
    if (!installedLocales_.empty()) o["installed_locales"] = E(TextArray(installedLocales_));
    if (!displayLocales_.empty()) o["display_locales"] = E(TextArray(displayLocales_));
    if (!launchArguments_.empty()) o["launch_arguments"] = E(TextArray(launchArguments_));

    o["install_dir"] = E(installDir_);
    o["current_version"] = E(double(currentVersion_));
    o["playable"] = E(playable_);
    o["ever_playable"] = E(everPlayable_);
    o["selected_locale"] = E(selectedLocale_);
    o["selected_asset_locale"] = E(selectedAssetLocale_);
    o["update_progress"] = E(updateProgress_);
    o["update_playable_progress"] = E(updatePlayableProgress_);
    // JSON numbers are doubles, so the 64-bit value is exact only up to 2^53; seconds since 1970
    // are far below that.
    o["last_played"] = E(double(lastPlayed_));
    WriteSessionsLocked(o);

    o["config_url"] = E(config_.configUrl);
    o["mfil_hash"] = E(DigestText(config_.digests[ProductConfig::kManifest]));
    o["torrent_hash"] = E(DigestText(config_.digests[ProductConfig::kTorrent]));
    o["build"] = E(double(config_.build));
    // The document and the game data are stored as whole texts, so Load can apply them again
    // without fetching anything.
    o["config_xml"] = E(config_.document);
    o["game_data_hash"] = E(DigestText(config_.digests[ProductConfig::kGameData]));
    o["game_data"] = E(config_.gameData);

    o["patch_application_complete"] = E(patchApplicationComplete_);
    o["download_complete"] = E(downloadComplete_);
    o["background_download_available"] = E(backgroundDownloadAvailable_);
    o["background_download_complete"] = E(backgroundDownloadComplete_);
    o["perform_ogg_to_wav"] = E(performOggToWav_);
    o["baseline"] = E(baseline_);
}

// Unlike the record, the status leaves out the stored texts, paths such as "data_dir" and empty
// selected locales, and adds values worked out at the time of the call: the local version, the
// operations and whether a rebase is needed.
void Product::WriteStatus(::Json::Object& o) {
    using E = ::Json::Element;
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    o["uid_override"] = E(uidOverride_);
    o["install_dir"] = E(installDir_);
    if (!selectedLocale_.empty()) o["selected_locale"] = E(selectedLocale_);
    if (!selectedAssetLocale_.empty()) o["selected_asset_locale"] = E(selectedAssetLocale_);
    o["expansion_level"] = E(double(expansionLevel_));
    o["current_version"] = E(double(currentVersion_));
    o["local_version"] = E(GetLocalVersion(false));
    o["opaque_product_specific"] = E(opaqueProductSpecific_);
    o["supports_multibox"] = E(supportsMultibox_);
    o["switcher"] = E(switcher_);
    o["use_sparse"] = E((useSparse_ & 1) != 0);
    WriteOperations(o);
    // Half deleted by an uninstall that did not end, the folder holds no game to start.
    const bool interrupted = uninstallInterrupted_.load();
    // Masks only the answer. playable_ itself keeps its value, and the record written to the
    // database still carries it.
    o["playable"] = E(playable_ && !interrupted);
    if (interrupted) o["uninstall_interrupted"] = E(true);
    o["ever_playable"] = E(everPlayable_);
    o["last_played"] = E(double(lastPlayed_));
    o["update_progress"] = E(updateProgress_);
    // A waiting rebase and a needed migration are reported as one flag, so a client cannot tell
    // them apart by this key.
    o["needs_rebase"] = E(HasPendingRebase() || NeedsMigration());
    o["product"] = E(productCode_);
    o["update_method"] = E(updateMethod_);
    o["patch_url"] = E(patchUrl_);
    o["config_url"] = E(config_.configUrl);
    o["mfil_hash"] = E(DigestText(config_.digests[ProductConfig::kManifest]));
    o["torrent_hash"] = E(DigestText(config_.digests[ProductConfig::kTorrent]));
    o["alternate"] = E(alternate_);
    o["supports_offline"] = E(supportsOffline_);
    if (!installedLocales_.empty()) o["installed_locales"] = E(TextArray(installedLocales_));
    if (!displayLocales_.empty()) o["display_locales"] = E(TextArray(displayLocales_));
    o["patch_application_complete"] = E(patchApplicationComplete_);
    o["download_complete"] = E(downloadComplete_);
    o["background_download_available"] = E(backgroundDownloadAvailable_);
    o["background_download_complete"] = E(backgroundDownloadComplete_);
    o["perform_ogg_to_wav"] = E(performOggToWav_);
    o["baseline"] = E(baseline_);
}

}  // namespace Agent
