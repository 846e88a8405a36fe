/*
 * Checks the locale table, the choice of the preferred locale and the bootstrap folder.
 * Environment variables and the symbol table belong to the whole process, so the tests that touch
 * them clear them beforehand and clean up at the end.
 */
#include "Agent/AgentInstaller/Source/Base/InstallerBundle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"

namespace {

TEST(InstallerBundle, LocaleCodesFromNamesIgnoreCaseAndCodeset) {
    struct Case {
        const char* name;
        const char* code;
    };
    // The plain language name "Portugese" gives the same code as pt_BR; only the pt_PT names lead
    // to ptPT. Names in the wrong letter case, with a codeset or with a modifier must still match,
    // and unknown ones give enUS.
    const Case cases[] = {
        {"KOREAN", "koKR"}, {"ko_kr", "koKR"},       {"Portugese", "ptBR"},  {"pt_BR", "ptBR"},
        {"pt_PT", "ptPT"},  {"de_DE.UTF-8", "deDE"}, {"fr_FR@euro", "frFR"}, {"enTW", "zhTW"},
        {"en_GB", "enGB"},  {"es_mx", "esMX"},       {"ruRU", "ruRU"},       {"", "enUS"},
        {"xx", "enUS"},     {"English", "enUS"},
    };
    for (const Case& c : cases) EXPECT_EQ(LocaleCodeFromName(c.name), c.code) << c.name;
    EXPECT_EQ(LocaleCodeFromName(static_cast<const char*>(nullptr)), "enUS");
}

// The locale variables of the process, put back afterwards.
class ScopedLocale {
public:
    ScopedLocale() {
        for (int i = 0; i < 4; ++i) {
            const char* value = std::getenv(kNames[i]);
            // The optional keeps an unset variable apart from one set to an empty text, so the
            // destructor can restore either. The value is copied because later changes to the
            // environment may invalidate getenv's pointer.
            saved_[i] = value ? std::optional<std::string>(value) : std::nullopt;
            ::unsetenv(kNames[i]);
        }
    }
    ~ScopedLocale() {
        for (int i = 0; i < 4; ++i) {
            if (saved_[i])
                ::setenv(kNames[i], saved_[i]->c_str(), 1);
            else
                ::unsetenv(kNames[i]);
        }
    }
    static constexpr const char* kNames[4] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

private:
    std::optional<std::string> saved_[4];
};

TEST(InstallerBundle, PreferredLocaleFollowsTheLocaleSettings) {
    ScopedLocale scope;
    struct Case {
        const char* variable;
        const char* value;
        const char* code;
    };
    const Case cases[] = {
        {"LANG", "de_DE.UTF-8", "deDE"}, {"LANG", "pt_BR.UTF-8", "ptBR"},  {"LC_MESSAGES", "pt_PT", "ptPT"},
        {"LC_ALL", "ko_KR", "koKR"},     {"LANGUAGE", "zh_CN:en", "zhCN"}, {"LANG", "C.UTF-8", "enUS"},
        {"LANG", "xx_YY", "enUS"},
    };
    // One variable is set at a time and removed again, so no case sees the setting of another.
    for (const Case& c : cases) {
        ::setenv(c.variable, c.value, 1);
        EXPECT_EQ(GetBundlePreferredLocale(), c.code) << c.variable << "=" << c.value;
        ::unsetenv(c.variable);
    }
    ::setenv("LANG", "fr_FR.UTF-8", 1);
    ::setenv("LANGUAGE", "it", 1);
    // "it" is not in the code table itself; it is first matched to the localisation "Italian",
    // which the table turns into itIT.
    EXPECT_EQ(GetBundlePreferredLocale(), "itIT") << "LANGUAGE comes first";
}

TEST(InstallerBundle, BootstrapFolderIsTheSymbolsOrTheApplications) {
    GetSymbols().Clear();
    const std::string app = GetApplicationFolder();
    ASSERT_FALSE(app.empty());
    EXPECT_EQ(app.back(), '/');
    std::string expected = app;
    // The slashes are turned by hand, so the expected text does not rely on the conversion under
    // test.
    for (char& c : expected)
        if (c == '/') c = '\\';
    EXPECT_EQ(GetBootstrapFolder(), expected);
    // The symbol has no trailing separator, so the result shows that one is added.
    GetSymbols().Set("BootstrapPath", "/boot/strap");
    EXPECT_EQ(GetBootstrapFolder(), "\\boot\\strap\\");
    GetSymbols().Clear();
}

}  // namespace
