/*
 * Checks the Bootstrapper's text lookup from choosing a locale to reading a text, a missing key or
 * a decimal number. Tests pick a locale with SetTextLocale or SelectSystemLanguage, then ask the
 * shared LocalizedTextTable or the free functions that follow its current locale. Others compare
 * the compiled-in columns through FindIn, which is told the locale and needs no current one. The
 * choice outlives a test, so the fixture puts English back.
 */
#include "Bootstrapper/Setup/LocalizedTexts.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Bootstrapper/Setup/LocalizedTextsData.h"
#include "System/Locale/TextTable.h"

namespace {

using namespace Bootstrapper;

const char* kLocales[] = {"enUS", "csCZ", "deDE", "esES", "esMX", "frFR", "itIT", "jaJP",
                          "koKR", "plPL", "ptBR", "ptPT", "ruRU", "trTR", "zhCN", "zhTW"};

class LocalizedTexts : public ::testing::Test {
protected:
    // The table is one instance for the whole process: without this, a test that ends in German
    // would hand German to the next one.
    void TearDown() override { SetTextLocale("enUS"); }
};

std::string Current() {
    return LocaleCodeText(LocalizedTextTable::Instance().CurrentLocale());
}

TEST_F(LocalizedTexts, MissingKeyShowsTheKeyInBraces) {
    SetTextLocale("deDE");
    EXPECT_EQ(GetLocalizedText("Err_Generic_Body"), "{Err_Generic_Body}");
    EXPECT_EQ(GetLocalizedText(""), "{}");
    EXPECT_EQ(GetLocalizedText("ErrorCode"), "Fehlercode: %s");
}

TEST_F(LocalizedTexts, SetTextLocaleByNameOrCode) {
    struct Case {
        const char* name;
        const char* locale;
    };
    // Case does not matter and an underscore may stand between the two halves. "enTW" and "enCN"
    // lead to the Chinese locales despite their "en", while null, empty and unknown names fall
    // back to English.
    const Case cases[] = {
        {"enTW", "zhTW"},   {"ENGLISH", "enUS"}, {"english", "enUS"}, {nullptr, "enUS"}, {"xxYY", "enUS"},
        {"German", "deDE"}, {"de_DE", "deDE"},   {"DEDE", "deDE"},    {"enCN", "zhCN"},  {"Spanish", "esES"},
        {"es_mx", "esMX"},  {"pt_PT", "ptPT"},   {"ptBR", "ptBR"},    {"ja_JP", "jaJP"}, {"", "enUS"},
    };
    for (const Case& c : cases) {
        SetTextLocale("frFR");  // an unknown name must not leave the previous choice
        SetTextLocale(c.name);
        EXPECT_EQ(Current(), c.locale) << (c.name ? c.name : "(null)");
        EXPECT_STREQ(Vexmoor::Locale::ApplicationLocale().c_str(), c.locale)
            << "the core sees the same locale";
    }
}

TEST_F(LocalizedTexts, SystemLanguageFromTheUsersLanguageList) {
    struct Case {
        const char* language;  // LANGUAGE
        const char* lang;      // LANG
        const char* locale;
    };
    // These rules differ from those for names: "pt_PT" gives ptBR here, but ptPT through
    // SetTextLocale. Spanish from outside Spain becomes esMX, Belarusian gets Russian, and Chinese
    // without a region gets zhTW. LANGUAGE is preferred to LANG, and a language without a column,
    // such as "nl", is passed over.
    const Case cases[] = {
        {nullptr, "es_MX.UTF-8", "esMX"},
        {nullptr, "es_ES.UTF-8", "esES"},
        {"es_AR", nullptr, "esMX"},
        {nullptr, "be_BY.UTF-8", "ruRU"},
        {nullptr, "pt_PT.UTF-8", "ptBR"},
        {nullptr, "zh_TW.UTF-8", "zhTW"},
        {nullptr, "zh_SG.UTF-8", "zhCN"},
        {nullptr, "zh_HK", "zhTW"},
        {nullptr, "zh", "zhTW"},
        {nullptr, "nl_NL.UTF-8", "enUS"},
        {nullptr, "C", "enUS"},
        {nullptr, nullptr, "enUS"},
        {"nl_NL:de_AT", "fr_FR.UTF-8", "deDE"},  // the first language the list offers wins
        {"zh_CN", "ja_JP.UTF-8", "zhCN"},
        {nullptr, "ko_KR.eucKR", "koKR"},
        {nullptr, "tr_TR", "trTR"},
        {nullptr, "cs_CZ", "csCZ"},
    };
    for (const Case& c : cases) {
        // A static local can be used in the lambda without a capture, which keeps the lambda
        // convertible to a plain function pointer.
        static const Case* current;
        current = &c;
        const auto environment = [](const char* name) -> const char* {
            if (std::string(name) == "LANGUAGE") return current->language;
            if (std::string(name) == "LANG") return current->lang;
            // Other variables read as unset, so the locale settings of the machine running the
            // test cannot change the result.
            return nullptr;
        };
        EXPECT_EQ(LocaleCodeText(SystemLanguageLocale(environment)), c.locale)
            << (c.language ? c.language : "-") << " / " << (c.lang ? c.lang : "-");
        // Selecting through the table must reach the same locale as the bare lookup above.
        LocalizedTextTable::Instance().SelectSystemLanguage(environment);
        EXPECT_EQ(Current(), c.locale);
    }
}

TEST_F(LocalizedTexts, EveryLocaleHasEveryKeyWithTheSamePlaceholders) {
    const LocalizedTextTable& table = LocalizedTextTable::Instance();
    const std::vector<std::string> keys = table.Keys();
    // Adding or removing a key means changing this number too.
    ASSERT_EQ(keys.size(), 43u);
    const auto count = [](const std::string& text) {
        size_t n = 0;
        // Stepping by two passes over the whole directive: in "%s of %s" the finds are at 0 and 6,
        // which counts 2. A lone '%' at the end moves the start past the text, where find returns
        // npos.
        for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 2)) {
            EXPECT_EQ(text.compare(at, 2, "%s"), 0) << "only %s directives: " << text;
            ++n;
        }
        return n;
    };
    for (const char* locale : kLocales) {
        for (const std::string& key : keys) {
            const char* english = table.FindIn(PackLocaleCode("enUS"), key);
            const char* text = table.FindIn(PackLocaleCode(locale), key);
            // Stops the test here, because count would build a string from the null pointer.
            ASSERT_NE(text, nullptr) << locale << " " << key;
            EXPECT_EQ(count(text), count(english)) << locale << " " << key;
        }
    }
}

TEST_F(LocalizedTexts, TranslatedColumnsTranslateAndEnglishColumnsStayEnglish) {
    const LocalizedTextTable& table = LocalizedTextTable::Instance();
    const uint32_t english = PackLocaleCode("enUS");
    // Every column lists only keys of the English column, each once.
    for (const Detail::TextColumn& column : Detail::TextColumns()) {
        // Counts how often the column lists each key; a second row for the same key makes the
        // count 2 and fails.
        std::map<std::string, int> seen;
        for (size_t i = 0; i < column.count; ++i) {
            EXPECT_NE(table.FindIn(english, column.rows[i].key), nullptr)
                << column.locale << " " << column.rows[i].key;
            EXPECT_EQ(++seen[column.rows[i].key], 1) << column.locale << " " << column.rows[i].key;
        }
    }
    // These two locales show English for all keys, whether their columns repeat the text or leave
    // the key out.
    for (const char* locale : {"csCZ", "jaJP"}) {
        SetTextLocale(locale);
        for (const std::string& key : table.Keys())
            EXPECT_EQ(GetLocalizedText(key.c_str()), table.FindIn(english, key));
    }
    for (const char* locale : kLocales)
        EXPECT_STREQ(table.FindIn(PackLocaleCode(locale), "Err_SecondLogin_Disabled_Title"),
                     table.FindIn(english, "Err_SecondLogin_Disabled_Title"));
    // Turkish keeps English for these three texts although its sentences are translated, as the
    // last loop checks.
    for (const char* key : {"Updating_Agent", "Updating_Client", "WindowTitle_Choose_Folder"})
        EXPECT_STREQ(table.FindIn(PackLocaleCode("trTR"), key), table.FindIn(english, key));
    // Sentences are translated in the other columns.
    for (const char* locale : {"deDE", "esES", "esMX", "frFR", "itIT", "koKR", "plPL", "ptBR", "ptPT", "ruRU",
                               "trTR", "zhCN", "zhTW"})
        EXPECT_STRNE(table.FindIn(PackLocaleCode(locale), "Err_Generic_Title"),
                     table.FindIn(english, "Err_Generic_Title"))
            << locale;
}

TEST_F(LocalizedTexts, DecimalSeparatorFollowsGerman) {
    SetTextLocale("deDE");
    EXPECT_EQ(LocalizeDecimalSeparator("1.5"), "1,5");
    EXPECT_EQ(LocalizeDecimalSeparator("1.5.2"), "1,5,2");
    EXPECT_EQ(Vexmoor::Locale::ApplyDecimalSeparator("2.25"), "2,25")
        << "the core's separator is the table's";
    for (const char* locale : {"enUS", "frFR", "ruRU"}) {
        SetTextLocale(locale);
        EXPECT_EQ(LocalizeDecimalSeparator("1.5"), "1.5") << locale;
    }
    EXPECT_EQ(LocalizeDecimalSeparator(nullptr), "");
}

TEST_F(LocalizedTexts, CoreTextsStayReadableThroughTheTable) {
    SetTextLocale("koKR");
    EXPECT_EQ(Vexmoor::Locale::LocalizedText("Megabytes"), "%s MB");
    EXPECT_EQ(Vexmoor::Locale::LocalizedText("Checking_Version"), "업데이트 확인 중");
}

TEST(LocaleCodes, PackAndUnpack) {
    // The first letter takes the highest byte: 'e' 0x65, 'n' 0x6E, 'U' 0x55, 'S' 0x53. Text that
    // is too short, or null, packs to 0.
    EXPECT_EQ(PackLocaleCode("enUS"), 0x656E5553u);
    EXPECT_EQ(LocaleCodeText(0x64654445u), "deDE");
    EXPECT_EQ(PackLocaleCode("enU"), 0u);
    EXPECT_EQ(PackLocaleCode(nullptr), 0u);
}

}  // namespace
