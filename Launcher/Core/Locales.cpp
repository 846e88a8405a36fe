#include "Launcher/Core/Locales.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QString>

#include "Launcher/Core/Game.h"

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

// Display names in index order, fixed texts of each language.
const char* const kDisplayNames[] = {
    "Deutsch",
    "English (United Kingdom)",
    "English (Singapore)",
    "English (United States)",
    "Espa\u00f1ol (Espa\u00f1a)",
    "Espa\u00f1ol (Am\u00e9rica Latina)",
    "Fran\u00e7ais",
    "Italiano",
    "\ud55c\uad6d\uc5b4",
    "Polish",
    "Portugu\u00eas (Brasil)",
    "Portugu\u00eas (Portugal)",
    "\u0420\u0443\u0441\u0441\u043a\u0438\u0439",
    "Turkish",
    "\u7b80\u4f53\u4e2d\u6587",
    "\u7e41\u9ad4\u4e2d\u6587",
};

}  // namespace

const char* GetLocaleCode(int localeIndex, bool qtForm) {
    const int count = int(sizeof kLocales / sizeof kLocales[0]);
    const LocaleCode& locale = kLocales[localeIndex >= 0 && localeIndex < count ? localeIndex : kEnUs];
    return qtForm ? locale.qtForm : locale.code;
}

int GetLocaleIndex(const QString& code) {
    const QString word = code.toLower().remove(QLatin1Char('_'));
    if (word == QLatin1String("public-test")) return kLocalePublicTest;
    if (word.size() != 4) return kEnUs;
    // esMX is checked before esES, as the launcher always has.
    static const struct {
        const char* word;
        int index;
    } kOrder[] = {{"dede", 0},  {"engb", 1},  {"ensg", 2},  {"enus", 3}, {"esmx", 5},  {"eses", 4},
                  {"frfr", 6},  {"itit", 7},  {"kokr", 8},  {"plpl", 9}, {"ptbr", 10}, {"ptpt", 11},
                  {"ruru", 12}, {"trtr", 13}, {"zhcn", 14}, {"zhtw", 15}};
    for (const auto& entry : kOrder)
        if (word == QLatin1String(entry.word)) return entry.index;
    return kEnUs;
}

int GetLocaleIndex(const char* code) {
    return GetLocaleIndex(QString::fromUtf8(code ? code : ""));
}

QString ToQtLocaleName(const std::string& code) {
    if (code.find('_') != std::string::npos || code.size() < 4) return QString::fromStdString(code);
    return QString::fromStdString(code.substr(0, 2) + "_" + code.substr(2, 2));
}

QString GetLanguageDisplayName(const QLocale& locale, const std::string& code) {
    for (int index = 0; index < 16; ++index) {
        if (!(locale == QLocale(QLatin1String(kLocales[index].qtForm)))) continue;
        if (index == kEnUs) {
            if (code == "enCN")
                return QString::fromUtf8("\u7b80\u4f53\u4e2d\u6587(\u82f1\u6587\u8bed\u97f3)");
            if (code == "enTW")
                return QString::fromUtf8("\u7e41\u9ad4\u4e2d\u6587(\u82f1\u6587\u8a9e\u97f3)");
        }
        return QString::fromUtf8(kDisplayNames[index]);
    }
    return QStringLiteral("Unsupported Locale Code");
}

QString GetRegionGroupName(int group) {
    static const char* const kNames[] = {
        QT_TRANSLATE_NOOP("Region", "Americas"),       QT_TRANSLATE_NOOP("Region", "Europe"),
        QT_TRANSLATE_NOOP("Region", "Asia"),           QT_TRANSLATE_NOOP("Region", "Southeast Asia"),
        QT_TRANSLATE_NOOP("Region", "Korea / Taiwan"), QT_TRANSLATE_NOOP("Region", "China"),
    };
    if (group < 0 || group > 5) return QStringLiteral("Unknown Region");
    return QCoreApplication::translate("Region", kNames[group]);
}

int GetRegionGroupDefaultLocale(int group) {
    switch (group) {
        case 1:
            return 1;
        case 2:
        case 4:
            return 8;
        case 3:
            return 2;
        case 5:
            return 14;
        case 6:
            return kLocalePublicTest;
        default:
            return kEnUs;
    }
}

std::string GetPatchRegion(const std::string& patchUrl) {
    static const QRegularExpression pattern(QStringLiteral("http://([^\\.]*)\\.patch"));
    const QRegularExpressionMatch match = pattern.match(QString::fromStdString(patchUrl));
    if (!match.hasMatch()) return "enUS";
    return match.captured(1).toStdString();
}

QString GetSystemLocaleName() {
    const QByteArray name = QLocale::system().name().toLatin1();
    return QString::fromLatin1(name.constData());  // cut at a zero, as a C text would be
}

QString ToUpperForLocale(const QString& text) {
    QString copy = text;
    if (GetCurrentGame()->uiLocale == "trTR") copy.replace(QLatin1Char('i'), QChar(0x0130));
    return copy.toUpper();
}

}  // namespace Kestrin
