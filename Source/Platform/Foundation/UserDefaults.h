// An application's user defaults: one property-list file "<preferences folder>/<domain>.plist" per
// application, its domain the bundle identifier. Values are read from the file at each query, so
// that another process's change is seen; a change rewrites the file whole, readable by its owner only.
#pragma once

#include <optional>
#include <string>

#include "Platform/Foundation/PropertyList.h"

namespace Vexmoor::Platform::Foundation {

class UserDefaults {
public:
    // The domain names the file; a domain that is empty or holds a '/' gives a store that holds
    // nothing and takes nothing.
    UserDefaults(std::string domain, std::string preferencesFolder);

    // The bundle's "CFBundleIdentifier", else the running executable's file name; empty when
    // neither is usable as a file name.
    static std::string DomainForBundle(const std::string& bundlePath);

    bool IsUsable() const { return usable_; }
    const std::string& Path() const { return path_; }

    std::optional<PlistValue> Get(const std::string& key) const;
    // A boolean value, or an integer (non-zero is true); `fallback` otherwise.
    bool GetBoolean(const std::string& key, bool fallback = false) const;
    // A string value; nothing otherwise.
    std::optional<std::string> GetString(const std::string& key) const;

    bool Set(const std::string& key, PlistValue value);
    bool SetString(const std::string& key, const std::string& text) {
        return Set(key, PlistValue::String(text));
    }
    // True when the key is gone afterwards.
    bool Remove(const std::string& key);

private:
    PlistValue Load() const;

    bool usable_ = false;
    std::string path_;
};

}  // namespace Vexmoor::Platform::Foundation
