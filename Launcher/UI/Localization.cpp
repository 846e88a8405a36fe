/*
 * Loads the launcher's translations for a locale and records the chosen locales in the current
 * game. The new launcher table is loaded before the old translators are touched, so a failed
 * switch leaves the texts on screen as they were. Once it is loaded, the old translators are
 * dropped, the new ones installed and Qt's default locale changed. The game's uiLocale is the
 * memory between calls: a locale equal to it skips the loading.
 */
#include "Launcher/UI/Localization.h"

#include <QCoreApplication>
#include <QLocale>

#include "Launcher/Core/Game.h"
#include "Launcher/Core/Locales.h"
#include "Launcher/Core/LogPaths.h"
#include "Launcher/Forms/Forms.h"
#include "Launcher/ProductSpecific/ProductSpecific.h"

namespace Kestrin {

namespace {

void Debug(const QString& text) {
    // The text goes through "%s", so a percent sign in it is not read as a format.
    WriteLauncherLog("%s\n", text.toUtf8().constData());
}

// Taking the pointer by reference lets the caller's field become null, so a second call does
// nothing. A translator that was loaded but not installed can be passed too.
void Drop(QVTranslator*& translator) {
    if (!translator) return;
    QCoreApplication::removeTranslator(translator);
    translator->deleteLater();
    translator = nullptr;
}

}  // namespace

LocaleTranslators::~LocaleTranslators() {
    removeTranslators();
}

void LocaleTranslators::removeTranslators() {
    Drop(localeTranslator);
    Drop(qtTranslator);
    Drop(slideshowTranslator);
}

bool LocaleTranslators::loadLocalization(std::string gameLocale, std::string assetLocale,
                                         std::string region) {
    // The mapping works on a copy: for "enTW" the game records gameLocale "enTW" and uiLocale
    // "zhTW".
    std::string locale = gameLocale;
    if (locale == "enCN") locale = "zhCN";
    if (locale == "enTW") locale = "zhTW";
    if (GameRegistry::Instance().GetCurrentProductCode().find("ensg") != std::string::npos &&
        locale == "enUS")
        locale = "enSG";

    Game* game = GetCurrentGame();
    if (!locale.empty() && locale != game->uiLocale) {
        WriteLauncherLog("[UIController] Detected new selected locale. Reloading localization for %s \n",
                         locale.c_str());
        const QString qtLocale = ToQtLocaleName(locale);
        auto* launcherTexts = new QVTranslator();
        // QTranslator shortens a name it can't find at its underscores, so "de_DE" may also be
        // answered by a file named "de".
        if (launcherTexts->load(qtLocale, QStringLiteral(":/loc"))) {
            Debug(QStringLiteral("Loaded \"%1\" locale table").arg(qtLocale));
        } else {
            Debug(QStringLiteral("Failed to load the \"%1\" localization database. Defaulting to en_US")
                      .arg(qtLocale));
            if (!launcherTexts->load(QStringLiteral("en_US"), QStringLiteral(":/loc"))) {
                Debug(QStringLiteral("Failed to load the English as well!"));
                // It was not installed yet, so a plain delete is enough.
                delete launcherTexts;
                return false;
            }
        }
        // The earlier locale's translators go first: left installed, they would answer every text
        // the new locale lacks in the old language, and pile up at every switch.
        removeTranslators();

        localeTranslator = launcherTexts;
        QCoreApplication::installTranslator(localeTranslator);
        qtTranslator = new QVTranslator();
        if (qtTranslator->load(qtLocale, QStringLiteral(":/loc/qt")))
            QCoreApplication::installTranslator(qtTranslator);
        // The main window reads QLocale().name() for its style and logo, so the default has to
        // follow the switch.
        QLocale::setDefault(QLocale(qtLocale));
        loadSlideshowTranslation(locale);
    }

    if (!gameLocale.empty()) game->gameLocale = gameLocale;
    if (!assetLocale.empty()) game->assetLocale = assetLocale;
    // The next call compares with this value, so it is set after the comparison above.
    if (!locale.empty()) game->uiLocale = locale;
    if (!region.empty()) game->region = region;
    return true;
}

void LocaleTranslators::loadSlideshowTranslation(const std::string& locale) {
    const QString qtLocale = ToQtLocaleName(locale);
    Drop(slideshowTranslator);
    slideshowTranslator = new QVTranslator();
    // ":slideshow" is a bare name: the product's resource roots decide which folder it is.
    if (slideshowTranslator->load(QStringLiteral("slideshow_") + qtLocale,
                                  ResolveResource(QStringLiteral(":slideshow"))))
        Debug(QStringLiteral("Loaded \"%1\" slideshow").arg(qtLocale));
    QCoreApplication::installTranslator(slideshowTranslator);
}

}  // namespace Kestrin
