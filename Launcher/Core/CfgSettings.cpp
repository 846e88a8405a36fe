/*
 * Keeps a game's settings in one map, filled on first use and saved on request. Load reads the
 * files in name order through ParseSetLine, each later file overwriting the earlier ones, and then
 * fills the gaps with defaults. Each entry carries a writeBack mark, and WriteRunOnce saves the
 * marked entries only: those whose last value came from the launcher's own run-once file, and
 * those that SetValue added or changed.
 */
#include "Launcher/Core/CfgSettings.h"

#include <dirent.h>
#include <fnmatch.h>
#include <stdio.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <string>

#include "Launcher/Core/Game.h"
#include "Launcher/Core/SystemInfo.h"
#include "System/File/File.h"

namespace Kestrin {

namespace {

constexpr size_t kTokenSize = 200;  // 199 characters and a zero
constexpr const char* kRunOnceName = "RunOnce_Launcher.cfg";

bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"';
}

// Copies the token at text (at most 199 characters) and answers the position after what it took.
const char* TakeToken(const char* text, char* out) {
    // A token that is too long is cut, not skipped: the answered position lies in its middle, so
    // the next call takes up the rest as a token of its own.
    size_t n = 0;
    while (*text && !IsSeparator(*text) && n < kTokenSize - 1) out[n++] = *text++;
    out[n] = '\0';
    return text;
}

const char* SkipSeparators(const char* text) {
    while (*text && IsSeparator(*text)) ++text;
    return text;
}

// Read when the defaults are applied, so a locale changed after Load has no effect on settings
// already loaded.
bool IsChineseRequest() {
    const std::string& locale = GetCurrentGame()->gameLocale;
    return locale == "zhCN" || locale == "enCN";
}

}  // namespace

// The qualified name is needed: without it the call would find this member again and never end.
void CfgSettings::SetProcessor64BitSeam(int capable) {
    Kestrin::SetProcessor64BitSeam(capable);
}

// Only A-Z are folded, whatever the C locale, so "gxApi" and "GXAPI" are one key in the map. Bytes
// compare as unsigned, which puts those above 127 after the ASCII ones, and a key that begins
// another sorts before it.
bool CfgSettings::KeyLess::operator()(const std::string& a, const std::string& b) const {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        const unsigned char x = static_cast<unsigned char>(lower(a[i]));
        const unsigned char y = static_cast<unsigned char>(lower(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

CfgSettings::CfgSettings(const std::string& gameFolder) : gameFolder_(gameFolder.substr(0, 1023)) {}

std::string CfgSettings::CfgFolder() const {
    return gameFolder_ + "/Cfg";
}

// The order decides who wins: "Config.cfg" comes before every "RunOnce" name, and
// "RunOnce_Extra.cfg" before "RunOnce_Launcher.cfg". A folder that cannot be opened gives an empty
// list, which leaves just the defaults.
std::vector<std::string> CfgSettings::ListSettingsFiles() const {
    std::vector<std::string> names;
    DIR* folder = opendir(CfgFolder().c_str());
    if (!folder) return {};
    while (const dirent* entry = readdir(folder)) {
        const char* name = entry->d_name;
        if (strcasecmp(name, "Config.cfg") == 0 || fnmatch("RunOnce*.cfg", name, FNM_CASEFOLD) == 0)
            names.emplace_back(name);
    }
    closedir(folder);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back(CfgFolder() + "/" + name);
    return paths;
}

const char* CfgSettings::ParseSetLine(const char* text, char* key, char* value) {
    if (!text) return nullptr;
    const char* at = text;
    // The word need not begin a line, but a blank must follow it: "SET" and a tab is passed over.
    for (;; ++at) {
        if (!*at) return nullptr;
        if (strncasecmp(at, "SET ", 4) == 0) break;
    }
    at = SkipSeparators(at + 4);
    at = TakeToken(at, key);
    at = SkipSeparators(at);
    // The value is read even when the caller does not want it, because the answered position must
    // lie behind it.
    char scratch[kTokenSize];
    return TakeToken(at, value ? value : scratch);
}

void CfgSettings::LoadFile(const std::string& path, bool writeBack) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::string text(size_t(info.st_size), '\0');
    // Read whole or not at all.
    if (!in.read(text.data(), std::streamsize(text.size())) || size_t(in.gcount()) != text.size()) return;
    // A zero byte ends the text, as it would for the game.
    const char* at = text.c_str();
    char key[kTokenSize];
    char value[kTokenSize];
    while ((at = ParseSetLine(at, key, value)) != nullptr) {
        // try_emplace leaves a key that is already there alone, so the first spelling stays while
        // the value and the mark come from the latest file.
        auto [entry, added] = entries_.try_emplace(key);
        (void)added;
        entry->second.value = value;
        entry->second.writeBack = writeBack;
    }
}

void CfgSettings::ApplyDefaults() {
    const bool chinese = IsChineseRequest();
    const std::pair<const char*, const char*> defaults[] = {
        {"Sound_EnableHardware", "0"},
        {"gxApi", "D3D11"},
        {"launchThirtyTwoBitClient", IsProcessor64BitCapable() ? "0" : "1"},
        {"gxMaximize", chinese ? "1" : "0"},
        {"gxWindow", chinese ? "1" : "0"},
        {"overridearchive", chinese ? "1" : nullptr},
    };
    for (const auto& [key, value] : defaults) {
        // A null value means no default at all: outside the Chinese locales "overridearchive" gets
        // no entry.
        if (!value) continue;
        char existing[100];
        if (!GetValue(key, existing)) entries_.try_emplace(key, Entry{value, false});
    }
}

void CfgSettings::Load() {
    if (loaded_) return;
    // Set before the work starts, because ApplyDefaults calls GetValue, which calls Load again;
    // set later, the two would call each other without end.
    loaded_ = true;
    for (const std::string& path : ListSettingsFiles()) {
        const std::string name = path.substr(path.rfind('/') + 1);
        // Only the launcher's own file is marked: WriteRunOnce replaces that file, so its
        // unchanged settings must be written again or they would be lost.
        LoadFile(path, strcasecmp(name.c_str(), kRunOnceName) == 0);
    }
    ApplyDefaults();
}

bool CfgSettings::GetValue(const char* key, char* value) {
    Load();
    const auto found = entries_.find(key ? key : "");
    if (found == entries_.end()) return false;
    // An entry can be longer than the caller's buffer allows: files give up to 199 characters and
    // SetValue does not cut. The stored value stays whole.
    const size_t n = std::min<size_t>(found->second.value.size(), 99);
    std::memcpy(value, found->second.value.data(), n);
    value[n] = '\0';
    return true;
}

bool CfgSettings::SetValue(const char* key, const char* value) {
    Load();
    const std::string text = value ? value : "";
    const auto found = entries_.find(key ? key : "");
    if (found == entries_.end()) {
        entries_.emplace(key ? key : "", Entry{text, true});
        return false;
    }
    // Setting the value that is already there keeps the mark as it was, so a setting that merely
    // repeats "Config.cfg" is not written.
    if (found->second.value != text) {
        found->second.value = text;
        found->second.writeBack = true;
    }
    return true;
}

// Works from memory and does not load, so Load, GetValue or SetValue must have run first if the
// settings in the existing file are to be carried over.
bool CfgSettings::WriteRunOnce() {
    const std::string folder = CfgFolder();
    if (!Vexmoor::File::IsDirectory(folder.c_str()))
        Vexmoor::File::CreateDirectory(folder.c_str(), true, false);
    const std::string target = folder + "/" + kRunOnceName;
    // The game reads the file on its next start: a partial one must never be there.
    const std::string partial = target + ".new";
    FILE* out = fopen(partial.c_str(), "wb");
    if (!out) return false;
    bool wrote = false;
    bool failed = false;
    for (const auto& [key, entry] : entries_) {
        if (!entry.writeBack) continue;
        failed = failed || fprintf(out, "SET %s \"%s\"\n", key.c_str(), entry.value.c_str()) < 0;
        wrote = true;
    }
    // In these three lines the call stands before the "|| failed" so that it runs even after an
    // earlier failure; the other way round, fclose would be skipped and the file left open. The
    // sync comes before the rename, so that the new name never points to contents not yet handed
    // to the disk.
    failed = fflush(out) != 0 || failed;
    failed = fsync(fileno(out)) != 0 || failed;
    failed = fclose(out) != 0 || failed;
    if (failed) {
        unlink(partial.c_str());
        return false;
    }
    if (!wrote) {
        // Nothing to say: no file at all, the earlier one included.
        unlink(partial.c_str());
        unlink(target.c_str());
        return true;
    }
    if (rename(partial.c_str(), target.c_str()) != 0) {
        unlink(partial.c_str());
        return false;
    }
    return true;
}

void CfgSettings::Reset() {
    loaded_ = false;
    for (const char* name : {"Config.cfg", kRunOnceName}) {
        const std::string path = CfgFolder() + "/" + name;
        if (Vexmoor::File::IsFile(path.c_str())) unlink(path.c_str());
    }
    // Emptied before loading, or values from the deleted files and unsaved changes would live on.
    // Other "RunOnce*.cfg" files are not deleted and are read again.
    entries_.clear();
    Load();
}

}  // namespace Kestrin
