#include "Launcher/Core/Locales.h"

namespace Kestrin {

namespace {

struct LocaleCode {
    const char* code;
    const char* qtForm;
};
constexpr LocaleCode kLocales[] = {
    {"deDE", "de_DE"},
    {"enGB", "en_GB"},
    {"enSG", "en_SG"},
    {"enUS", "en_US"},
    {"esES", "es_ES"},
    {"esMX", "es_MX"},
    {"frFR", "fr_FR"},
    {"itIT", "it_IT"},
    {"koKR", "ko_KR"},
    {"plPL", "pl_PL"},
    {"ptBR", "pt_BR"},
    {"ptPT", "pt_PT"},
    {"ruRU", "ru_RU"},
    {"trTR", "tr_TR"},
    {"zhCN", "zh_CN"},
    {"zhTW", "zh_TW"},
    {"public-test", "public-test"},
};
constexpr int kEnUs = 3;

}  // namespace

const char* GetLocaleCode(int localeIndex, bool qtForm) {
    const int count = int(sizeof kLocales / sizeof kLocales[0]);
    const LocaleCode& locale = kLocales[localeIndex >= 0 && localeIndex < count ? localeIndex : kEnUs];
    return qtForm ? locale.qtForm : locale.code;
}

}  // namespace Kestrin
