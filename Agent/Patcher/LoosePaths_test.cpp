/*
 * Runs a table of paths against one install folder and checks two normalised forms directly. The
 * paths need not exist, since only their text is compared.
 */
#include "Agent/Patcher/LoosePaths.h"

#include <gtest/gtest.h>

namespace Agent {
namespace {

TEST(LoosePaths, InsideTheInstallFolder) {
    struct Case {
        const char* path;
        bool inside;
    } cases[] = {
        {"/games/T2/Data/a.PKV", true},
        {"/games/T2", true},
        {"/games/T2/./Data//b.txt", true},
        {"/games/T2/Data/../Bin/c", true},
        {"/games/T2\\Data\\d.txt", true},
        {"/games/T2/../T3/a", false},
        {"/games/T2/../../etc/passwd", false},
        {"/games/T2/../../../../x", false},
        {"/games/T2x/a", false},
        {"/etc/passwd", false},
        {"Data/a.PKV", false},  // relative: not placed yet
        {"", false},
    };
    // The folder is given with a final separator, which normalising drops, so "/games/T2" itself
    // still counts as inside.
    for (const Case& c : cases) EXPECT_EQ(IsInsideFolder(c.path, "/games/T2/"), c.inside) << c.path;
    EXPECT_FALSE(IsInsideFolder("/games/T2/a", ""));
    EXPECT_EQ(NormalizePatchPath("a/./b/../c//d/"), "a/c/d");
    EXPECT_EQ(NormalizePatchPath("../a"), "");
}

}  // namespace
}  // namespace Agent
