// File versions of application bundles, four-character codes and component records.
//
// A file version is four signed parts (major, minor, revision, build); -1 means unset and a
// version is valid when every part is 0 or more. Bundle versions come from the bundle's
// "Contents/Info.plist": "VexmoorFileVersion", else "CFBundleVersion".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Version {

class FileVersion {
public:
    FileVersion() = default;  // invalid: all parts -1
    FileVersion(int32_t major, int32_t minor, int32_t revision, int32_t build)
        : parts_{major, minor, revision, build} {}

    bool IsValid() const;
    // -1 when a is older at the first differing part, 1 when newer, 0 when equal.
    static int Compare(const FileVersion& a, const FileVersion& b);

    int32_t operator[](int index) const { return parts_[index]; }
    int32_t& operator[](int index) { return parts_[index]; }
    void SetAll(int32_t value);
    void CopyTo(int32_t (&out)[4]) const;
    void CopyFrom(const int32_t (&in)[4]);
    // "%d.%d.%d.%d".
    std::string ToString() const;

    friend bool operator==(const FileVersion& a, const FileVersion& b) { return Compare(a, b) == 0; }
    friend bool operator!=(const FileVersion& a, const FileVersion& b) { return Compare(a, b) != 0; }
    friend bool operator<(const FileVersion& a, const FileVersion& b) { return Compare(a, b) < 0; }
    friend bool operator<=(const FileVersion& a, const FileVersion& b) { return Compare(a, b) <= 0; }
    friend bool operator>(const FileVersion& a, const FileVersion& b) { return Compare(a, b) > 0; }
    friend bool operator>=(const FileVersion& a, const FileVersion& b) { return Compare(a, b) >= 0; }

private:
    int32_t parts_[4] = {-1, -1, -1, -1};
};

// The version when the text holds exactly four numbers "%d.%d.%d.%d", none negative; else invalid.
FileVersion ParseFileVersion(const char* text);
// The four parts in "%d" form joined by ".".
std::string FormatVersionParts(const int32_t (&parts)[4]);

// Reads the bundle's version into parts (all 0 first). True when "VexmoorFileVersion" gave four
// numbers or, failing that, "CFBundleVersion" gave at least one.
bool ReadBundleVersion(const char* bundlePath, int32_t (&parts)[4]);
// False for a null or empty path, else ReadBundleVersion.
bool TryReadBundleVersion(const char* bundlePath, int32_t (&parts)[4]);
// Stores the bundle's version in *out only on success; false for a null out or an empty path.
bool GetFileVersion(const char* bundlePath, FileVersion* out);
bool GetFileVersion(const std::string& bundlePath, FileVersion* out);
// GetFileVersion through a temporary; the array (may be null) is set only on success.
bool GetFileVersionParts(const char* bundlePath, int32_t* parts);
// Needs size >= 24; writes "%d.%d.%d.%d" of whatever the read gave and returns the read's result.
bool FormatFileVersion(const char* bundlePath, char* buffer, size_t size);
// Needs size >= 23; writes "%d.%d.%d.%d" only when the read succeeds.
bool PrintFileVersion(const char* bundlePath, char* buffer, size_t size);
// Needs size >= 6; writes the build part only when the read succeeds.
bool FormatBuildNumber(const char* bundlePath, char* buffer, size_t size);

// Four characters and a terminator; missing characters are NUL.
class FourCC {
public:
    FourCC() = default;
    explicit FourCC(const char* text);
    FourCC(char a, char b, char c, char d);
    FourCC(const FourCC& other);
    FourCC& operator=(const FourCC& other);

    // Big-endian number of the four bytes (first character in the top byte).
    uint32_t ToInt() const;
    // The non-NUL characters in order.
    std::string ToString() const;
    // False for texts longer than four; else true when the text begins with the code's characters.
    bool MatchesText(const char* text) const;

    friend bool operator==(const FourCC& a, const FourCC& b) { return a.ToInt() == b.ToInt(); }
    friend bool operator<(const FourCC& a, const FourCC& b) { return a.ToInt() < b.ToInt(); }

private:
    char chars_[5] = {0, 0, 0, 0, 0};
};

// What a component reader found. Ordered by program code, then component code.
struct ComponentRecord {
    ComponentRecord() = default;
    ComponentRecord(FourCC program, FourCC component, std::string location, std::string version)
        : program(program),
          component(component),
          location(std::move(location)),
          version(std::move(version)) {}

    FourCC program;
    FourCC component;
    std::string location;
    std::string version;

    friend bool operator<(const ComponentRecord& a, const ComponentRecord& b) {
        if (!(a.program == b.program)) return a.program < b.program;
        return a.component < b.component;
    }
};

// The reader of bundles that carry their own version: one record "DRV" (or "DRVT" for major 0),
// component "Game", the build part as the version text.
bool ReadInfoPlistComponents(const char* locatedPath, std::vector<ComponentRecord>* records);

}  // namespace Version
