#include "Launcher/Core/CommandLine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class CommandLine : public ::testing::Test {
protected:
    void Use(QStringList arguments) {
        arguments.prepend("/Applications/Vexmoor Launcher.app/Contents/MacOS/Vexmoor Launcher");
        Kestrin::SetCommandLineArgumentsSeam(arguments);
    }
    void TearDown() override { Kestrin::SetCommandLineArgumentsSeam({}); }
};

TEST_F(CommandLine, LookupsFollowTheLaunchersRules) {
    struct Case {
        QStringList arguments;
        std::string name, defaultValue;
        bool present;
        std::string value;
    };
    const Case cases[] = {
        // A prefix test: the longer option counts for the lookup but has no "game=" value.
        {{"--gamePath=/x"}, "game", "dflt", true, "dflt"},
        {{"--gamePath=/x"}, "gamePath", "", true, "/x"},
        {{"--tomePath=/a\"b"}, "tomePath", "", true, "/a"},
        {{}, "tomePath", "/d\"efault", false, "/d"},
        {{"--GAME=x"}, "game", "", true, "x"},
        {{"--ui=kyvl", "--ui=osv"}, "ui", "", true, "kyvl"},
        {{"--game="}, "game", "dflt", true, ""},
        {{"--install"}, "install", "no", true, "no"},
        {{"--installer"}, "install", "", true, ""},
        {{"-install"}, "install", "", false, ""},
        {{"x--game=T2"}, "game", "", false, ""},
        {{"--game=T2=enUS"}, "game", "", true, "T2=enUS"},
    };
    for (const Case& c : cases) {
        Use(c.arguments);
        const std::string label = c.arguments.join(' ').toStdString() + " / " + c.name;
        EXPECT_EQ(Kestrin::HasCommandLineOption(c.name), c.present) << label;
        EXPECT_EQ(Kestrin::GetCommandLineOption(c.name, c.defaultValue), c.value) << label;
    }
}

TEST_F(CommandLine, PassThroughDropsOnlyTheLaunchersOwnOptions) {
    Use({"--GAME=x", "-psn_0_123", "--offline", "--igr=/g", "--gamePath=/p", "--tomePath=/t", "--test",
         "--install", "--diskinstall", "--encrypted", "--migrate=/m", "--UI=kyvl", "--gamePathX=1",
         "--autoplay=2", "plain", "--installer"});
    const QStringList expected{"-psn_0_123", "--gamePathX=1", "--autoplay=2", "plain", "--installer"};
    EXPECT_EQ(Kestrin::GetPassThroughArguments(), expected);
}

TEST_F(CommandLine, ProgramPathAloneGivesNothing) {
    Use({});
    EXPECT_TRUE(Kestrin::GetPassThroughArguments().isEmpty());
    EXPECT_FALSE(Kestrin::HasCommandLineOption("game"));
}

}  // namespace
