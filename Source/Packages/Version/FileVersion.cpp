#include "Packages/Version/FileVersion.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "Platform/Foundation/PropertyList.h"
#include "System/String/String.h"

namespace Version {

namespace Foundation = Vexmoor::Platform::Foundation;

bool FileVersion::IsValid() const {
    for (int32_t part : parts_)
        if (part < 0) return false;
    return true;
}

int FileVersion::Compare(const FileVersion& a, const FileVersion& b) {
    for (int i = 0; i < 4; ++i)
        if (a.parts_[i] != b.parts_[i]) return a.parts_[i] < b.parts_[i] ? -1 : 1;
    return 0;
}

void FileVersion::SetAll(int32_t value) {
    for (int32_t& part : parts_) part = value;
}

void FileVersion::CopyTo(int32_t (&out)[4]) const {
    std::memcpy(out, parts_, sizeof parts_);
}
void FileVersion::CopyFrom(const int32_t (&in)[4]) {
    std::memcpy(parts_, in, sizeof parts_);
}
std::string FileVersion::ToString() const {
    return FormatVersionParts(parts_);
}

FileVersion ParseFileVersion(const char* text) {
    if (text == nullptr || *text == '\0') return FileVersion();
    int32_t p[4];
    if (std::sscanf(text, "%d.%d.%d.%d", &p[0], &p[1], &p[2], &p[3]) != 4) return FileVersion();
    FileVersion version(p[0], p[1], p[2], p[3]);
    return version.IsValid() ? version : FileVersion();
}

std::string FormatVersionParts(const int32_t (&parts)[4]) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d.%d.%d.%d", parts[0], parts[1], parts[2], parts[3]);
    return buffer;
}

namespace {

// The information dictionary of a bundle folder ("Contents/Info.plist", or "Info.plist" of a
// flat bundle); nothing when there is none.
std::optional<Foundation::PlistValue> ReadInfoDictionary(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    for (const char* inner : {"/Contents/Info.plist", "/Info.plist"}) {
        auto value = Foundation::ReadPropertyListFile(path + inner);
        if (value && value->Is(Foundation::PlistValue::Kind::Dictionary)) return value;
    }
    return std::nullopt;
}

}  // namespace

bool ReadBundleVersion(const char* bundlePath, int32_t (&parts)[4]) {
    for (int32_t& part : parts) part = 0;
    char path[1024];
    Vexmoor::String::Copy(path, bundlePath, sizeof path);
    for (char* c = path; *c; ++c)
        if (*c == '\\') *c = '/';
    if (path[0] == '\0') return false;
    const auto info = ReadInfoDictionary(path);
    if (!info) return false;
    if (const std::string* text = info->FindString("VexmoorFileVersion")) {
        if (std::sscanf(text->c_str(), "%d.%d.%d.%d", &parts[0], &parts[1], &parts[2], &parts[3]) == 4)
            return true;
    }
    if (const std::string* text = info->FindString("CFBundleVersion")) {
        if (std::sscanf(text->c_str(), "%d.%d.%d.%d", &parts[0], &parts[1], &parts[2], &parts[3]) >= 1)
            return true;
    }
    return false;
}

bool TryReadBundleVersion(const char* bundlePath, int32_t (&parts)[4]) {
    if (bundlePath == nullptr || *bundlePath == '\0') return false;
    return ReadBundleVersion(bundlePath, parts);
}

bool GetFileVersion(const char* bundlePath, FileVersion* out) {
    if (out == nullptr || bundlePath == nullptr || *bundlePath == '\0') return false;
    int32_t parts[4];
    if (!ReadBundleVersion(bundlePath, parts)) return false;
    out->CopyFrom(parts);
    return true;
}

bool GetFileVersion(const std::string& bundlePath, FileVersion* out) {
    return GetFileVersion(bundlePath.c_str(), out);
}

bool GetFileVersionParts(const char* bundlePath, int32_t* parts) {
    FileVersion version;
    if (!GetFileVersion(bundlePath, &version)) return false;
    if (parts != nullptr)
        for (int i = 0; i < 4; ++i) parts[i] = version[i];
    return true;
}

bool FormatFileVersion(const char* bundlePath, char* buffer, size_t size) {
    if (bundlePath == nullptr || *bundlePath == '\0' || buffer == nullptr || size < 24) return false;
    int32_t parts[4];
    const bool ok = ReadBundleVersion(bundlePath, parts);
    std::snprintf(buffer, size, "%d.%d.%d.%d", parts[0], parts[1], parts[2], parts[3]);
    return ok;
}

bool PrintFileVersion(const char* bundlePath, char* buffer, size_t size) {
    if (bundlePath == nullptr || buffer == nullptr || size < 23) return false;
    int32_t parts[4];
    if (!GetFileVersionParts(bundlePath, parts)) return false;
    std::snprintf(buffer, size, "%d.%d.%d.%d", parts[0], parts[1], parts[2], parts[3]);
    return true;
}

bool FormatBuildNumber(const char* bundlePath, char* buffer, size_t size) {
    if (bundlePath == nullptr || *bundlePath == '\0' || buffer == nullptr || size < 6) return false;
    int32_t parts[4];
    if (!GetFileVersionParts(bundlePath, parts)) return false;
    std::snprintf(buffer, size, "%d", parts[3]);
    return true;
}

FourCC::FourCC(const char* text) {
    for (int i = 0; i < 4 && text != nullptr && text[i] != '\0'; ++i) chars_[i] = text[i];
}

FourCC::FourCC(char a, char b, char c, char d) : chars_{a, b, c, d, 0} {}

FourCC::FourCC(const FourCC& other) {
    std::memcpy(chars_, other.chars_, sizeof chars_);
    chars_[4] = 0;
}

FourCC& FourCC::operator=(const FourCC& other) {
    std::memcpy(chars_, other.chars_, sizeof chars_);
    chars_[4] = 0;
    return *this;
}

uint32_t FourCC::ToInt() const {
    return uint32_t(uint8_t(chars_[0])) << 24 | uint32_t(uint8_t(chars_[1])) << 16 |
           uint32_t(uint8_t(chars_[2])) << 8 | uint32_t(uint8_t(chars_[3]));
}

std::string FourCC::ToString() const {
    std::string text;
    for (int i = 0; i < 4; ++i)
        if (chars_[i] != '\0') text += chars_[i];
    return text;
}

bool FourCC::MatchesText(const char* text) const {
    if (text == nullptr || std::strlen(text) > 4) return false;
    for (int i = 0; i < 4 && chars_[i] != '\0'; ++i)
        if (chars_[i] != text[i]) return false;
    return true;
}

bool ReadInfoPlistComponents(const char* locatedPath, std::vector<ComponentRecord>* records) {
    records->clear();
    int32_t parts[4];
    if (!ReadBundleVersion(locatedPath, parts)) return false;
    char build[16];
    std::snprintf(build, sizeof build, "%d", parts[3]);
    records->emplace_back(FourCC(parts[0] != 0 ? "DRV" : "DRVT"), FourCC("Game"), locatedPath, build);
    return true;
}

}  // namespace Version
