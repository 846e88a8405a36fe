#include "Reporters/VexmoorError/Report/Localisation.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

TEST(Localisation, ChoosesTheFolderOfALocale) {
    struct Case {
        const char* code;
        std::vector<std::string> localizations;
        const char* chosen;
    };
    const Case cases[] = {
        {"frFR", {"en", "fr", "fr-FR"}, "fr-FR"},
        {"frFR", {"en", "fr"}, "fr"},
        {"FRfr", {"en", "fr-fr"}, "fr-fr"},
        {"enUS", {"de", "en", "fr"}, "en"},
        {"esMX", {"es-ES", "es-MX"}, "es-MX"},
        {"esAR", {"es-ES", "es-MX"}, "es-ES"},
        {"jaJP", {"en", "fr"}, ""},
        {"fr", {"en", "fr-FR", "fr"}, "fr"},  // no region: the folder without one
        {"", {"en"}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ChooseLocalization(c.code, c.localizations), c.chosen) << c.code;
    EXPECT_EQ(ChooseLocalization(nullptr, {"en"}), "");
}

TEST(Localisation, ExpandsKeyReferences) {
    const std::map<std::string, std::string> table = {
        {"APP_TITLE", "Vexmoor Error"}, {"NESTED", "@{APP_TITLE} report"}, {"LOOP", "@{LOOP}!"}};
    const TextLookup lookup = [&](const std::string& key) {
        const auto found = table.find(key);
        return found == table.end() ? std::string() : found->second;
    };
    struct Case {
        const char* text;
        const char* expanded;
    };
    const Case cases[] = {
        {"@{APP_TITLE} now", "Vexmoor Error now"},
        {"@ x", "@ x"},
        {"mail@example", "mail@example"},
        {"a @{APP_TITLE", "a @{"},
        {"end @", "end @"},
        {"@{NESTED}", "Vexmoor Error report"},
        {"@{MISSING}.", "."},
        {"@{APP_TITLE}@{APP_TITLE}", "Vexmoor ErrorVexmoor Error"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ExpandLocalizedString(c.text, lookup), c.expanded) << c.text;
    // A text that refers to itself still ends.
    const std::string loop = ExpandLocalizedString("@{LOOP}", lookup);
    EXPECT_LT(loop.size(), 100u);
    EXPECT_EQ(loop.back(), '!');
}

}  // namespace
