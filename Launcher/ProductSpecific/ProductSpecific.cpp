/*
 * Supplies what differs between the three games and their beta and public-test variants: names,
 * links, requirement texts, fonts, style-sheet changes, region groups and launch preparation. A
 * product code is parsed into a kind and a variant, the factory builds the matching object, and
 * free functions near the end forward to the current one. Constructors only note font names and
 * add resource roots; fonts are loaded by a later call that resolves the names through those
 * roots. Service addresses, the system version override and the cached application paths are
 * shared by the whole process under locks or atomics. An unknown product code ends the process.
 */
#include "Launcher/ProductSpecific/ProductSpecific.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "Launcher/Core/Browser.h"
#include "Launcher/Core/CfgSettings.h"
#include "Launcher/Core/Game.h"
#include "Launcher/Core/Locales.h"
#include "Launcher/Core/LogPaths.h"
#include "Launcher/Core/SingleInstance.h"
#include "Launcher/Core/SystemInfo.h"
#include "Launcher/Core/Text.h"
#include "System/File/File.h"
#include "System/Process/Process.h"

namespace Kestrin {

namespace {

// The prefix under which the products' resource roots are searched.
constexpr char kResourcePrefix[] = "kestrin";

// Guards the service addresses. Both accessors copy the whole structure under this lock, so a
// reader never holds a reference to strings that another thread is replacing.
std::mutex g_servicesLock;
ProductServices g_services;

// Stand in for the system's version when the major number is not 0. With 0, the real version is
// asked for.
std::atomic<int32_t> g_osMajorSeam{0};
std::atomic<int32_t> g_osMinorSeam{0};

// The text is passed as UTF-8, which is what Qt expects for a source text. If no translation is
// found, Qt gives the source back, so the caller still gets a usable string.
QString Translate(const char* context, const QString& source) {
    const QByteArray bytes = source.toUtf8();
    return QCoreApplication::translate(context, bytes.constData());
}

// Paths of links 0 to 12 on the link service, then 13 on the version service.
using LinkTable = const char* const[14];
// The position in the table is the link number, so entries must not be reordered or left out. An
// extra entry would not compile, but a missing one would, leaving a null pointer at the end.
constexpr LinkTable kLinksTX2 = {"/T2/enUS/launcher/systemrequirements",
                                 "/T2/enUS/launcher/patchnotes",
                                 "/T2/enUS/launcher/news",
                                 "/T2/enUS/launcher/rebaseline",
                                 "/T2/enUS/launcher/public-test",
                                 "/T2/enUS/installer/manual",
                                 "/T2/enUS/launcher/game-guide",
                                 "/T2/enUS/launcher/story-so-far",
                                 "/T2/enUS/launcher/support",
                                 "/T2/enUS/launcher/forum",
                                 "/T2/enUS/launcher/community",
                                 "/T2/enUS/launcher/test/download",
                                 "/T2/enUS/launcher/parental-controls",
                                 "/update/tx2-video-enUS.txt"};
constexpr LinkTable kLinksM3 = {"/M3/enUS/launcher/systemrequirements",
                                "/M3/enUS/launcher/patchnotes",
                                "/M3/enUS/launcher/news",
                                "/M3/enUS/launcher/rebaseline",
                                "/M3/enUS/launcher/public-test",
                                "/M3/enUS/launcher/manual",
                                "/M3/enUS/launcher/game-guide",
                                "/M3/enUS/launcher/story-so-far",
                                "/M3/enUS/launcher/support",
                                "/M3/enUS/launcher/forum",
                                "/M3/enUS/launcher/community",
                                "/M3/enUS/launcher/test/download",
                                "/M3/enUS/launcher/parental-controls",
                                "/update/m3-video-enUS.txt"};
constexpr LinkTable kLinksDRV = {"/DRV/enUS/launcher/systemrequirements",
                                 "/DRV/enUS/launcher2/patchnotes",
                                 "/DRV/enUS/launcher2/news",
                                 "/DRV/enUS/launcher2/rebaseline",
                                 "/DRV/enUS/launcher2/public-test",
                                 "/DRV/enUS/launcher/manual",
                                 "/DRV/enUS/launcher/game-guide",
                                 "/DRV/enUS/launcher/story-so-far",
                                 "/DRV/enUS/launcher/support",
                                 "/DRV/enUS/launcher/forum",
                                 "/DRV/enUS/launcher/community",
                                 "/DRV/enUS/launcher/test/download",
                                 "/DRV/enUS/launcher/parental-controls",
                                 "/update/DRV-video-enUS.txt"};

// Joins a service address and a path, then translates the result as one text. A catalogue entry
// must therefore hold the complete address, including the service part, to match. A given path
// replaces the one in the table, while the index still chooses the service. An index outside 0 to
// 13 gives an empty string.
QString MakeLink(const char* context, const LinkTable& table, int index, const char* path = nullptr) {
    if (index < 0 || index > 13) return QString();
    // One copy is taken for the whole link, so a change of the services in the meantime cannot
    // affect it halfway.
    const ProductServices services = GetProductServices();
    const std::string& base = index == 13 ? services.versionService : services.linkService;
    return Translate(context, QString::fromStdString(base + (path ? path : table[index])));
}

// One row for each requirement, with a column for each product. The texts are the sources for
// translation, so changing one here also cuts it off from its existing translations.
struct MinSpec {
    const char* key;
    const char* tx2;
    const char* m3;
    const char* drv;
};
constexpr MinSpec kMinSpecs[] = {
    {"MacOSXRequiredMemory", "2GB System Memory", "2GB System Memory", "2GB System Memory"},
    {"WindowsVistaRequiredSP", "Windows Vista Service Pack 2", "Windows Vista Service Pack 2",
     "Windows Vista Service Pack 2"},
    {"WindowsXPRequiredSP", "Windows XP Service Pack 3", "Windows XP Service Pack 3",
     "Windows XP Service Pack 3"},
    {"WindowsRequiredProcessor", "2.6GHz Pentium 4 or equivalent AMD Athlon processor",
     "Pentium D 2.8GHz or AMD Athlon 64 X2 4400+", "Pentium D or equivalent AMD Athlon processor"},
    {"WindowsVistaRequiredMemory", "1.5GB System Memory", "1.5GB System Memory", "2GB System Memory"},
    {"WindowsXPRequiredMemory", "1GB System Memory", "1GB System Memory", "1GB System Memory"},
    {"NewerOperatingSystem", "Tharvex II requires a newer operating system to run.",
     "Morrik III requires a newer operating system to run.",
     "Dravoth Realms requires a newer operating system to run."},
};

// The column is a pointer to a member, so the three products share one search. The key must match
// exactly, including case. An unknown key is returned as it is, so the user sees the key and not
// an empty line.
QString MinSpecText(const QString& key, const char* context, const char* MinSpec::*column) {
    for (const MinSpec& spec : kMinSpecs) {
        if (key == QLatin1String(spec.key)) return QCoreApplication::translate(context, spec.*column);
    }
    return key;
}

// Adds one letter for the variant: with base "T2" a beta gives "T2B", a public test "T2T" and a
// retail product plain "T2".
QString ProgramCode(const BaseProductSpecific& product, const char* base) {
    const QString code = QString::fromLatin1(base);
    if (product.IsBeta()) return code + "B";
    if (product.IsPublicTest()) return code + "T";
    return code;
}

// Changes the padding of the menu bar's items. The replacement must begin with "\1" to keep the
// text before the number: "\11px" means group 1 followed by "1px", because the pattern has just
// one group.
void ReplacePadding(QString& sheet, const char* replacement) {
    // Compiled once for the process. The part before the padding cannot pass a closing brace, so
    // the match stays inside one rule. The dot stands for a single character, so "padding: 4px" is
    // changed and "padding: 12px" is not.
    static const QRegularExpression padding(QStringLiteral("(QMenuBar::item[^\\}]*padding:\\s*).px"));
    sheet.replace(padding, QString::fromLatin1(replacement));
}

// A text shorter than the prefix compares as different, so it needs no length check of its own.
bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Americas, Europe, Asia, Southeast Asia, Korea / Taiwan, China, public test; 7 for no locale.
int RegionGroup(uint32_t localeIndex, int southeastAsia, int koreaTaiwan) {
    // The index is unsigned, so a negative number cast by a caller becomes very large and ends
    // here as well.
    if (localeIndex > 16) return 7;
    switch (localeIndex) {
        case 3:
        case 5:
        case 10:
            return 0;
        case 2:
            return southeastAsia;
        case 8:
        case 15:
            return koreaTaiwan;
        case 14:
            return 5;
        case 16:
            return 6;
        default:
            return 1;
    }
}

// The path kept for the life of the process: the game folder of the first call that found it empty.
const char* CachedProductPath(char* buffer, size_t size, QString (BaseProductSpecific::*name)() const) {
    // Both callers share this one lock, although each has its own buffer.
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    if (buffer[0] == '\0') {
        Game* game = GetCurrentGame();
        BaseProductSpecific* product = game->productSpecific;
        const std::string app = product ? ToStdString((product->*name)()) : std::string();
        char withExtension[1024];
        std::snprintf(withExtension, sizeof withExtension, "%s.%s", app.c_str(), "app");
        Vexmoor::File::MakePath(buffer, int32_t(size), game->gamePath.c_str(), withExtension);
    }
    return buffer;
}

}  // namespace

ProductServices GetProductServices() {
    std::lock_guard<std::mutex> hold(g_servicesLock);
    return g_services;
}

void SetProductServices(const ProductServices& services) {
    std::lock_guard<std::mutex> hold(g_servicesLock);
    g_services = services;
}

// The two numbers are stored one after the other, not as a pair. Passing 0 as the major number
// brings back the system's own version.
void SetOsVersionSeam(int32_t major, int32_t minor) {
    g_osMajorSeam = major;
    g_osMinorSeam = minor;
}

void AddResourceSearchPath(const QString& path) {
    // The list belongs to Qt and holds for the whole process, so roots added by one product object
    // stay after it is destroyed.
    QStringList paths = QDir::searchPaths(kResourcePrefix);
    const QString root = ":" + path;
    // Adding a root again moves it to the front instead of listing it twice.
    paths.removeAll(root);
    // The path added last is looked in first, as the system's own resource search did.
    paths.prepend(root);
    QDir::setSearchPaths(kResourcePrefix, paths);
}

// Only names with a colon and no slash after it are looked up. With the root ":/m3", the name
// ":Sylfaen" becomes ":/m3/Sylfaen" if that resource exists. A plain path or a complete ":/" path
// is returned unchanged, and so is a name that no root contains.
QString ResolveResource(const QString& name) {
    if (!name.startsWith(':') || name.startsWith(":/")) return name;
    const QString bare = name.mid(1);
    for (const QString& root : QDir::searchPaths(kResourcePrefix)) {
        const QString candidate = root + "/" + bare;
        if (QFile::exists(candidate)) return candidate;
    }
    return name;
}

// ---- The base ---------------------------------------------------------------

BaseProductSpecific::~BaseProductSpecific() = default;

QString BaseProductSpecific::GetProductName() const {
    return GetProductDisplayName(GetProductId());
}

QString BaseProductSpecific::GetLink(int) const {
    return QString();
}

QString BaseProductSpecific::GetReleaseType() const {
    if (IsPublicTest()) return QStringLiteral("ptr");
    if (IsBeta()) return QStringLiteral("beta");
    return QStringLiteral("retail");
}

QString BaseProductSpecific::GetMinSpecText(const QString&) const {
    return QString();
}

QString BaseProductSpecific::GetProgramCode() const {
    return QString();
}

// Enlarges small fonts for Chinese and Korean. The sheet passed in is changed and a copy of it is
// returned. The overrides work on that copy, so their font names reach the caller only through the
// return value.
QString BaseProductSpecific::LocalizeStyleSheet(QString& styleSheet, const std::string& locale) const {
    if (locale == "zhCN" || locale == "zhTW" || locale == "koKR") {
        // The character before the number must not be a digit, so "font-size: 11px" becomes 14px
        // while "font-size: 18px" is not taken for an 8. The match ends at a semicolon or brace,
        // which keeps it within one declaration. Sizes in points also become 14px.
        static const QRegularExpression pixels(QStringLiteral("(font[^;}]*[^\\d])(8|9|10|11|12|13)px"));
        static const QRegularExpression points(QStringLiteral("(font[^;}]*[^\\d])(8|9|10)pt"));
        // "\1" and then "14px": two groups only, so "\11" is not a group number.
        styleSheet.replace(pixels, QStringLiteral("\\114px"));
        styleSheet.replace(points, QStringLiteral("\\114px"));
    }
    return styleSheet;
}

// Reads a plain decimal number, so "12" gives 1 and then 1 * 10 + 2 = 12. Empty text or any
// character that is not a digit, including a sign or a space, gives 0, the same as the first skin.
int BaseProductSpecific::GetSkinIndex(const QString& uiMode) const {
    const QByteArray text = uiMode.toLocal8Bit();
    if (text.isEmpty()) return 0;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool BaseProductSpecific::TreatInstallAsMissing(const Game&) const {
    return false;
}

QStringList GetCjkFallbackFamilies() {
    // Free faces from the system's fonts packages: the product faces have no Chinese, Japanese or
    // Korean glyphs, which would otherwise show as empty boxes wherever fontconfig finds no other.
    return {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
            QStringLiteral("Noto Sans CJK TC"), QStringLiteral("Noto Sans CJK KR"),
            QStringLiteral("Noto Sans CJK JP")};
}

// Loads the product's faces and then gives every family involved the Chinese, Japanese and Korean
// fallbacks. The return value tells only whether all faces were loaded. The fallbacks are also set
// after a failure, for the families collected up to that point.
bool BaseProductSpecific::RegisterFonts() {
    // The faces the forms name after the product's own, and the application's default.
    QStringList families = {QStringLiteral("DejaVu Sans"), QGuiApplication::font().family()};
    bool registered = true;
    for (const std::string& font : fonts_) {
        // The forms ask for the face by the name its file carries, whatever family the file holds.
        const QString name = QString::fromStdString(font).mid(1);
        // The name without its colon and extension is noted before loading: ":VexmoorWide-Med.ttf"
        // gives "VexmoorWide-Med". It is therefore in the list even if the face fails to load.
        families << QString(name).remove(QRegularExpression(QStringLiteral("\\.(ttf|otf)$")));
        const int id = QFontDatabase::addApplicationFont(ResolveResource(QString::fromStdString(font)));
        if (id == -1) {
            registered = false;
            break;
        }
        // The families that the file really contains may have other names, so they get the
        // fallbacks too.
        families += QFontDatabase::applicationFontFamilies(id);
    }
    const QStringList fallbacks = GetCjkFallbackFamilies();
    families.removeDuplicates();
    for (const QString& family : families) {
        // Only fallbacks that are not yet listed are added. Substitutions are kept by Qt for the
        // whole process, so a second call would otherwise repeat them. Those already there keep
        // their earlier place.
        const QStringList present = QFont::substitutes(family);
        QStringList missing;
        for (const QString& fallback : fallbacks)
            if (!present.contains(fallback)) missing << fallback;
        if (!missing.isEmpty()) QFont::insertSubstitutions(family, missing);
    }
    return registered;
}

QString BaseProductSpecific::GetLauncherAppName() const {
    return GetLauncherName(GetProductId());
}

// Does nothing for a product without an older launcher to wake. The next function likewise leaves
// the caller's locale as it was.
void BaseProductSpecific::WakeLegacyLauncher(const QString&) {}

void BaseProductSpecific::GetConfiguredLocale(std::string&) {}

// Without its own division into regions, a product reports 7, the group that stands for no locale.
int BaseProductSpecific::GetRegionGroup(uint32_t) const {
    return 7;
}

QList<int> BaseProductSpecific::GetOfferedRegionGroups(int) const {
    return {};
}

void BaseProductSpecific::SetAllowGlobalPlay(const std::string&) {}

// ---- Tharvex II ---------------------------------------------------------------

ProductSpecific_TX2::ProductSpecific_TX2(ProductId id) : BaseProductSpecific(id) {
    // The order of the next two calls matters: the root added last is searched first, so a
    // resource under "osv" wins over one of the same name in "/tx2". The fonts are only named here
    // and loaded later.
    fonts_ = {":VexmoorWide-Med.ttf", ":VexmoorWide-Reg.ttf", ":VexmoorSans-Reg.ttf"};
    AddResourceSearchPath("/tx2");
    AddResourceSearchPath("/tx2/osv");
}

// Link 2 depends on the system version, while the others come straight from the table.
QString ProductSpecific_TX2::GetLink(int index) const {
    if (index == 2) {
        OsVersion version;
        if (g_osMajorSeam != 0) {
            version.major = g_osMajorSeam;
            version.minor = g_osMinorSeam;
        } else {
            GetOsVersion(&version);
        }
        // Versions before 10.7 get the page about an unsupported system. For example, 10.6 is sent
        // there, while 10.7 and 11.0 get the news. The minor number counts only when the major
        // number is exactly 10.
        if (version.major < 10 || (version.major == 10 && version.minor < 7))
            return MakeLink("LinkTX2", kLinksTX2, index, "/T2/enUS/launcher/error?errorType=macVersion");
    }
    return MakeLink("LinkTX2", kLinksTX2, index);
}

QString ProductSpecific_TX2::GetMinSpecText(const QString& key) const {
    return MinSpecText(key, "MinSpecTX2", &MinSpec::tx2);
}

QString ProductSpecific_TX2::GetProgramCode() const {
    return ProgramCode(*this, "T2");
}

// The base enlarges the fonts first; then the product's three families are replaced by one that
// has the needed glyphs. Other locales return after the base's step, since no family was chosen.
QString ProductSpecific_TX2::LocalizeStyleSheet(QString& styleSheet, const std::string& locale) const {
    QString sheet = BaseProductSpecific::LocalizeStyleSheet(styleSheet, locale);
    const char* family = nullptr;
    const char* padding = nullptr;
    if (locale == "zhCN") {
        family = "AR Crystal Gothic GBK Medium";
        padding = "\\11px";
    } else if (locale == "zhTW") {
        family = "AR Heiti Light B5";
        padding = "\\11px";
    } else if (StartsWith(locale, "koKR")) {
        family = "dotum";
        padding = "\\12px";
    }
    if (!family) return sheet;
    for (const char* name : {"VexmoorWideMed", "VexmoorWideReg", "VexmoorSans"})
        sheet.replace(QLatin1String(name), QLatin1String(family));
    // The padding strings go with the locale: "\11px" sets 1px for both Chinese locales and
    // "\12px" sets 2px for Korean.
    ReplacePadding(sheet, padding);
    return sheet;
}

// Accepts two names, in any case, besides numbers: "osv" is skin 0 and "kyvl" is skin 1.
// Everything else is read by the base.
int ProductSpecific_TX2::GetSkinIndex(const QString& uiMode) const {
    if (uiMode.compare(QLatin1String("osv"), Qt::CaseInsensitive) == 0) return 0;
    if (uiMode.compare(QLatin1String("kyvl"), Qt::CaseInsensitive) == 0) return 1;
    return BaseProductSpecific::GetSkinIndex(uiMode);
}

// For an expansion the decision rests on the levels alone: expansion 2 counts as missing at level
// 1 or 2, but not at level 3. Only a game with no expansion number is judged by the encrypted disk
// install.
bool ProductSpecific_TX2::TreatInstallAsMissing(const Game& game) const {
    if (game.expansion > 0) return game.expansion >= int32_t(game.expansionLevel);
    return game.encrypted && game.diskInstall;
}

int ProductSpecific_TX2::GetRegionGroup(uint32_t localeIndex) const {
    return RegionGroup(localeIndex, 3, 4);
}

// A test variant offers only the public-test group, whatever the locale, so it is checked before
// the locale for China.
QList<int> ProductSpecific_TX2::GetOfferedRegionGroups(int localeIndex) const {
    if (IsBeta() || IsPublicTest()) return {6};
    if (localeIndex == 14) return {5};
    return {};
}

// Only the word "true", in any case, switches this on. Any other value, such as "1" or an empty
// string, switches it off.
void ProductSpecific_TX2::SetAllowGlobalPlay(const std::string& value) {
    allowGlobalPlay_ = QString::fromStdString(value).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// ---- Morrik III ---------------------------------------------------------------

ProductSpecific_M3::ProductSpecific_M3(ProductId id) : BaseProductSpecific(id) {
    fonts_ = {":VexmoorDisplay", ":Sylfaen"};
    AddResourceSearchPath("/m3");
}

QString ProductSpecific_M3::GetLink(int index) const {
    return MakeLink("LinkM3", kLinksM3, index);
}

QString ProductSpecific_M3::GetMinSpecText(const QString& key) const {
    return MinSpecText(key, "MinSpecM3", &MinSpec::m3);
}

QString ProductSpecific_M3::GetProgramCode() const {
    return ProgramCode(*this, "M3");
}

QString ProductSpecific_M3::LocalizeStyleSheet(QString& styleSheet, const std::string& locale) const {
    QString sheet = BaseProductSpecific::LocalizeStyleSheet(styleSheet, locale);
    struct Swap {
        const char* from;
        const char* to;
    };
    // Works on the sheet by reference and makes the replacements in the order given, each on the
    // result of the one before.
    auto apply = [&sheet](std::initializer_list<Swap> swaps) {
        for (const Swap& swap : swaps) sheet.replace(QLatin1String(swap.from), QLatin1String(swap.to));
    };
    if (locale == "zhCN") {
        // The longer name must come first. If "Vexmoor Display OT" were replaced before it, the
        // light face would turn into "Microsoft YaHei Light", and the entry for it would find
        // nothing. The other two locales keep the same order.
        apply({{"Vexmoor Display OT Light", "Microsoft YaHei"},
               {"Vexmoor Display OT", "Microsoft YaHei"},
               {"Sylfaen", "KaiTi"}});
        ReplacePadding(sheet, "\\12px");
    } else if (locale == "zhTW") {
        apply({{"Vexmoor Display OT Light", "BiauKai"},
               {"Vexmoor Display OT", "BiauKai"},
               {"Sylfaen", "Apple LiSung Light"}});
        ReplacePadding(sheet, "\\12px");
    } else if (StartsWith(locale, "koKR")) {
        apply({{"Sylfaen", "AppleMyungjo"},
               {"Vexmoor Display OT Light", "AppleGothic"},
               {"Vexmoor Display OT", "AppleGothic"}});
    }
    return sheet;
}

// Deletes the game's preferences file in the user's library. A file that was never there counts as
// a successful reset. A library folder that cannot be found, or a support folder that cannot be
// created, counts as a failure.
bool ProductSpecific_M3::ResetGamePreferences() {
    const std::string library = Vexmoor::File::StandardFolderPath(Vexmoor::File::StandardFolder::Library);
    if (library.empty()) return false;
    char support[1025];
    Vexmoor::File::MakePath(support, sizeof support, library.c_str(), "Application Support");
    if (!QDir().mkpath(QString::fromUtf8(support))) return false;
    char path[1025], vexmoor[1025], game[1025];
    Vexmoor::File::MakePath(vexmoor, sizeof vexmoor, support, "Vexmoor");
    Vexmoor::File::MakePath(game, sizeof game, vexmoor, "Morrik III");
    Vexmoor::File::MakePath(path, sizeof path, game, "M3Prefs.txt");
    // A file that stays behind keeps the old preferences: that is a failed reset.
    if (!QFile::exists(QString::fromUtf8(path))) return true;
    // Success needs both a deletion that reports no failure and a file that is really gone from
    // the disk.
    return Vexmoor::File::Delete(path) && !QFile::exists(QString::fromUtf8(path));
}

int ProductSpecific_M3::GetRegionGroup(uint32_t localeIndex) const {
    return RegionGroup(localeIndex, 2, 2);
}

// The usual offer has no groups 3 and 4, in keeping with the function above, which puts Southeast
// Asia, Korea and Taiwan into group 2.
QList<int> ProductSpecific_M3::GetOfferedRegionGroups(int localeIndex) const {
    if (IsBeta() || IsPublicTest()) return {6};
    if (localeIndex == 14) return {5};
    return {0, 1, 2};
}

// ---- Dravoth Realms -----------------------------------------------------------

ProductSpecific_DRV::ProductSpecific_DRV(ProductId id) : BaseProductSpecific(id) {
    fonts_ = {":Arial Narrow", ":Vexmoor Serif TT"};
    AddResourceSearchPath("/drv");
}

// Defined here, where the settings class is complete, because destroying the owned settings object
// needs its full definition.
ProductSpecific_DRV::~ProductSpecific_DRV() = default;

QString ProductSpecific_DRV::GetLink(int index) const {
    return MakeLink("LinkDRV", kLinksDRV, index);
}

QString ProductSpecific_DRV::GetMinSpecText(const QString& key) const {
    return MinSpecText(key, "MinSpecDRV", &MinSpec::drv);
}

QString ProductSpecific_DRV::GetProgramCode() const {
    return ProgramCode(*this, "DRV");
}

// Two families are replaced, one narrow and one serif. Both are chosen together for each locale,
// so testing one of them for null is enough.
QString ProductSpecific_DRV::LocalizeStyleSheet(QString& styleSheet, const std::string& locale) const {
    QString sheet = BaseProductSpecific::LocalizeStyleSheet(styleSheet, locale);
    const char* narrow = nullptr;
    const char* serif = nullptr;
    if (locale == "zhCN") {
        narrow = "AR ZhongkaiGBK Medium";
        serif = "AR CrystalzcuheiGBK Demibold";
    } else if (locale == "zhTW") {
        narrow = "AR Heiti2 Medium B5";
        serif = "AR Kaiti Medium B5";
    } else if (locale == "koKR") {
        narrow = "dotum";
        serif = "AppleGothic";
    }
    if (!narrow) return sheet;
    sheet.replace(QLatin1String("Arial Narrow"), QLatin1String(narrow));
    sheet.replace(QLatin1String("Vexmoor Serif TT"), QLatin1String(serif));
    // Removes the lower-case word wherever it stands in the sheet, not only in font rules, so a
    // selector or name containing it would change too.
    if (locale == "koKR") sheet.remove(QLatin1String("bold"));
    return sheet;
}

// Opens the settings on first use and keeps them as long as this object lives. The object owns
// them, so callers must not delete the pointer. The folder is chosen only once: a later change of
// the game's path has no effect on settings that are already open.
CfgSettings* ProductSpecific_DRV::GetGameConfig() {
    if (!config_) {
        Game* game = GetCurrentGame();
        // The game folder comes first, and the install folder is used only while the game folder
        // is not known.
        const std::string folder = game->gamePath.empty() ? game->installDir : game->gamePath;
        WriteLauncherLog("Config.CFG path: %s\n", folder.c_str());
        config_ = std::make_unique<CfgSettings>(folder);
    }
    return config_.get();
}

// A capable processor starts the 64-bit client unless the settings say otherwise. A missing entry
// or "0" gives true, and only the exact value "1" gives false.
bool ProductSpecific_DRV::LaunchAs64Bit() {
    if (!IsProcessor64BitCapable()) return false;
    char value[100];
    if (!GetGameConfig()->GetValue("launchThirtyTwoBitClient", value)) return true;
    return std::strcmp(value, "1") != 0;
}

// Here a missing entry means no, as does "0". Any other value, even an empty one, means yes.
bool ProductSpecific_DRV::UsesOverrideArchive() {
    char value[100];
    if (!GetGameConfig()->GetValue("overridearchive", value)) return false;
    return std::strcmp(value, "0") != 0;
}

// Without an entry the caller's text is left untouched, so it can be filled with a default
// beforehand.
void ProductSpecific_DRV::GetConfiguredLocale(std::string& locale) {
    char value[100];
    if (GetGameConfig()->GetValue("locale", value)) locale = value;
}

// Acts only for a Chinese product code that is not retail, and otherwise leaves the settings
// alone. The patch address must be set before the settings are written, or the file would not
// contain it.
void ProductSpecific_DRV::PrepareLaunch() {
    const QString code = QString::fromStdString(GameRegistry::Instance().GetCurrentProductCode());
    if (!code.contains(QLatin1String("zhcn"), Qt::CaseInsensitive) || IsRetail()) return;
    const std::string address = "http://" + GetProductServices().publicTestPatchHost + ":1119/patch";
    CfgSettings* config = GetGameConfig();
    config->SetValue("patchlist", address.c_str());
    config->WriteRunOnce();
}

// Builds the name from the folder by turning both kinds of slash into "$" and all letters into
// capitals. The folder "C:\Games\DRV" gives "C:$GAMES$DRV$DRV LAUNCHER". Both sides must spell the
// folder alike, since a slash at its end would already give another name.
QByteArray MakeLegacyLauncherChannelName(const QString& installFolder) {
    QString name = installFolder + "/" + "DRV Launcher";
    name.replace('\\', '$');
    name.replace('/', '$');
    return name.toUpper().toUtf8();
}

void ProductSpecific_DRV::WakeLegacyLauncher(const QString& installFolder) {
    const QByteArray channel = MakeLegacyLauncherChannelName(installFolder);
    // Only the wake-up matters: whether someone answered changes nothing here.
    IsAnotherInstanceRunning(channel.constData());
}

// ---- Names and the factory ------------------------------------------------------

ProductId ParseProductCode(const QString& productCode) {
    // The code is compared in lower case and by what it contains, so "DRV_ptr" gives the third
    // product as a public test. The order of the tests decides when several match: Tharvex II
    // comes before the others, and beta before public test. Without a match the id keeps its
    // default values.
    const QString code = productCode.toLower();
    ProductId id;
    if (code.contains("t2") || code.contains("tx2"))
        id.kind = kProductTX2;
    else if (code.contains("morrik3") || code.contains("m3"))
        id.kind = kProductM3;
    else if (code.contains("drv"))
        id.kind = kProductDRV;
    if (code.contains("beta"))
        id.variant = kVariantBeta;
    else if (code.contains("ptr"))
        id.variant = kVariantPublicTest;
    return id;
}

// Returns a new object that the caller owns and must give back to the factory's destroy function.
// For an unknown code it shows the reason and ends the process, so callers never receive null.
BaseProductSpecific* CreateProductSpecific(const QString& productCode) {
    const ProductId id = ParseProductCode(productCode);
    switch (id.kind) {
        case kProductTX2:
            return new ProductSpecific_TX2(id);
        case kProductM3:
            return new ProductSpecific_M3(id);
        case kProductDRV:
            return new ProductSpecific_DRV(id);
        default:
            break;
    }
    const QString text =
        productCode.isEmpty()
            ? QCoreApplication::translate("Kestrin::MainWindow",
                                          "Please run the game launcher from your game directory.")
            : QCoreApplication::translate("Kestrin::MainWindow", "Product code (%1) not recognized.")
                  .arg(productCode);
    // The cast gives null when there is no application object or when it is one without widgets. A
    // message box needs the widget application, so this is tested first.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QMessageBox box(QMessageBox::Warning, QString(), text);
        box.exec();
    } else {
        // No windows without a widget application: the text goes to the log and the terminal.
        WriteLauncherLog("%s\n", text.toUtf8().constData());
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    }
    // The launcher could not start: whoever started it must not read success.
    std::exit(1);
}

// Must run before the first product object is needed. Creation uses new, so the matching function
// uses delete, and the two should be changed together.
void InstallProductSpecificFactory() {
    ProductSpecificFactory factory;
    factory.create = &CreateProductSpecific;
    factory.destroy = [](BaseProductSpecific* specific) { delete specific; };
    SetProductSpecificFactory(factory);
}

// The tables are indexed by the kind less one and by the variant, so kinds must run from 1 to 3 in
// the order of the rows, and variants from 0 to 2. Anything outside, such as the id of an unknown
// code, gives the fixed text instead of reading past the table.
QString GetProductDisplayName(ProductId id) {
    static const char* const kNames[3][3] = {
        {"Tharvex II", "Tharvex II Beta", "Tharvex II Public Test"},
        {"Morrik III", "Morrik III Beta", "Morrik III Public Test"},
        {"Dravoth Realms", "Dravoth Realms Beta", "Dravoth Realms Public Test"},
    };
    static const char* const kContexts[3] = {"ProductTX2", "ProductM3", "ProductDRV"};
    if (id.kind < 1 || id.kind > 3 || id.variant < 0 || id.variant > 2)
        return QStringLiteral("Unknown Product");
    return QCoreApplication::translate(kContexts[id.kind - 1], kNames[id.kind - 1][id.variant]);
}

// Not translated, unlike the display name: the result is also used to build the name of the
// launcher's application on disk, which must be the same in every language.
QString GetLauncherName(ProductId id) {
    static const char* const kNames[3][3] = {
        {"Tharvex II", "Tharvex II Beta", "Tharvex II Public Test"},
        {"Morrik III Launcher", "Morrik III Beta Launcher", "Morrik III Public Test Launcher"},
        {"Dravoth Realms Launcher", "Dravoth Realms Beta Launcher", "Dravoth Realms Public Test Launcher"},
    };
    if (id.kind < 1 || id.kind > 3 || id.variant < 0 || id.variant > 2)
        return QStringLiteral("Unknown Launcher");
    return QString::fromLatin1(kNames[id.kind - 1][id.variant]);
}

// ---- The current product --------------------------------------------------------

QString GetProductName() {
    // This and the next functions use the current product without testing it for null, so it must
    // have been created before they are called.
    return GetCurrentProductSpecific()->GetProductName();
}

QString GetProductLink(int index) {
    return GetCurrentProductSpecific()->GetLink(index);
}

void OpenProductLink(int index) {
    OpenUrlInBrowser(QUrl(GetProductLink(index)));
}

QString GetMinimumSpecText(const QString& key) {
    return GetCurrentProductSpecific()->GetMinSpecText(key);
}

// This function and the next take the product from the code they are given, so they also work for
// a product that is not the current one, or before there is one.
QString GetLauncherNameForCode(const QString& productCode) {
    return GetLauncherName(ParseProductCode(productCode));
}

QString GetProductDisplayNameForCode(const QString& productCode) {
    return GetProductDisplayName(ParseProductCode(productCode));
}

// Each of these two functions has its own buffer, so the game's path and the launcher's path are
// cached separately. The pointer stays valid until the process ends and must not be freed.
const char* GetGameAppPath() {
    static char buffer[1024];
    return CachedProductPath(buffer, sizeof buffer, &BaseProductSpecific::GetGameAppName);
}

const char* GetProductLauncherPath() {
    static char buffer[1024];
    return CachedProductPath(buffer, sizeof buffer, &BaseProductSpecific::GetLauncherAppName);
}

// Starts the launcher of the public test that belongs to the current product. Its name is found by
// adding the variant to the product code and looking up the launcher's name for that code.
void LaunchPublicTest() {
    std::string code = GameRegistry::Instance().GetCurrentProductCode();
    // The variant goes before the first underscore, or at the end if there is none: "DRV_zhCN"
    // becomes "DRV_ptr_zhCN" and "DRV" becomes "DRV_ptr". Both lead to "Dravoth Realms Public Test
    // Launcher.app".
    const size_t underscore = code.find('_');
    if (underscore == std::string::npos)
        code += "_ptr";
    else
        code.insert(underscore, "_ptr");
    const std::string name = ToStdString(GetLauncherNameForCode(QString::fromStdString(code)));
    char withExtension[1024];
    std::snprintf(withExtension, sizeof withExtension, "%s.%s", name.c_str(), "app");
    char path[1024];
    Vexmoor::File::MakePath(path, sizeof path, GetCurrentGame()->publicTestInstallDir.c_str(), withExtension);
    WriteLauncherLog("Launch PTR at %s\n", path);
    Vexmoor::Process::LaunchWithoutArguments(path, nullptr, nullptr, false, nullptr);
}

// Keeps the player's locale if it already belongs to the chosen group, so picking the same region
// again does not change the language. Otherwise the group's default locale is taken.
int GetLocaleForRegionGroup(int group, int localeIndex) {
    if (GetCurrentProductSpecific()->GetRegionGroup(uint32_t(localeIndex)) == group) return localeIndex;
    return GetRegionGroupDefaultLocale(group);
}

int GetCurrentRegionGroup() {
    // The region is stored as a locale name and is turned into an index first. The cast makes a
    // negative index a very large number, which the shared grouping above places in group 7.
    const int index = GetLocaleIndex(GetCurrentGame()->region.c_str());
    return GetCurrentProductSpecific()->GetRegionGroup(uint32_t(index));
}

}  // namespace Kestrin
