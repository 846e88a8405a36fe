// The application's localized text table, as far as the core needs it: a
// lookup of texts by key and the locale's decimal separator. The core ships a
// fixed English table; an application installs its own at start-up.
#pragma once

#include <string>
#include <string_view>

namespace Vexmoor::Locale {

class TextTable {
public:
    virtual ~TextTable() = default;
    // The text stored for the key, or null when the table has none.
    virtual const char* Find(std::string_view key) const = 0;
    // The table's locale code, such as "enUS" or "deDE".
    virtual const char* LocaleCode() const = 0;
};

// The built-in English ("enUS") table. It holds the unit texts of
// FormatByteCount: "Bytes", "Kilobytes", "Megabytes", "Gigabytes", each with one "%s".
const TextTable& EnglishTextTable();

// Installs the application's table (null goes back to the English one). The
// table must outlive its use; install it before other threads read texts.
void SetApplicationTextTable(const TextTable* table);

// The text for the key in the application's table, or the key in braces ("{key}").
std::string LocalizedText(std::string_view key);
// The application's locale code.
std::string ApplicationLocale();
// For the locale "deDE" every "." becomes ","; other locales keep the text.
std::string ApplyDecimalSeparator(std::string text);

}  // namespace Vexmoor::Locale
