// A game's "SET" settings in the folder "Cfg" of its game folder: read from "Config.cfg" and the
// "RunOnce*.cfg" files, changed in memory, and written back to "RunOnce_Launcher.cfg" alone (the
// game's own "Config.cfg" is never rewritten). Not for two threads at once.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Kestrin {

class CfgSettings {
public:
    explicit CfgSettings(const std::string& gameFolder);

    // The key's value, at most 99 characters and a zero, into a buffer of 100 bytes; false when
    // the key has no entry. Loads first.
    bool GetValue(const char* key, char* value);
    // A changed value replaces the old one and is marked for writing back; true for a key that
    // was there, false for a new one (which is added, marked). Loads first.
    bool SetValue(const char* key, const char* value);
    // Writes every marked entry to "RunOnce_Launcher.cfg" through a temporary file renamed over it,
    // so that a crash leaves the old file or the new one, whole; no marked entry leaves no file.
    // False when the file cannot be written.
    bool WriteRunOnce();
    // Deletes "Config.cfg" and "RunOnce_Launcher.cfg", then loads again.
    void Reset();
    // Loads once: the settings files in name order (later ones win), then the defaults.
    void Load();

    // Keys compare with A-Z as a-z.
    struct KeyLess {
        bool operator()(const std::string& a, const std::string& b) const;
    };

    // The steps of Load, open to tests.
    std::vector<std::string> ListSettingsFiles() const;
    void LoadFile(const std::string& path, bool writeBack);
    // From text: the next "SET " (any case), its key and value (each at most 199 characters,
    // separated by blanks, tabs, line ends and quotes) into 200-byte buffers; the position after
    // the value, or null when no "SET " follows. value may be null.
    static const char* ParseSetLine(const char* text, char* key, char* value);
    void ApplyDefaults();

    // Tests: whether the processor runs 64-bit code (the defaults depend on it).
    static void SetProcessor64BitSeam(int capable);  // -1: ask the processor

private:
    struct Entry {
        std::string value;
        bool writeBack = false;
    };
    std::string CfgFolder() const;

    std::string gameFolder_;
    bool loaded_ = false;
    std::map<std::string, Entry, KeyLess> entries_;
};

// The windows' name for the same settings.
using GameConfig = CfgSettings;

}  // namespace Kestrin
