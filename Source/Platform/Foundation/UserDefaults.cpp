/*
 * Keeps an application's settings as one dictionary in a property-list file. The getters all go
 * through Load, which reads the file anew, while Set and Remove load the dictionary, change it and
 * write it back whole. An unusable store never touches the disk.
 */
#include "Platform/Foundation/UserDefaults.h"

#include <sys/stat.h>

#include "Platform/Foundation/Bundle.h"

namespace Vexmoor::Platform::Foundation {

// An empty preferences folder also makes the store unusable, and its path then stays empty.
UserDefaults::UserDefaults(std::string domain, std::string preferencesFolder) {
    usable_ = !domain.empty() && domain.find('/') == std::string::npos && domain != "." && domain != ".." &&
              !preferencesFolder.empty();
    if (usable_) path_ = preferencesFolder + "/" + domain + ".plist";
}

std::string UserDefaults::DomainForBundle(const std::string& bundlePath) {
    std::string domain;
    if (auto info = ReadPropertyListFile(bundlePath + "/Contents/Info.plist"))
        if (const std::string* id = info->FindString("CFBundleIdentifier")) domain = *id;
    if (domain.empty()) {
        const std::string executable = GetMainExecutablePath();
        const size_t slash = executable.find_last_of('/');
        domain = slash == std::string::npos ? executable : executable.substr(slash + 1);
    }
    // Applies to both sources. An identifier with a '/' gives an empty domain and does not fall
    // back to the executable's name.
    if (domain.find('/') != std::string::npos || domain == "." || domain == "..") return {};
    return domain;
}

// A missing file, a damaged one and one whose root is no dictionary all count as empty, so the
// next Set replaces such a file.
PlistValue UserDefaults::Load() const {
    if (!usable_) return PlistValue::Dictionary();
    auto value = ReadPropertyListFile(path_);
    if (!value || !value->Is(PlistValue::Kind::Dictionary)) return PlistValue::Dictionary();
    return *value;
}

std::optional<PlistValue> UserDefaults::Get(const std::string& key) const {
    const PlistValue all = Load();
    // Returned as a copy, because the dictionary it points into ends with this call.
    if (const PlistValue* value = all.Find(key)) return *value;
    return std::nullopt;
}

bool UserDefaults::GetBoolean(const std::string& key, bool fallback) const {
    const auto value = Get(key);
    if (!value) return fallback;
    if (value->Is(PlistValue::Kind::Boolean)) return value->boolean();
    if (value->Is(PlistValue::Kind::Integer)) return value->integer() != 0;
    return fallback;
}

std::optional<std::string> UserDefaults::GetString(const std::string& key) const {
    const auto value = Get(key);
    if (!value || !value->Is(PlistValue::Kind::String)) return std::nullopt;
    return value->text();
}

bool UserDefaults::Set(const std::string& key, PlistValue value) {
    if (!usable_) return false;
    PlistValue all = Load();
    all.Set(key, std::move(value));
    return WritePropertyListFile(path_, all, 0600);
}

bool UserDefaults::Remove(const std::string& key) {
    if (!usable_) return false;
    PlistValue all = Load();
    // Nothing was removed, so nothing is written; a fresh read gives the answer.
    if (!all.Remove(key)) return !Get(key).has_value();
    return WritePropertyListFile(path_, all, 0600);
}

}  // namespace Vexmoor::Platform::Foundation
