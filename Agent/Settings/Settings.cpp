#include "Agent/Settings/Settings.h"

#include <expat.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Agent/Download/DownloadSettings.h"
#include "Agent/Download/HttpDownload.h"
#include "Agent/Util/Regex.h"
#include "Packages/URL/ServerList.h"

namespace Agent {

namespace {

// The download helpers read their settings ("url_timeout", "url_retry", ...) from this store.
const bool g_downloadReader = [] {
    DownloadSettings::SetReader([](const char* name, int32_t defaultValue) -> int32_t {
        return Settings::GetInt(Settings::Instance(), name, defaultValue);
    });
    return true;
}();

// As atoi, without its undefined result for numbers out of range: those stop at the int limits.
int LeadingNumber(const std::string& text) {
    errno = 0;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return int(value);
}

// A "setting" element stores its "value" under its "name". The walk stops once both were seen,
// so a repeated attribute counts only before the other one appears.
struct ReadState {
    XML_Parser parser = nullptr;
    std::map<std::string, std::string>* values = nullptr;
};

void XMLCALL OnStartElement(void* user, const XML_Char* name, const XML_Char** attributes) {
    if (strcasecmp(name, "setting") != 0) return;
    const XML_Char* settingName = nullptr;
    const XML_Char* settingValue = nullptr;
    for (const XML_Char** pair = attributes; pair[0] != nullptr; pair += 2) {
        if (strcasecmp(pair[0], "name") == 0)
            settingName = pair[1];
        else if (strcasecmp(pair[0], "value") == 0)
            settingValue = pair[1];
        if (settingName != nullptr && settingValue != nullptr) break;
    }
    if (settingName == nullptr || settingValue == nullptr) return;
    if (strcasecmp(settingName, Settings::kArchiveSignatureKey) == 0) return;
    (*static_cast<ReadState*>(user)->values)[settingName] = settingValue;
}

// A document that declares entities could make expat expand them without bound; settings never
// need any, so such a document stops the read.
void XMLCALL OnEntityDeclaration(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                 const XML_Char*, const XML_Char*, const XML_Char*) {
    XML_StopParser(static_cast<ReadState*>(user)->parser, XML_FALSE);
}

struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

bool ReadSettings(const std::string& text, std::map<std::string, std::string>& values) {
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
    if (!parser) return false;
    ReadState state{parser.get(), &values};
    XML_Parser raw = parser.get();
    XML_SetUserData(raw, &state);
    XML_SetStartElementHandler(raw, OnStartElement);
    XML_SetEntityDeclHandler(raw, OnEntityDeclaration);
    XML_SetParamEntityParsing(raw, XML_PARAM_ENTITY_PARSING_NEVER);
    if (text.size() > size_t(INT_MAX)) return false;
    return XML_Parse(raw, text.data(), int(text.size()), XML_TRUE) == XML_STATUS_OK;
}

}  // namespace

Settings& Settings::Instance() {
    static Settings* store = new Settings;  // read by threads that may outlive static destruction
    return *store;
}

int Settings::GetInt(Settings& store, const std::string& name, int defaultValue) {
    std::lock_guard<std::recursive_mutex> lock(store.mutex_);
    auto found = store.values_.find(name);
    if (found == store.values_.end()) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", defaultValue);
        found = store.values_.emplace(name, text).first;
    }
    return LeadingNumber(found->second);
}

std::string Settings::GetString(Settings& store, const std::string& name, const std::string& defaultValue) {
    std::lock_guard<std::recursive_mutex> lock(store.mutex_);
    return store.values_.emplace(name, defaultValue).first->second;
}

void Settings::SetLocalValue(const std::string& name, const std::string& value) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    values_[name] = value;
}

std::string Settings::GetXml() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return text_;
}

void Settings::SetXml(const std::string& text) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    text_ = text;
    ParseXml();
}

bool Settings::ParseXml() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return ReadSettings(text_, values_);
}

bool Settings::Download(const std::string& url, const std::string& serverList,
                        const std::atomic<bool>* abort) {
    uint8_t expected[16] = {};
    if (!Util::ExtractMD5(url.c_str(), expected)) std::fill(std::begin(expected), std::end(expected), 0);
    // The transfer runs outside the lock, so readers of settings are not held up by a slow server;
    // the document replaces the stored one only when it arrived whole.
    std::string text;
    Vexmoor::URL::ServerListURL split(url.c_str(), serverList.c_str());
    if (!SyncToString(&text, expected, split.List(), split.Path().c_str(), abort)) return false;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    text_ = std::move(text);
    return ParseXml();
}

}  // namespace Agent
