// The check a patched copy of the Agent passes before it becomes the newest build: its program is
// there, a regular executable file, and what the patch made of it.
#include "Agent/Updating/AgentUpdaterImpl.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "PatchArchiveMaker.h"

namespace {

namespace fs = std::filesystem;
namespace pf = Vexmoor::PatchFixture;

void WriteAgentBundle(const fs::path& folder, const std::string& program, bool executable = true) {
    const fs::path contents = folder / "Agent.app" / "Contents";
    fs::create_directories(contents / "MacOS");
    std::ofstream(contents / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "<key>CFBundleExecutable</key><string>Agent</string>\n</dict>\n</plist>\n";
    std::ofstream(contents / "MacOS" / "Agent", std::ios::binary) << program;
    ::chmod((contents / "MacOS" / "Agent").c_str(), executable ? 0755 : 0644);
}

TEST(CheckPatchedAgentProgram, OnlyAWholeProgramThePatchMadeOrLeftPasses) {
    struct Case {
        const char* name;
        std::string staged;  // the copy's program bytes; "-" none, "->" a link to the running one
        bool executable;
        std::string patchList, deleteList;  // "" and no archive when both are "-"
        bool passes;
    } cases[] = {
        {"the program as the running build has it", "program 100", true, "-", "-", true},
        {"no program", "-", true, "-", "-", false},
        {"a link to the running program", "->", true, "-", "-", false},
        {"a program nobody may run", "program 100", false, "-", "-", false},
        {"a changed program the patch does not name", "program 101", true, "-", "-", false},
        {"a changed program the patch names", "program 101", true,
         "Agent.app\\Contents\\MacOS\\Agent;Patches\\x;base\r\n", "", true},
        {"named in any case", "program 101", true, "AGENT.APP\\contents\\macos\\agent;Patches\\x;base\r\n",
         "", true},
        {"a changed program when the patch names another file", "program 101", true,
         "Agent.app\\Contents\\Resources\\x;Patches\\x;base\r\n", "", false},
        {"a program the patch deletes", "program 100", true, "", "Agent.app\\Contents\\MacOS\\Agent\r\n",
         false},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = fs::temp_directory_path() / ("check" + std::to_string(round++));
        const fs::path running = root / "Agent.100", staging = root / "Agent.100.new";
        WriteAgentBundle(running, "program 100");
        WriteAgentBundle(staging, c.staged == "-" || c.staged == "->" ? "x" : c.staged, c.executable);
        const fs::path program = staging / "Agent.app/Contents/MacOS/Agent";
        if (c.staged == "-") fs::remove(program);
        if (c.staged == "->") {
            fs::remove(program);
            fs::create_symlink(running / "Agent.app/Contents/MacOS/Agent", program);
        }
        std::string payload = (root / "payload.pkv").string();
        if (c.patchList == "-") {
            std::ofstream(payload) << "not an archive";
        } else {
            ASSERT_TRUE(
                pf::WriteArchive(payload, {{"patch.lst", c.patchList}, {"delete.lst", c.deleteList}}));
        }
        const std::string why = Agent::CheckPatchedAgentProgram(staging.string(), running.string(), payload);
        EXPECT_EQ(why.empty(), c.passes) << why;
    }
}

}  // namespace
