// The Agent's settings store: the settings XML text last loaded and the values read from it.
// Values the Agent asks for and does not find are kept with their defaults, so the text that
// /agent saves names every setting in use.
#pragma once

#include <map>
#include <mutex>
#include <string>

namespace Agent {

class Settings {
public:
    static Settings& Instance();

    std::string GetXml();
    // Replaces the text and reads the settings from it again. Each element without children,
    // <name>value</name>, is one setting.
    void SetXml(const std::string& text);
    // The stored value read as an integer; an absent key stores the default and returns it.
    static int GetInt(Settings& store, const std::string& key, int defaultValue);
    // The stored value as text; an absent key stores the default and returns it.
    static std::string GetText(Settings& store, const std::string& key, const std::string& defaultValue);

private:
    void AddToXml(const std::string& name, const std::string& value);

    std::recursive_mutex lock_;
    std::string xml_;
    std::map<std::string, std::string> values_;
};

}  // namespace Agent
