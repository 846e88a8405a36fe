/*
 * Checks which conversions CheckedFormat fills in and which it copies as text, then the cap on
 * widths and on the result. The last test runs the same rules through FormatLocalized, with a
 * template taken from the localization table.
 */
#include "Agent/AgentInstaller/Source/Base/CheckedFormat.h"

#include <gtest/gtest.h>

#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"

TEST(CheckedFormat, OnlyConversionsThatMatchTheirArgumentAreFormatted) {
    struct Case {
        const char* format;
        std::string expected;
    };
    const std::string name = "file";
    const Case withText[] = {
        {"%s%s%n", "file%s%n"},  // more conversions than arguments; %n never
        {"[%s]", "[file]"},
        {"%d", "%d"},                        // a number asked of a text
        {"%1$s and %1$s", "file and file"},  // positional
        {"%2$s", "%2$s"},                    // position past the arguments
        {"%1$-6s|%1$.2s|%1$6s", "file  |fi|  file"},
        {"%-6s|%.2s", "file  |%.2s"},
        {"100%% %s", "100% file"},
        {"%*d %s", "%*d file"},  // '*' would read an argument: text
        {"%ls", "%ls"},          // a wide text asked of a narrow one
        {"end %", "end %"},
        {"%q", "%q"},
    };
    // Each template gets the single text argument "file", so a second unnumbered conversion has
    // nothing to name.
    for (const Case& c : withText) EXPECT_EQ(CheckedFormat(c.format, {name}), c.expected) << c.format;

    EXPECT_EQ(CheckedFormat("%I64d|%lld|%u|%x", {int64_t(-5000000000LL), int64_t(7), 4294967295u, 255}),
              "-5000000000|7|4294967295|ff");
    // The refused "%d" still uses up "text", which leaves 3 for "%s"; neither fits.
    EXPECT_EQ(CheckedFormat("%d %s", {"text", 3}), "%d %s") << "each conversion names its own argument";
    EXPECT_EQ(CheckedFormat("%.1fMB", {1000.0}), "1000.0MB");
    EXPECT_EQ(CheckedFormat("%f", {5}), "%f") << "an integer is not a double";
    EXPECT_EQ(CheckedFormat("%c%c", {int('o'), int('k')}), "ok");
}

TEST(CheckedFormat, WidthsCannotOutgrowTheResult) {
    EXPECT_EQ(CheckedFormat("%99999999d", {1}), "%99999999d");
    // Both widths are under 4096 and are accepted. The 8000 characters they make are cut to 4095.
    const std::string wide = CheckedFormat("%4000d%4000d", {1, 2});
    EXPECT_EQ(wide.size(), kFormatLimit);
}

TEST(FormatLocalized, ALocalisedTemplateCannotReadArgumentsItWasNotGiven) {
    GetInstallerLocalization().Clear();
    // The first "%s" and "%1$s" both name the path, while the second "%s" has no argument left.
    GetInstallerLocalization().Set("CouldntOpenFile%s", "Could not open %s%s%n (%1$s)");
    EXPECT_EQ(InstallerUtil::FormatLocalized("{CouldntOpenFile%s} {ContactTechSupport}", "a.txt"),
              "Could not open a.txt%s%n (a.txt) <ContactTechSupport>");
    // The table outlives the test, so it is emptied again for the tests that follow.
    GetInstallerLocalization().Clear();
}
