#include "Agent/Settings/Settings.h"

#include <cstdio>
#include <cstdlib>

namespace Agent {

namespace {

bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

// Elements of the form <name>text</name> whose text holds no markup.
std::map<std::string, std::string> ReadLeafElements(const std::string& text) {
    std::map<std::string, std::string> values;
    size_t at = 0;
    while ((at = text.find('<', at)) != std::string::npos) {
        size_t end = at + 1;
        while (end < text.size() && IsNameCharacter(text[end])) ++end;
        if (end == at + 1 || end >= text.size() || text[end] != '>') {
            ++at;
            continue;
        }
        const std::string name = text.substr(at + 1, end - at - 1);
        const size_t valueStart = end + 1;
        const size_t close = text.find('<', valueStart);
        if (close == std::string::npos) break;
        if (text.compare(close, name.size() + 3, "</" + name + ">") == 0)
            values[name] = text.substr(valueStart, close - valueStart);
        at = close;
    }
    return values;
}

}  // namespace

Settings& Settings::Instance() {
    static Settings settings;
    return settings;
}

std::string Settings::GetXml() {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return xml_;
}

void Settings::SetXml(const std::string& text) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    xml_ = text;
    values_ = ReadLeafElements(text);
}

// A new setting goes in before the closing tag of the outermost element, so nothing else of the
// text is lost.
void Settings::AddToXml(const std::string& name, const std::string& value) {
    const std::string element = "<" + name + ">" + value + "</" + name + ">";
    const size_t last = xml_.rfind("</");
    if (xml_.empty() || last == std::string::npos)
        xml_ = "<settings>" + element + "</settings>";
    else
        xml_.insert(last, element);
}

int Settings::GetInt(Settings& store, const std::string& key, int defaultValue) {
    std::lock_guard<std::recursive_mutex> lock(store.lock_);
    const auto found = store.values_.find(key);
    if (found != store.values_.end()) return std::atoi(found->second.c_str());
    char text[16];
    std::snprintf(text, sizeof text, "%d", defaultValue);
    store.values_[key] = text;
    store.AddToXml(key, text);
    return defaultValue;
}

std::string Settings::GetText(Settings& store, const std::string& key, const std::string& defaultValue) {
    std::lock_guard<std::recursive_mutex> lock(store.lock_);
    const auto found = store.values_.find(key);
    if (found != store.values_.end()) return found->second;
    store.values_[key] = defaultValue;
    store.AddToXml(key, defaultValue);
    return defaultValue;
}

}  // namespace Agent
