#include "Agent/Patcher/ArchiveNamePattern.h"

#include <gtest/gtest.h>

#include "Agent/Products/Product.h"

namespace Agent {
namespace {

TEST(ArchiveNamePatternTest, GroupsOfTheLastMatch) {
    ArchiveNamePattern final(Product::GetFinalArchivePattern());
    ASSERT_TRUE(final.IsCompiled());
    std::string text;
    int32_t build = 0;
    EXPECT_FALSE(final.GetText("game", &text));  // nothing matched yet
    ASSERT_TRUE(final.Match("Data/T2-100-1234-OSX-FINAL.PKV"));
    EXPECT_TRUE(final.GetText("game", &text));
    EXPECT_EQ(text, "T2");
    EXPECT_TRUE(final.GetNumber("build", &build));
    EXPECT_EQ(build, 1234);
    EXPECT_TRUE(final.GetNumber("srcbuild", &build));
    EXPECT_EQ(build, 100);
    EXPECT_FALSE(final.GetText("dataset", &text));  // no such group
    EXPECT_FALSE(final.HasGroup("dataset"));
    EXPECT_TRUE(final.HasGroup("platform"));
    EXPECT_FALSE(final.Match("T2-100-1234-OSX.PKV"));
    EXPECT_FALSE(final.GetText("game", &text));  // a failed match leaves no groups

    ArchiveNamePattern optional("^(?P<prefix>[a-z]+)-(?:(?P<dataset>[a-z]+)-)?(?P<build>\\d+)\\.pkv$");
    ASSERT_TRUE(optional.Match("patch-12.PKV"));
    EXPECT_TRUE(optional.HasGroup("dataset"));
    EXPECT_FALSE(optional.GetText("dataset", &text));  // took no part: absent
}

// Patterns come with downloaded data: one that does not compile matches nothing, and one that
// backtracks without end stops at the bounds and matches nothing.
TEST(ArchiveNamePatternTest, BadPatternsMatchNothing) {
    ArchiveNamePattern broken("((");
    EXPECT_FALSE(broken.IsCompiled());
    EXPECT_FALSE(broken.Match("anything"));
    ArchiveNamePattern runaway("(?P<prefix>(a+)+)b|a");
    ASSERT_TRUE(runaway.IsCompiled());
    EXPECT_FALSE(runaway.Match(std::string(18, 'a') + "!"));
    EXPECT_TRUE(runaway.Match("aab"));
}

}  // namespace
}  // namespace Agent
