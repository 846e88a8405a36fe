/*
 * Checks the folder for each known kind and the empty answer for others.
 */
#include "Agent/Util/Folders.h"

#include <gtest/gtest.h>

#include <string>

#include "System/File/File.h"

namespace {

TEST(AgentUtilFolders, KindsGiveTheirFolders) {
    const std::string desktop = Vexmoor::File::StandardFolderPath(Vexmoor::File::StandardFolder::Desktop);
    // With an empty desktop path, kinds 4 and 5 would look the same as the unknown ones.
    ASSERT_FALSE(desktop.empty());
    struct Case {
        int kind;
        std::string folder;
    };
    const Case cases[] = {
        {4, desktop}, {5, desktop}, {9, "/Applications/"}, {0, ""}, {3, ""}, {6, ""}, {10, ""}, {-1, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Agent::Util::GetFolderPath(c.kind), c.folder) << c.kind;
}

}  // namespace
