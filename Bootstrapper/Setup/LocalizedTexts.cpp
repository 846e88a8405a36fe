/*
 * Turns the per-locale text columns into one in-memory table and answers key lookups from it in
 * the locale currently selected. The constructor fills a map per locale, English first and
 * translations over it, then selects the locale that the user's preferred languages lead to.
 * Static initialisation at the end creates that table through Instance() and registers it with the
 * core's locale code. Lookups read the map behind current_, which SelectLocale repoints, so a
 * switch copies no texts. Locales travel as packed 32-bit codes, with 0 for "none". The table has
 * no locking of its own, so a switch must not run alongside a lookup.
 */
#include "Bootstrapper/Setup/LocalizedTexts.h"

#include <strings.h>

#include <cctype>
#include <cstring>

#include "Bootstrapper/Setup/LocalizedTextsData.h"
#include "System/Module/Module.h"

namespace Bootstrapper {

namespace {

namespace Foundation = Vexmoor::Platform::Foundation;

// Has to equal what PackLocaleCode gives for the English column's locale, since that value is the
// map key. If the two differed, SelectLocale(kEnUS) would return false and the fallback to English
// in the constructor and in SetTextLocale would select nothing.
constexpr uint32_t kEnUS = 0x656E5553;  // "enUS"

// The table holds one use of the handle module for the life of the process.
Vexmoor::Using::GlobalUse gTableUse("Vexmoor::Using::GlobalUse");

// One accepted spelling and the locale it selects; used by SetTextLocale alone. Several spellings
// may share a locale: "German", "deDE" and "de_DE" all lead to deDE. A locale without a
// language-name row, such as itIT, is reached here only by its two code spellings.
struct NamedLocale {
    const char* name;
    // Four characters exactly, as PackLocaleCode turns other lengths into 0, which no map is
    // stored under.
    const char* locale;
};

// Tried in this order; names compare without regard to case.
constexpr NamedLocale kLocaleNames[] = {
    {"English", "enUS"}, {"enUS", "enUS"},   {"en_US", "enUS"},   {"Korean", "koKR"}, {"koKR", "koKR"},
    {"ko_KR", "koKR"},   {"French", "frFR"}, {"frFR", "frFR"},    {"fr_FR", "frFR"},  {"German", "deDE"},
    {"deDE", "deDE"},    {"de_DE", "deDE"},  {"Spanish", "esES"}, {"esES", "esES"},   {"es_ES", "esES"},
    {"zh_TW", "zhTW"},   {"zhTW", "zhTW"},   {"enTW", "zhTW"},    {"zh_CN", "zhCN"},  {"zhCN", "zhCN"},
    {"enCN", "zhCN"},    {"es_MX", "esMX"},  {"esMX", "esMX"},    {"ru_RU", "ruRU"},  {"ruRU", "ruRU"},
    {"tr_TR", "trTR"},   {"trTR", "trTR"},   {"cs_CZ", "csCZ"},   {"csCZ", "csCZ"},   {"it_IT", "itIT"},
    {"itIT", "itIT"},    {"ja_JP", "jaJP"},  {"jaJP", "jaJP"},    {"pl_PL", "plPL"},  {"plPL", "plPL"},
    {"pt_BR", "ptBR"},   {"ptBR", "ptBR"},   {"pt_PT", "ptPT"},   {"ptPT", "ptPT"},
};

// Pairs a localisation name with the text locale that serves it. Two names may share a locale
// ("ru" and "be" both give ruRU), so the way back from a locale to a name is not unique. ptPT has
// no row, so the system language cannot select it; "pt" leads to ptBR.
struct Localization {
    // Compared with exact case. LocalizationForLanguage searches with a lower-cased bare language,
    // so the names with a hyphen are not found by its loop; its "es" and "zh" branches return
    // those names directly.
    const char* name;
    const char* locale;
};

// The localisations the Bootstrapper offers, in the order they are offered.
constexpr Localization kLocalizations[] = {
    {"cs", "csCZ"},    {"de", "deDE"},     {"en", "enUS"}, {"fr", "frFR"},      {"it", "itIT"},
    {"ja", "jaJP"},    {"ko", "koKR"},     {"pl", "plPL"}, {"ru", "ruRU"},      {"tr", "trTR"},
    {"es-ES", "esES"}, {"es-419", "esMX"}, {"pt", "ptBR"}, {"zh-Hans", "zhCN"}, {"zh-Hant", "zhTW"},
    {"zh", "zhTW"},    {"be", "ruRU"},
};

// Works on its own copy, byte by byte, which is enough for language tags in ASCII.
std::string Lower(std::string text) {
    // The cast matters where char is signed: std::tolower is undefined for negative values other
    // than EOF, and a byte above 0x7F would be negative.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Counterpart of Lower for region codes, so "tw" and "TW" compare equal later on.
std::string Upper(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// "zh_Hant_TW.UTF-8" -> language "zh", script "hant", region "TW".
void SplitLanguage(const std::string& text, std::string* language, std::string* script, std::string* region) {
    // Cuts off the encoding or modifier, so "de_DE@euro" becomes "de_DE". With neither character
    // present, find_first_of gives npos and substr keeps the whole text.
    std::string base = text.substr(0, text.find_first_of(".@"));
    std::vector<std::string> parts;
    size_t start = 0;
    // The "<=" lets an empty base run the loop once and store one empty part, so parts[0] below
    // always exists. It also accepts the position just past a trailing separator: "de_" gives "de"
    // and an empty part.
    while (start <= base.size()) {
        const size_t end = base.find_first_of("_-", start);
        // The npos case is kept apart because npos - start would not be npos. It would still reach
        // the end of the text, but the explicit form says "take the rest".
        parts.push_back(base.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    *language = Lower(parts[0]);
    // Both outputs are emptied first because the loop assigns them only if it meets a matching
    // part, and it tests region->empty() to see whether one was taken.
    script->clear();
    region->clear();
    for (size_t i = 1; i < parts.size(); ++i) {
        // Length alone marks a script: four characters, as in "Hant". Of the other parts the first
        // non-empty one becomes the region and later ones are ignored. "es-419" therefore gives
        // region "419", and "zh-Hant-TW" gives script "hant" and region "TW".
        if (parts[i].size() == 4) {
            *script = Lower(parts[i]);
        } else if (region->empty()) {
            *region = Upper(parts[i]);
        }
    }
}

}  // namespace

// Inverse of LocaleCodeText for four-character codes. Letter case counts: "dede" packs to another
// number than "deDE" and finds no map.
uint32_t PackLocaleCode(const char* code) {
    if (code == nullptr || std::strlen(code) != 4) return 0;
    uint32_t packed = 0;
    // Each step moves the earlier letters up one byte. "deDE" goes 0x64, 0x6465, 0x646544,
    // 0x64654445. The unsigned char cast stops a negative char from being sign-extended and
    // setting the bytes above it.
    for (int i = 0; i < 4; ++i) packed = (packed << 8) | static_cast<unsigned char>(code[i]);
    return packed;
}

// The result is always four characters long; SelectLocale relies on that when it fills its
// five-byte buffer.
std::string LocaleCodeText(uint32_t code) {
    std::string text(4, '\0');
    // Shifts by 24, 16, 8 and 0, so the top byte comes out first: 0x64654445 gives 'd', 'e', 'D',
    // 'E'.
    for (int i = 0; i < 4; ++i) text[size_t(i)] = char((code >> (8 * (3 - i))) & 0xFF);
    return text;
}

// The language makes the initialisation of the local static happen once, even if several threads
// call at the same time. The first call runs the whole constructor, including the choice of the
// system language; later calls only return the same object.
LocalizedTextTable& LocalizedTextTable::Instance() {
    // Never destroyed: texts stay readable from exit handlers and other statics' destructors.
    static LocalizedTextTable* table = new LocalizedTextTable;
    return *table;
}

// May run during static initialisation. The text columns it reads are constexpr data, initialised
// at compile time, so they are ready whatever order the source files are initialised in. After
// this constructor the maps are not changed again, which is what keeps the text pointers handed
// out by Find and FindIn valid.
LocalizedTextTable::LocalizedTextTable() {
    const auto columns = Detail::TextColumns();
    // Relies on English being the first column. It supplies both the key list and the default
    // texts for the other locales.
    const Detail::TextColumn& english = columns[0];
    // The key list comes from English alone. A key found only in a translated column would be
    // stored in that locale's map but be absent from Keys().
    for (size_t i = 0; i < english.count; ++i) keys_.emplace_back(english.rows[i].key);
    for (const Detail::TextColumn& column : columns) {
        // Creates the locale's map on first use. std::map does not move its elements when others
        // are added, so the address that SelectLocale keeps stays good.
        auto& map = maps_[PackLocaleCode(column.locale)];
        // English goes in first as the default for a key the locale does not list. A column with
        // no rows, such as csCZ, ends up fully English.
        for (size_t i = 0; i < english.count; ++i) map.emplace(english.rows[i].key, english.rows[i].text);
        // Assignment through operator[] replaces the English default, where emplace would leave it
        // in place. So this loop must come after the one above. With a count of 0 the null rows
        // pointer is not touched.
        for (size_t i = 0; i < column.count; ++i) map[column.rows[i].key] = column.rows[i].text;
    }
    // Selected first so that current_ points at a map before the system language is asked for;
    // should that selection fail, English remains.
    SelectLocale(kEnUS);
    SelectSystemLanguage();
}

// Looks in the current locale's map, then in the core's English table. The pointer refers to a
// string inside the map, so it outlives a later locale switch, but it goes on showing the wording
// of the locale it was fetched in.
const char* LocalizedTextTable::Find(std::string_view key) const {
    if (current_ != nullptr) {
        // The maps use std::less<>, so a string_view can be looked up without building a
        // std::string.
        const auto found = current_->find(key);
        if (found != current_->end()) return found->second.c_str();
    }
    // The core's own texts (the byte-count units) keep their English wording.
    return Vexmoor::Locale::EnglishTextTable().Find(key);
}

// Reads a chosen locale without changing the current one. Unlike Find it does not ask the core's
// table, so a null result means this table itself has no such entry.
const char* LocalizedTextTable::FindIn(uint32_t locale, std::string_view key) const {
    const auto map = maps_.find(locale);
    if (map == maps_.end()) return nullptr;
    const auto found = map->second.find(key);
    return found == map->second.end() ? nullptr : found->second.c_str();
}

// The lookup comes before the first assignment, so an unknown code leaves the map, the code and
// the code text as they were. The three are then updated together and must stay in step.
bool LocalizedTextTable::SelectLocale(uint32_t locale) {
    const auto map = maps_.find(locale);
    if (map == maps_.end()) return false;
    current_ = &map->second;
    locale_ = locale;
    const std::string text = LocaleCodeText(locale);
    // Copies five bytes: the four letters and the terminator that c_str() supplies. The buffer is
    // reused, so a pointer from LocaleCode() shows the new code after a switch.
    std::memcpy(localeText_, text.c_str(), sizeof localeText_);
    return true;
}

// The result of SelectLocale can be ignored: the codes SystemLanguageLocale can return are enUS
// and those in kLocalizations, and the table has a column for each of them.
void LocalizedTextTable::SelectSystemLanguage(Foundation::EnvironmentReader environment) {
    SelectLocale(SystemLanguageLocale(environment));
}

// Returns a copy, so the caller may reorder or change it without touching the table.
std::vector<std::string> LocalizedTextTable::Keys() const {
    return keys_;
}

// Returns an owned string rather than the table's pointer. Braces around an unknown key make a
// missing text visible on screen instead of leaving a blank.
std::string GetLocalizedText(const char* key) {
    // Null is replaced first because a string_view must not be built from a null pointer.
    const std::string_view name = key != nullptr ? key : "";
    if (const char* text = LocalizedTextTable::Instance().Find(name)) return text;
    return "{" + std::string(name) + "}";
}

// Matches against the fixed list of names, not the system-language rules: "de_DE" is found, while
// "de_AT" is not and ends in English.
void SetTextLocale(const char* name) {
    LocalizedTextTable& table = LocalizedTextTable::Instance();
    // English is set before the search, so a null or unmatched name resets the table instead of
    // leaving the previous locale active.
    table.SelectLocale(kEnUS);
    if (name == nullptr) return;
    for (const NamedLocale& entry : kLocaleNames) {
        // The whole name must match, so "de_DE.UTF-8" is not recognised here although
        // LocalizationForLanguage would accept it.
        if (::strcasecmp(entry.name, name) == 0) {
            table.SelectLocale(PackLocaleCode(entry.locale));
            return;
        }
    }
}

// Meant for number text, because it replaces every dot it finds. Under deDE "12.5" becomes "12,5".
// The other locales, frFR and ruRU among them, get the text back unchanged. Null input gives the
// same result as empty text.
std::string LocalizeDecimalSeparator(const char* text) {
    std::string copy = text != nullptr ? text : "";
    // Compares packed codes, so the result follows the table's current locale at the time of the
    // call; text made earlier is not updated by a switch.
    if (LocalizedTextTable::Instance().CurrentLocale() == PackLocaleCode("deDE"))
        for (char& c : copy)
            if (c == '.') c = ',';
    return copy;
}

// Spanish and Chinese need the region or script to choose between variants and are settled first.
// For the remaining languages the language part decides alone.
std::string LocalizationForLanguage(const std::string& text) {
    std::string language, script, region;
    SplitLanguage(text, &language, &script, &region);
    // "es" and "es_ES" give "es-ES"; any other region, such as "es_AR" or "es-419", gives
    // "es-419".
    if (language == "es") return region.empty() || region == "ES" ? "es-ES" : "es-419";
    if (language == "zh") {
        // A simplified script settles the choice whatever the region, so "zh_Hans_HK" gives
        // "zh-Hans". Without a script the region decides.
        if (script == "hans" || region == "CN" || region == "SG") return "zh-Hans";
        // Reached once the simplified test has failed: "zh_HK" and "zh_Hant" both give "zh-Hant".
        if (script == "hant" || region == "TW" || region == "HK" || region == "MO") return "zh-Hant";
        // Neither script nor region settled it. This plain name has its own row in kLocalizations,
        // which maps it to zhTW.
        return "zh";
    }
    // The region is left out of the comparison, so "fr_CA" gives "fr" and "pt_PT" gives "pt".
    for (const Localization& entry : kLocalizations)
        if (language == entry.name) return entry.name;
    // An empty name matches no row in LocaleForLocalization, which then returns 0, and
    // SystemLanguageLocale goes on to the next preference.
    return {};
}

// Expects a name exactly as the list spells it, which is what LocalizationForLanguage returns; a
// raw system tag such as "de_DE" gives 0.
uint32_t LocaleForLocalization(const std::string& localization) {
    for (const Localization& entry : kLocalizations)
        if (localization == entry.name) return PackLocaleCode(entry.locale);
    return 0;
}

// Takes preferences in the order GetPreferredLanguages returns them and stops at the first that is
// supported. For "nl_NL" then "fr_FR", Dutch has no row and gives 0, so the result is frFR. The
// argument is passed straight on to that function.
uint32_t SystemLanguageLocale(Foundation::EnvironmentReader environment) {
    for (const std::string& language : Foundation::GetPreferredLanguages(environment)) {
        const uint32_t locale = LocaleForLocalization(LocalizationForLanguage(language));
        if (locale != 0) return locale;
    }
    // Also the answer for an empty preference list, so callers always get a locale the table
    // holds.
    return kEnUS;
}

namespace {

// Built and installed before the entry point, so the first text shown is already in the user's
// language and the core formats numbers for it.
const bool gInstalled = [] {
    // Instance() finishes building the table before its address is handed over, so the core
    // receives a complete table with a locale already selected. The registered address stays valid
    // until the process ends because the table is not destroyed. Taking this call out would leave
    // GetLocalizedText working, but the core would no longer be given these texts or this locale.
    Vexmoor::Locale::SetApplicationTextTable(&LocalizedTextTable::Instance());
    return true;
}();

}  // namespace

}  // namespace Bootstrapper
