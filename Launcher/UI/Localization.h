// The launcher's three translators (its own texts, Qt's, the slide captions) and the switch from
// one locale to another, which records the locales it loaded in the current game.
#pragma once

#include <string>

class QVTranslator;

namespace Kestrin {

class LocaleTranslators {
public:
    LocaleTranslators() = default;
    // Takes every translator out of the application.
    ~LocaleTranslators();
    LocaleTranslators(const LocaleTranslators&) = delete;
    LocaleTranslators& operator=(const LocaleTranslators&) = delete;

    // Loads the translations of the game locale ("enCN" and "enTW" show Chinese, "enUS" under a
    // product code holding "ensg" shows "enSG"), unless they are the ones loaded last; a locale
    // without translations falls back to en_US. The game's locales are recorded (each only when
    // not empty). False, with nothing changed, when not even en_US loads.
    bool loadLocalization(std::string gameLocale, std::string assetLocale, std::string region);
    // Replaces the slide captions' translator by the locale's ("slideshow_<qt locale>" in
    // ":slideshow"), installed whether it loaded or not.
    void loadSlideshowTranslation(const std::string& locale);
    // Removes every translator from the application and schedules it for deletion.
    void removeTranslators();

    QVTranslator* localeTranslator = nullptr;
    QVTranslator* qtTranslator = nullptr;
    QVTranslator* slideshowTranslator = nullptr;
};

}  // namespace Kestrin
