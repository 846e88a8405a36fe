#include "Launcher/Core/Locales.h"

#include <gtest/gtest.h>

TEST(LocaleCodes, ByIndex) {
    struct Case {
        int index;
        bool qtForm;
        const char* code;
    } cases[] = {
        {0, false, "deDE"},  {0, true, "de_DE"},  {3, false, "enUS"},         {3, true, "en_US"},
        {15, false, "zhTW"}, {15, true, "zh_TW"}, {16, false, "public-test"}, {16, true, "public-test"},
        {17, true, "en_US"}, {-1, false, "enUS"}, {1000, false, "enUS"},
    };
    for (const Case& c : cases) EXPECT_STREQ(Kestrin::GetLocaleCode(c.index, c.qtForm), c.code) << c.index;
}
