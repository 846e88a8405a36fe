/*
 * Turns a locale code into a localisation name, reads resource files from the bundle's folder for
 * it, and looks up "key=value" lines in them to give error messages. An error code passes through
 * its symbolic name, which is the key, then the cached bytes of the file, then the line scan. One
 * mutex guards the bundle path and the cache, and it is released while a resource file is read.
 * Host status texts take none of this path and come from the C library's errno tables.
 */
#include "Core/Os/OsText.h"

#include <dirent.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "Core/Basics/Error/ErrorCodes.h"
#include "Core/Basics/Text/CString.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Localization.h"
#include "Platform/Foundation/SystemLog.h"

namespace {

constexpr uint32_t FourCC(const char (&text)[5]) {
    // Each char goes through uint8_t so that one above 0x7F does not spread its sign over the
    // higher bytes. "enUS" gives 0x656E5553, the first letter highest.
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 |
           uint32_t(uint8_t(text[2])) << 8 | uint32_t(uint8_t(text[3]));
}

struct LocaleRow {
    uint32_t code;
    const char* name;
};

const LocaleRow kLocales[] = {
    {FourCC("enUS"), "en"}, {FourCC("enGB"), "en"},      {FourCC("enSG"), "en"},      {FourCC("frFR"), "fr"},
    {FourCC("deDE"), "de"}, {FourCC("esES"), "es"},      {FourCC("esMX"), "es-419"},  {FourCC("ruRU"), "ru"},
    {FourCC("koKR"), "ko"}, {FourCC("zhCN"), "zh-Hans"}, {FourCC("zhTW"), "zh-Hant"}, {FourCC("plPL"), "pl"},
    {FourCC("itIT"), "it"}, {FourCC("ptBR"), "pt-BR"},
};

std::mutex g_lock;
std::string g_bundlePath;
std::map<std::string, std::string>* g_cache = nullptr;  // kept for the process, as callers hold its data

// Returns a copy, so the lock ends with the call. The mutex is not recursive: code that already
// holds it must not call this.
std::string BundlePath() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_bundlePath.empty() ? Vexmoor::Platform::Foundation::GetMainBundlePath() : g_bundlePath;
}

std::vector<std::string> BundleLocalizations(const std::string& bundle) {
    std::vector<std::string> names;
    const std::string resources = bundle + "/Contents/Resources";
    DIR* folder = opendir(resources.c_str());
    if (folder == nullptr) return names;
    while (const dirent* entry = readdir(folder)) {
        const size_t length = std::strlen(entry->d_name);
        // The length test skips a bare ".lproj"; "de.lproj" has 8 characters and gives "de".
        if (length > 6 && std::strcmp(entry->d_name + length - 6, ".lproj") == 0)
            names.emplace_back(entry->d_name, length - 6);
    }
    closedir(folder);
    std::sort(names.begin(), names.end());  // the folder's order is the file system's
    return names;
}

bool ReadFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    if (in.bad()) return false;
    bytes = all.str();
    return true;
}

}  // namespace

std::string OsGetLocalizationName(uint32_t localeCode) {
    if (localeCode != 0) {
        // A non-zero code is answered from the table alone, without checking that the bundle has
        // that localisation.
        for (const LocaleRow& row : kLocales)
            if (row.code == localeCode) return row.name;
        return "en";
    }
    const std::vector<std::string> available = BundleLocalizations(BundlePath());
    if (available.empty()) return "en";
    return Vexmoor::Platform::Foundation::PreferredLocalization(
        available, Vexmoor::Platform::Foundation::GetPreferredLanguages());
}

const std::string* LoadLocalizedResource(const char* name, uint32_t localeCode) {
    const std::string locale = OsGetLocalizationName(localeCode);
    const std::string bundle = BundlePath();
    // The bundle is part of the key, so a bundle set for a test never answers from another's.
    const std::string key = bundle + "/" + locale + "_" + name;
    {
        // The lock covers the lookup only, so two threads may both miss and read the same file.
        // The returned pointer outlives the lock because map entries do not move when others are
        // added and nothing erases them.
        std::lock_guard<std::mutex> hold(g_lock);
        if (g_cache != nullptr)
            if (auto found = g_cache->find(key); found != g_cache->end()) return &found->second;
    }
    std::string bytes;
    // A failure is not cached, so the next call tries the file again and logs again.
    if (!ReadFile(bundle + "/Contents/Resources/" + locale + ".lproj/" + name, bytes)) {
        Vexmoor::Platform::Foundation::SystemLog("Could not read resource %s for locale %s", name,
                                                 locale.c_str());
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_cache == nullptr) g_cache = new std::map<std::string, std::string>;
    // A read that raced another keeps the first one's data, which a caller may hold already.
    return &g_cache->emplace(key, std::move(bytes)).first->second;
}

uint32_t OsFindResourceValue(TextRange data, CString& value, const char* key) {
    const char* at = data.begin;
    const char* const end = data.end;
    if (at == end) return e_errorIdNotFound;
    if (end - at >= 3 && std::memcmp(at, "\xEF\xBB\xBF", 3) == 0) at += 3;
    const size_t keyLength = std::strlen(key);
    while (at < end) {
        const char* lineEnd = at;
        while (lineEnd < end && *lineEnd != '\r' && *lineEnd != '\n') ++lineEnd;
        const size_t length = size_t(lineEnd - at);
        // The length is compared first, so the byte at keyLength lies inside the line. For the key
        // "a", a line "ab=1" fails since 'b' stands where '=' must.
        if (length > keyLength && strncasecmp(at, key, keyLength) == 0 && at[keyLength] == '=') {
            const char* text = at + keyLength + 1;
            const char* textEnd = text;
            while (textEnd < lineEnd && !(lineEnd - textEnd >= 3 && std::memcmp(textEnd, " //", 3) == 0))
                ++textEnd;
            // A value such as " // note" is cut to nothing, and the scan goes on to a later line
            // with the same key.
            if (textEnd > text) {
                value.Set(TextRange{text, textEnd});
                return e_success;
            }
        }
        // Of "\r\n" only the '\r' is passed here; the '\n' then ends an empty line, which matches
        // no key.
        at = lineEnd + 1;
    }
    return e_errorIdNotFound;
}

uint32_t OsReadResourceValue(const char* name, CString& value, const char* key, uint32_t localeCode) {
    const std::string* data = LoadLocalizedResource(name, localeCode);
    if (data == nullptr) return e_errorIdNotFound;
    return OsFindResourceValue(TextRange::Of(data->data(), data->size()), value, key);
}

uint32_t OsGetErrorText(CString& text, uint32_t code, uint32_t localeCode) {
    // Clearing first leaves the text empty on every failure below.
    text.Clear();
    if (!ErrorIsCoreCode(code)) return e_errorIdNotFound;
    CString name;
    ErrorGetName(code, name);
    if (name.Length() == 0) return e_errorIdNotFound;
    return OsReadResourceValue("AppErrors.txt", text, name.Text(), localeCode);
}

// Appends to what the text holds, so a caller who wants the status alone clears it first.
void OsGetStatusText(CString& text, int32_t status) {
    // Host statuses here are errno values; others have no name of their own.
    const char* name = status > 0 ? strerrorname_np(status) : nullptr;
    const char* comment = status > 0 ? strerrordesc_np(status) : nullptr;
    text.Append(name != nullptr ? name : "Unknown status");
    text.Append(" - ");
    text.Append(comment != nullptr ? comment : "");
    text.Append(" - (");
    text.AppendInt(status);
    text.Append(")");
}

void OsSetResourceBundlePath(const std::string& bundlePath) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_bundlePath = bundlePath;
}
