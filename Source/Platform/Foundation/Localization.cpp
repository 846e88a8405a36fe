#include "Platform/Foundation/Localization.h"

#include <strings.h>

#include <cstdlib>

#include "Platform/Foundation/PropertyList.h"

namespace Vexmoor::Platform::Foundation {

namespace {

const char* ProcessEnvironment(const char* name) {
    return std::getenv(name);
}

// "de_DE.UTF-8@euro" -> "de_DE".
std::string WithoutCodeset(std::string value) {
    const size_t cut = value.find_first_of(".@");
    if (cut != std::string::npos) value.resize(cut);
    return value;
}

void AddPreference(std::vector<std::string>& list, const std::string& raw) {
    const std::string value = WithoutCodeset(raw);
    if (value.empty() || value == "C" || value == "POSIX") return;
    list.push_back(value);
}

// The old English names of the localisations the installer ships.
struct NamedLanguage {
    const char* name;
    const char* language;
};
constexpr NamedLanguage kNamedLanguages[] = {
    {"English", "en"},    {"Korean", "ko"},  {"French", "fr"},   {"German", "de"},
    {"Spanish", "es"},    {"Italian", "it"}, {"Polish", "pl"},   {"Portugese", "pt"},
    {"Portuguese", "pt"}, {"Russian", "ru"}, {"Japanese", "ja"}, {"Chinese", "zh"},
};

}  // namespace

std::vector<std::string> GetPreferredLanguages(EnvironmentReader environment) {
    if (!environment) environment = &ProcessEnvironment;
    std::vector<std::string> list;
    if (const char* languages = environment("LANGUAGE")) {
        std::string all = languages;
        size_t start = 0;
        while (start <= all.size()) {
            const size_t end = all.find(':', start);
            AddPreference(list,
                          all.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = environment(name)) AddPreference(list, value);
    return list;
}

std::string LocalizationLanguage(const std::string& name) {
    for (const NamedLanguage& named : kNamedLanguages)
        if (::strcasecmp(named.name, name.c_str()) == 0) return named.language;
    const std::string base = WithoutCodeset(name);
    const size_t underscore = base.find_first_of("_-");
    std::string language = base.substr(0, underscore);
    if (language.size() != 2 && language.size() != 3) return {};
    for (char& c : language) {
        if (c < 'A' || (c > 'Z' && c < 'a') || c > 'z') return {};
        if (c <= 'Z') c = char(c - 'A' + 'a');
    }
    return language;
}

std::string PreferredLocalization(const std::vector<std::string>& available,
                                  const std::vector<std::string>& preferences) {
    if (available.empty()) return {};
    for (const std::string& preference : preferences) {
        for (const std::string& entry : available)
            if (::strcasecmp(entry.c_str(), preference.c_str()) == 0) return entry;
        const std::string language = LocalizationLanguage(preference);
        if (language.empty()) continue;
        for (const std::string& entry : available)
            if (LocalizationLanguage(entry) == language) return entry;
    }
    return available.front();
}

std::string GetBundleString(const std::string& bundlePath, const std::string& key,
                            const std::string& fallback) {
    if (bundlePath.empty()) return fallback;
    std::string folder = bundlePath;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const auto plist = ReadPropertyListFile(folder + "/Contents/Info.plist");
    if (!plist || !plist->Is(PlistValue::Kind::Dictionary)) return fallback;
    const std::string* value = plist->FindString(key);
    return value ? *value : fallback;
}

}  // namespace Vexmoor::Platform::Foundation
