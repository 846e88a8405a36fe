// The launcher's locale numbering: index 0 "deDE" to 15 "zhTW", 16 the public test region.
#pragma once

#include <string>

class QLocale;
class QString;

namespace Kestrin {

// A locale's number in that order.
using LocaleIndex = int;
inline constexpr LocaleIndex kLocalePublicTest = 16;

// The code of a locale index ("deDE"), or with qtForm its Qt form ("de_DE"); "public-test" for 16
// in both forms; "enUS" ("en_US") for any other index.
const char* GetLocaleCode(int localeIndex, bool qtForm);

// The index of a code in any spelling ("enGB", "en_GB", "ENGB"); "public-test" 16; any other code,
// "enCN" and "enTW" among them, 3 (enUS).
int GetLocaleIndex(const QString& code);
int GetLocaleIndex(const char* code);
// The same, under the names the windows use.
LocaleIndex ParseLocaleIndex(const QString& code);
LocaleIndex LocaleIndexOf(const std::string& code);
// The Qt form: "enUS" gives "en_US"; a code with "_" or of fewer than four characters as it is.
QString ToQtLocaleName(const std::string& code);
// The fixed name of a locale in its own language ("Deutsch"); for en_US the code picks among the
// English and the two Chinese-with-English-voice names; "Unsupported Locale Code" otherwise.
QString GetLanguageDisplayName(const QLocale& locale, const std::string& code);
// Region groups: 0 Americas, 1 Europe, 2 Asia, 3 Southeast Asia, 4 Korea / Taiwan, 5 China, 6 the
// public test, 7 none. 0 to 5 have names, translated in the context "Region"; any other number
// gives "Unknown Region".
QString GetRegionGroupName(int group);
inline QString GetRegionName(int group);
// The locale index a region group falls back to.
int GetRegionGroupDefaultLocale(int group);
// The word between "http://" and the first ".patch" of a patch server address; "enUS" without one.
std::string GetPatchRegion(const std::string& patchUrl);
// The system locale's name in the Qt form ("en_US").
QString GetSystemLocaleName();
// Upper case; under the current game's "trTR" every "i" first becomes the dotted capital.
QString ToUpperForLocale(const QString& text);
inline QString ToAllCaps(const QString& text);

}  // namespace Kestrin

#include <QString>

// The launcher's interface texts call the region group names by this name too.
inline QString Kestrin::GetRegionName(int group) {
    return GetRegionGroupName(group);
}

inline Kestrin::LocaleIndex Kestrin::ParseLocaleIndex(const QString& code) {
    return GetLocaleIndex(code);
}

inline Kestrin::LocaleIndex Kestrin::LocaleIndexOf(const std::string& code) {
    return GetLocaleIndex(code.c_str());
}

inline QString Kestrin::ToAllCaps(const QString& text) {
    return ToUpperForLocale(text);
}
