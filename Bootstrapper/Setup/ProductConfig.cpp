/*
 * Keeps the product's settings and release channel as process-wide state and derives names, the
 * patch address, the old install folder and the locale from them. DetectReleaseChannel or
 * SetReleaseChannel has to run first, because the name functions and BuildPatchServiceUrl read the
 * channel afresh on each call and see retail until then. The folder search tests the bundle's
 * surroundings before the stored preference. ReadProductLocale goes from archive to file to
 * decoded text and lets IsLocaleText decide whether the result replaces "enUS".
 */
#include "Bootstrapper/Setup/ProductConfig.h"

#include <strings.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "Packages/Pakvane/SFile.h"
#include "System/File/File.h"
#include "System/Prefs/Registry.h"
#include "System/String/UTF.h"

namespace Bootstrapper {

namespace {

namespace File = Vexmoor::File;
namespace Pakvane = Vexmoor::Pakvane;

// Atomic, so the channel may be read and changed from several threads, unlike the settings below,
// which have no lock.
std::atomic<int32_t> gChannel{kChannelRetail};

// Created on first use and never destroyed, so references handed out by GetProductSettings stay
// valid even while static objects are torn down at exit.
ProductSettings& Settings() {
    static ProductSettings* settings = new ProductSettings;
    return *settings;
}

bool Contains(const char* text, const char* word) {
    return text != nullptr && std::strstr(text, word) != nullptr;
}

// Any kind of entry with the game's name counts, not just a folder.
bool HasGame(const std::string& folder) {
    std::string path;
    File::JoinPath(&path, folder.c_str(), kGameAppName);
    return File::Exists(path.c_str()) != File::KindNone;
}

// A path without a slash becomes empty, and so does one whose last slash is the first character:
// "/Games" is cut to "".
void CutLastSeparator(std::string* path) {
    const size_t slash = path->find_last_of('/');
    path->resize(slash == std::string::npos ? 0 : slash);
}

// The locale text of "ProductLocale.txt": after a UTF-16 byte-order mark, at most four characters
// of its UTF-8 form; otherwise at most the first four bytes, up to a zero byte.
std::string LocaleOfContent(const uint8_t* data, uint32_t size) {
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        // The extra unit stays zero and ends the text. Rounding down drops an odd last byte: 11
        // bytes give 5 copied units plus the zero. Copying also avoids reading data through a
        // char16_t pointer it may not be aligned for.
        std::vector<char16_t> units(size / 2 + 1, u'\0');
        std::memcpy(units.data(), data, size / 2 * 2);
        // Room for three bytes of byte-order mark, six of text and the closing zero; a four-letter
        // code needs only 3 + 4 + 1.
        char utf8[10] = {};
        size_t written = 0, read = 0;
        Vexmoor::String::ConvertUTF16ToUTF8(utf8, sizeof utf8, units.data(), ptrdiff_t(units.size()),
                                            &written, &read);
        // Bounds the strlen below whatever the conversion wrote.
        utf8[sizeof utf8 - 1] = '\0';
        const size_t length = std::strlen(utf8);
        // The mark takes three bytes in UTF-8 and is skipped. A mark followed by "koKR" and a line
        // end has length 9, so min(4, 6) keeps "koKR"; the mark alone gives an empty text.
        return length > 3 ? std::string(utf8 + 3, std::min<size_t>(4, length - 3)) : std::string();
    }
    size_t length = 0;
    while (length < 4 && length < size && data[length] != 0) ++length;
    return std::string(reinterpret_cast<const char*>(data), length);
}

}  // namespace

const ProductSettings& GetProductSettings() {
    return Settings();
}

void SetProductSettings(const ProductSettings& settings) {
    Settings() = settings;
}

int32_t GetReleaseChannel() {
    return gChannel.load();
}

void SetReleaseChannel(int32_t channel) {
    gChannel.store(channel);
}

bool DetectReleaseChannel(const char* processName) {
    // Tested first, so a name with all three words, such as "Public Beta Test", is beta.
    if (Contains(processName, "Beta")) {
        SetReleaseChannel(kChannelBeta);
        return true;
    }
    if (Contains(processName, "Public") && Contains(processName, "Test")) {
        SetReleaseChannel(kChannelPublicTest);
        return true;
    }
    // Written even without a match, so a channel set earlier does not survive a detection that
    // finds nothing.
    SetReleaseChannel(kChannelRetail);
    return false;
}

std::string GetProgramCode() {
    // A value other than the two test channels falls to the default and gets the retail code.
    switch (GetReleaseChannel()) {
        case kChannelBeta:
            return std::string("BT2") + "B";
        case kChannelPublicTest:
            return std::string("BT2") + "T";
        default:
            return std::string("BT2") + "R";
    }
}

std::string GetProductPrefix() {
    return GetReleaseChannel() == kChannelBeta ? std::string("t2") + "_beta" : std::string("t2");
}

std::string GetChannelLaunchOption() {
    return GetReleaseChannel() == kChannelPublicTest ? "--ptr" : "";
}

std::string GetSetupAppName() {
    switch (GetReleaseChannel()) {
        case kChannelBeta:
            return std::string("Tharvex II ") + "Beta Setup" + ".app";
        case kChannelPublicTest:
            return std::string("Tharvex II ") + "Public Test Setup" + ".app";
        default:
            return std::string("Tharvex II ") + "Setup" + ".app";
    }
}

std::string BuildPatchServiceUrl(const char* locale) {
    const ProductSettings& settings = GetProductSettings();
    // A std::string must not be built from null; on the test channels a null locale then ends up
    // with testLabel.
    const std::string code = locale != nullptr ? locale : "";
    std::string label;
    if (GetReleaseChannel() == kChannelRetail) {
        label = code;
    } else if (::strcasecmp(code.c_str(), "zhCN") == 0 || ::strcasecmp(code.c_str(), "enCN") == 0) {
        label = settings.chinaTestLabel;
    } else {
        label = settings.testLabel;
    }
    return "http://" + label + "." + settings.patchServiceDomain + ":1119/patch";
}

std::string FindLegacyGameFolder(const std::string& appBundlePath) {
    std::string folder = appBundlePath.substr(0, std::min<size_t>(appBundlePath.size(), 1024));
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    CutLastSeparator(&folder);  // the folder holding the bundle
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // Two more levels up: "/Games/Tharvex II/Installer/Setup.app" has become ".../Installer" and
    // now ends as "/Games". A bundle too close to the root leaves an empty folder, which skips the
    // first check.
    CutLastSeparator(&folder);
    CutLastSeparator(&folder);
    if (!folder.empty() && HasGame(folder)) return folder;

    char stored[1024] = {};
    if (Vexmoor::Registry::GetAliasPath(kRetailPrefsKey, kRetailPrefsValue,
                                        Vexmoor::Registry::RootLocalMachine, stored, sizeof stored) &&
        stored[0] != '\0') {
        std::string path = stored;
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        // A stored folder counts only while the game is still in it, since the preference can
        // outlive the installation.
        if (HasGame(path)) return path;
    }
    return {};
}

std::string FindLegacyGameFolder() {
    char bundle[1024] = {};
    File::GetAppBundlePath(bundle, sizeof bundle);
    return FindLegacyGameFolder(std::string(bundle));
}

std::string ReadProductLocale(const char* folder) {
    std::string locale = "enUS";
    std::string path;
    File::JoinPath(&path, folder != nullptr ? folder : "", kCoreDataArchive);
    if (!File::IsFile(path.c_str())) return locale;
    uint64_t archive = 0;
    if (!Pakvane::SFileOpenArchive(path.c_str(), 0, 0, &archive) || archive == 0) return locale;
    void* data = nullptr;
    uint32_t size = 0;
    if (Pakvane::SFileLoadFile(archive, kProductLocaleFile, &data, &size, 0, 0) && data != nullptr) {
        // Copied out of the loaded buffer, which is released a few lines further down.
        const std::string text = LocaleOfContent(static_cast<const uint8_t*>(data), size);
        // Only a locale code may become part of folder names and tags.
        if (IsLocaleText(text)) locale = text;
        Pakvane::SFileUnloadFile(data);
    }
    Pakvane::SFileCloseArchive(archive);
    return locale;
}

bool IsLocaleText(const std::string& text) {
    if (text.size() != 4) return false;
    // Plain ASCII ranges do not depend on the C locale and turn down separators and dots, so
    // "../x" fails although it has four characters.
    for (char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

}  // namespace Bootstrapper
