// Every text the Bootstrapper shows, keyed, in sixteen locales. One process-wide table is built
// before the program's entry point, starts in the user's preferred language and is installed as
// the core's application text table, so the core's own texts (byte counts) follow its locale.
// The room Setup/ holds the texts in sixteen locales, the product configuration, the install
// locations, permission repair and crash-report set-up, the setup log and its exceptions.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Localization.h"
#include "System/Locale/TextTable.h"

namespace Bootstrapper {

// A locale code as four letters packed with the first letter in the top byte ("enUS" 0x656E5553);
// 0 for anything but four characters.
uint32_t PackLocaleCode(const char* code);
// The four letters of a packed code.
std::string LocaleCodeText(uint32_t code);

class LocalizedTextTable final : public Vexmoor::Locale::TextTable {
public:
    // The process-wide table, built on first use (and before the entry point).
    static LocalizedTextTable& Instance();

    // The key's text in the current locale; null when the table has none.
    const char* Find(std::string_view key) const override;
    const char* LocaleCode() const override { return localeText_; }
    // The key's text in one of the sixteen locales; null for another locale or a missing key.
    const char* FindIn(uint32_t locale, std::string_view key) const;

    // Switches to one of the sixteen locales; false (nothing changed) for any other code.
    bool SelectLocale(uint32_t locale);
    uint32_t CurrentLocale() const { return locale_; }
    // Switches to the user's preferred language (SystemLanguageLocale).
    void SelectSystemLanguage(Vexmoor::Platform::Foundation::EnvironmentReader environment = nullptr);

    // Every key, in the order of the English column.
    std::vector<std::string> Keys() const;

private:
    LocalizedTextTable();

    std::map<uint32_t, std::map<std::string, std::string, std::less<>>> maps_;
    const std::map<std::string, std::string, std::less<>>* current_ = nullptr;
    uint32_t locale_ = 0;
    char localeText_[5] = "enUS";
    std::vector<std::string> keys_;
};

// The key's text in the current locale; a missing key gives the key in braces ("{Err_Generic_Body}").
std::string GetLocalizedText(const char* key);
// Switches the table by language name or locale code, any letter case ("German", "deDE", "de_DE");
// a null or unknown name selects enUS.
void SetTextLocale(const char* name);
// A copy of the number text with every '.' made ',' under deDE.
std::string LocalizeDecimalSeparator(const char* text);

// The localisation of the Bootstrapper's list that a user language names ("es_MX" "es-419",
// "zh_SG" "zh-Hans", "de_AT" "de"); empty when the list has none for it.
std::string LocalizationForLanguage(const std::string& language);
// The locale of a localisation of that list ("es-419" esMX, "be" ruRU, "pt" ptBR, "zh" zhTW); 0
// for a name not on the list.
uint32_t LocaleForLocalization(const std::string& localization);
// The locale of the first preferred language (Platform/Foundation/Localization.h) that the list
// has a localisation for; enUS when none has.
uint32_t SystemLanguageLocale(Vexmoor::Platform::Foundation::EnvironmentReader environment = nullptr);

}  // namespace Bootstrapper
