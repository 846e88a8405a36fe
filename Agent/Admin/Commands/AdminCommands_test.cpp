/*
 * Drives the administrator commands from JSON text to their effect on disk. FromText turns a text
 * into a command object, Execute does the work, and the tests then look at the return value, the
 * files left behind and the lines logged to standard output. Known install roots, the served user
 * and the product folder lookup belong to the process, not to a test, so fixtures and
 * free-standing tests set them first and put them back at the end. The first half works on
 * temporary trees as whoever runs the tests; the later tests need root, since they hand files to
 * other users and check that ownership decides what a command may touch.
 */
#include "Agent/Admin/Commands/AdminCommands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Agent/Admin/AdminPaths.h"
#include "Agent/Admin/testdata/ThrowawayUsers.h"
#include "Agent/Log/LogFolder.h"
#include "Agent/System/SystemHelpers.h"
#include "Agent/Testing/JsonText.h"
#include "Platform/Foundation/DesktopEntry.h"
#include "System/File/FileTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Agent::Admin::CommandFromJson;
using Agent::Admin::CommandRef;
using Vexmoor::File::Testing::ModeOf;
using Vexmoor::File::Testing::ReadText;
using Vexmoor::File::Testing::TempDir;
using Vexmoor::File::Testing::WriteText;

using AgentTest::ParseObject;

// The outer key of the object names the command and its value holds the parameters. The result can
// be empty, so callers test it before they use it.
CommandRef FromText(const std::string& text) {
    return CommandFromJson(ParseObject(text));
}

// lstat looks at the entry itself, so a symlink counts as present even when its target is gone,
// and a deleted link counts as absent while its target lives on. Any lstat error reads as absent,
// a folder that may not be searched included.
bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// ---- Wire forms ---------------------------------------------------------------------------------

TEST(AdminCatalogueWire, EveryCommandIsRegistered) {
    // The list also holds "create_folder", which has its own header but shares the registry. A new
    // command belongs in this list too.
    for (const char* name :
         {"create_folder", "fix_file_permissions", "fix_folder_permissions", "preallocate_file",
          "disable_firewall", "create_link", "delete_folder", "execute", "move_path", "ping_task",
          "set_process_token", "fix_file_attributes", "delete_file"}) {
        CommandRef command = Agent::Admin::MakeCommand(name);
        ASSERT_TRUE(command) << name;
        // Catches a class that was registered under one name but reports another, which would make
        // Serialize and the log disagree with the wire.
        EXPECT_STREQ(command->GetName(), name);
    }
}

// Parses each text, serializes the command again and compares with the expected form, so one table
// covers both how input is read leniently and which exact key names are written.
TEST(AdminCatalogueWire, ParseThenSerialize) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The rules the rows pin down: keys match in any letter case; unknown keys are dropped; a
    // value of the wrong type becomes the default, so the size "12" gives 0 and an old_path of 5
    // gives an empty string. Numbers are brought into range: -7 becomes 0, 12.9 becomes 12 and
    // 1e12 becomes 2147483647. Launch arguments lose entries that are not strings, while
    // exclusions keep their 3 until execution. Backslashes turn into slashes in folder_path but
    // stay in the file_path of "fix_file_permissions".
    const Case cases[] = {
        {R"({"fix_file_permissions": {"FILE_PATH": "C:\\Games\\x"}})",
         R"({"fix_file_permissions": {"file_path": "C:\\Games\\x"}})"},
        {R"({"fix_folder_permissions": {"Folder_Path": "C:\\Games\\x"}})",
         R"({"fix_folder_permissions": {"folder_path": "C:/Games/x"}})"},
        {R"({"preallocate_file": {"file_size": 5000000000, "file_path": "/g/data"}})",
         R"({"preallocate_file": {"file_path": "/g/data", "file_size": 5000000000}})"},
        {R"({"preallocate_file": {"file_path": "/g/data", "file_size": "12"}})",
         R"({"preallocate_file": {"file_path": "/g/data", "file_size": 0}})"},
        {R"({"preallocate_file": {"file_path": "/g/data", "file_size": -7}})",
         R"({"preallocate_file": {"file_path": "/g/data", "file_size": 0}})"},
        {R"({"disable_firewall": {"application_name": "Game", "application_path": "/g/Game.app"}})",
         R"({"disable_firewall": {"application_path": "/g/Game.app", "application_name": "Game"}})"},
        {R"({"create_link": {"application_id": "id", "description": "d", "working_dir": "/w", "args": "-a",
                             "link": "/l", "target": "/t", "extra": 1}})",
         R"({"create_link": {"target": "/t", "link": "/l", "args": "-a", "working_dir": "/w",
                             "description": "d", "application_id": "id"}})"},
        {R"({"delete_folder": {"exclusion": ["Data", 3], "folder_path": "/g", "relative_path": "x"}})",
         R"({"delete_folder": {"folder_path": "/g", "exclusion": ["Data", 3]}})"},
        {R"({"delete_folder": {"folder_path": "/g", "exclusion": "Data"}})",
         R"({"delete_folder": {"folder_path": "/g", "exclusion": []}})"},
        {R"({"execute": {"launch_arguments": ["-a", 1, "b c"], "Blocking": true, "binary_path": "/g/run"}})",
         R"({"execute": {"binary_path": "/g/run", "blocking": true, "launch_arguments": ["-a", "b c"]}})"},
        {R"({"execute": {"binary_path": "/g/run", "blocking": "yes"}})",
         R"({"execute": {"binary_path": "/g/run", "blocking": false}})"},
        {R"({"move_path": {"new_path": "/n", "old_path": 5}})",
         R"({"move_path": {"old_path": "", "new_path": "/n"}})"},
        {R"({"ping_task": {"anything": 1}})", R"({"ping_task": {}})"},
        {R"({"set_process_token": {"process_token_value": true, "process_id": 12.9, "process_token_string": "t"}})",
         R"({"set_process_token": {"process_id": 12, "process_token_string": "t", "process_token_value": true}})"},
        {R"({"set_process_token": {"process_id": 1e12}})",
         R"({"set_process_token": {"process_id": 2147483647, "process_token_string": "",
                                   "process_token_value": false}})"},
        {R"({"fix_file_attributes": {"file_attributes": 32, "file_path": "/g/f"}})",
         R"({"fix_file_attributes": {"file_path": "/g/f", "file_attributes": 32}})"},
        {R"({"delete_file": {"file_name": "/g/f", "root": "desktop", "relative_path": "x"}})",
         R"({"delete_file": {"file_name": "/g/f"}})"},
    };
    for (const Case& c : cases) {
        CommandRef command = FromText(c.in);
        ASSERT_TRUE(command) << c.in;
        ::Json::Object written;
        // Serialize adds the outer name key as well as the parameters, so an empty object is
        // enough to start from.
        command->Serialize(written);
        // The expected text is parsed and written by the same writer as the result, so line breaks
        // and spacing in the table do not count.
        EXPECT_EQ(::Json::Write(::Json::Element(written)), ::Json::Write(::Json::Element(ParseObject(c.out))))
            << c.in;
    }
}

// ---- Execution on temporary trees ---------------------------------------------------------------

// temp/{Games (a known root), outside}
class AdminCatalogueExecute : public ::testing::Test {
protected:
    void SetUp() override {
        // The two folders are siblings, so that a ".." or a symlink inside the root can lead to a
        // real place outside it. Only Games is registered.
        root_ = temp_ / "Games";
        outside_ = temp_ / "outside";
        fs::create_directories(root_);
        fs::create_directories(outside_);
        Agent::Admin::AddKnownRoot(root_);
        savedLookup_ = Agent::GetProductFolderLookup();
    }
    // The lookup is process-wide and the product records install theirs at start: cases that
    // replace it put that one back, not an empty one.
    void TearDown() override {
        // Known roots outlive the fixture object, so the one added in SetUp is taken out again;
        // otherwise later tests in the same process would still accept paths below it.
        Agent::Admin::RemoveKnownRoot(root_);
        Agent::SetProductFolderLookup(savedLookup_);
    }

    // False can mean a command that was not made or one that failed. The expectation tells them
    // apart: a mistyped name in a test that expects refusal is reported instead of passing as a
    // refusal.
    bool Run(const std::string& json) {
        CommandRef command = FromText(json);
        EXPECT_TRUE(command) << json;
        return command && command->Execute();
    }
    // Adds the quotes but escapes nothing, so the path must hold no quote, backslash or control
    // character.
    static std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

    AgentTest::ScopedLogFolder logs_;
    TempDir temp_;
    std::string root_;
    std::string outside_;
    Agent::ProductFolderLookup savedLookup_;
};

TEST_F(AdminCatalogueExecute, DeleteFile) {
    struct Case {
        const char* name;
        std::string path;
        bool expected;
        std::string gone;  // empty: nothing may disappear
    };
    WriteText(root_ + "/inside.txt", "i");
    WriteText(outside_ + "/victim.txt", "v");
    fs::create_symlink(outside_ + "/victim.txt", root_ + "/link");
    // Gives a path whose text starts with the root while the file it reaches lies outside, which a
    // comparison of path prefixes alone would accept.
    fs::create_symlink(outside_, root_ + "/outsideLink");
    // Three rows reach or name the victim outside in different ways: directly, by ".." after the
    // root's own prefix, and through a linked folder. The link row differs from the linked folder
    // row in that the link is the last part of the path, so the entry to delete lies in the root
    // itself.
    const Case cases[] = {
        {"Inside", root_ + "/inside.txt", true, root_ + "/inside.txt"},
        {"Outside", outside_ + "/victim.txt", false, ""},
        {"DotDot", root_ + "/../outside/victim.txt", false, ""},
        {"ThroughALinkedFolder", root_ + "/outsideLink/victim.txt", false, ""},
        {"LinkGoesAsALink", root_ + "/link", true, root_ + "/link"},
        {"Relative", "Games/inside.txt", false, ""},
        {"Empty", "", false, ""},
    };
    for (const Case& c : cases) {
        // Successful rows delete what later rows may need, so both entries are restored before
        // each run and the order of the rows does not matter.
        WriteText(root_ + "/inside.txt", "i");
        if (!Exists(root_ + "/link")) fs::create_symlink(outside_ + "/victim.txt", root_ + "/link");
        EXPECT_EQ(Run(R"({"delete_file": {"file_name": )" + Quoted(c.path) + "}}"), c.expected) << c.name;
        if (!c.gone.empty()) {
            EXPECT_FALSE(Exists(c.gone)) << c.name;
        }
        // Checked after the successful rows too: deleting the link by following it would take the
        // victim and still leave the row's return value as expected.
        EXPECT_EQ(ReadText(outside_ + "/victim.txt"), "v") << c.name;
    }
}

// A file can be named by a root kind, a product and a relative path instead of file_name. Here
// "game_uid" resolves to Games/Game, and "Data/old.pkv" is joined to it.
TEST_F(AdminCatalogueExecute, DeleteFileUnderNamedRoot) {
    const std::string game = root_ + "/Game";
    fs::create_directories(game + "/Data");
    WriteText(game + "/Data/old.pkv", "x");
    // The lambda refers to the local variable game, while the lookup is kept for the whole
    // process. It stays usable only because TearDown replaces it right after this body ends.
    Agent::SetProductFolderLookup([&](const char* product, std::string* folder) {
        // Returning false reports an unknown product and leaves the folder untouched.
        if (std::string(product) != "game_uid") return false;
        *folder = game;
        return true;
    });
    EXPECT_TRUE(Run(R"({"delete_file": {"file_name": "", "root": "install_dir", "source_uri": "game_uid",
                                         "relative_path": "Data/old.pkv"}})"));
    EXPECT_FALSE(Exists(game + "/Data/old.pkv"));
    // An unknown root leaves the path empty, which names nothing.
    WriteText(game + "/Data/old.pkv", "x");
    // The file was written again just before, so its survival checked below shows that nothing was
    // deleted, not that nothing was there.
    EXPECT_FALSE(Run(R"({"delete_file": {"root": "install_dir", "source_uri": "other",
                                          "relative_path": "Data/old.pkv"}})"));
    // A relative path may not climb out of the root it names.
    WriteText(outside_ + "/victim.txt", "v");
    // From Games/Game the two ".." lead to the temporary folder, so the path names the existing
    // victim file. The refusal therefore comes from the place, not from a missing file.
    EXPECT_FALSE(Run(R"({"delete_file": {"root": "install_dir", "source_uri": "game_uid",
                                          "relative_path": "../../outside/victim.txt"}})"));
    EXPECT_TRUE(Exists(game + "/Data/old.pkv"));
    EXPECT_TRUE(Exists(outside_ + "/victim.txt"));
}

TEST_F(AdminCatalogueExecute, DeleteFolder) {
    const std::string game = root_ + "/Game";
    fs::create_directories(game + "/Saves/slot1");
    fs::create_directories(game + "/Data");
    WriteText(game + "/Saves/slot1/s.sav", "s");
    WriteText(game + "/Data/d.pkv", "d");
    WriteText(outside_ + "/o.txt", "o");
    fs::create_symlink(outside_, root_ + "/linkedFolder");

    // The first folder lies outside, the second is a link in the root that leads there. Unlike
    // "delete_file", which removes a link as an entry, "delete_folder" refuses the link, and the
    // file behind it must still exist.
    EXPECT_FALSE(Run(R"({"delete_folder": {"folder_path": )" + Quoted(outside_) + "}}"));
    EXPECT_FALSE(Run(R"({"delete_folder": {"folder_path": )" + Quoted(root_ + "/linkedFolder") + "}}"));
    EXPECT_TRUE(Exists(outside_ + "/o.txt"));

    // Exclusions are relative to the folder being deleted, and the 7 is skipped as it is no
    // string. Keeping Saves/slot1 means its parents Saves and Game have to stay as well, while
    // Data goes. The command still counts as done although the folder itself remains.
    EXPECT_TRUE(Run(R"({"delete_folder": {"folder_path": )" + Quoted(game) +
                    R"(, "exclusion": [7, "Saves/slot1"]}})"));
    EXPECT_TRUE(Exists(game + "/Saves/slot1/s.sav"));
    EXPECT_FALSE(Exists(game + "/Data"));

    // Answers for any product name, since this part is about joining the relative path and not
    // about the lookup.
    Agent::SetProductFolderLookup([&](const char*, std::string* folder) {
        *folder = game;
        return true;
    });
    // Names Saves through the product root and gives no exclusion, so the slot spared by the
    // previous command is deleted now.
    EXPECT_TRUE(Run(R"({"delete_folder": {"root": "install_dir", "source_uri": "game_uid",
                                           "relative_path": "Saves"}})"));
    EXPECT_FALSE(Exists(game + "/Saves"));
}

TEST_F(AdminCatalogueExecute, PermissionRepairStaysInsideAndAddsOwnerBitsOnly) {
    const std::string game = root_ + "/Game";
    // The modes set below leave Locked and its file without any bits and the program without owner
    // write. For a user other than root, the folder must be opened before the file in it can be
    // reached at all.
    fs::create_directories(game + "/Locked");
    WriteText(game + "/Locked/data.pkv", "d");
    WriteText(game + "/run", "#!/bin/sh\n");
    WriteText(outside_ + "/o.txt", "o");
    ::chmod((game + "/run").c_str(), 0500);
    ::chmod((game + "/Locked/data.pkv").c_str(), 0000);
    ::chmod((game + "/Locked").c_str(), 0000);
    ::chmod((outside_ + "/o.txt").c_str(), 0000);
    // A link inside the root that leads out, used for the refusals at the end.
    fs::create_symlink(outside_, root_ + "/escape");

    EXPECT_TRUE(Run(R"({"fix_folder_permissions": {"folder_path": )" + Quoted(game) + "}}"));
    // Missing owner bits are added by kind: a folder goes from 0000 to 0700, a plain file from
    // 0000 to 0600, and the program from 0500 to 0700, keeping its execute bit.
    EXPECT_EQ(ModeOf(game + "/Locked"), 0700u);
    EXPECT_EQ(ModeOf(game + "/Locked/data.pkv"), 0600u);
    EXPECT_EQ(ModeOf(game + "/run"), 0700u);
    // The mask 0022 is write for the group and for others, which the repair must not grant. The
    // iterator does not enter symlinked folders by default, so the walk stays in the root; the
    // links themselves are passed over because their own mode says nothing about the repair.
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
        if (!entry.is_symlink()) {
            EXPECT_EQ(ModeOf(entry.path().string()) & 0022, 0u) << entry.path();
        }
    }
    ::chmod((game + "/Locked/data.pkv").c_str(), 0000);
    // The single-file command must reach the same 0600 as the walk over the folder did.
    EXPECT_TRUE(Run(R"({"fix_file_permissions": {"file_path": )" + Quoted(game + "/Locked/data.pkv") + "}}"));
    EXPECT_EQ(ModeOf(game + "/Locked/data.pkv"), 0600u);

    // The outside folder and file are named once directly and once through the link. Both commands
    // get every path, so neither can be used to get round a refusal by the other.
    for (const std::string& path :
         {outside_, outside_ + "/o.txt", root_ + "/escape", root_ + "/escape/o.txt"}) {
        EXPECT_FALSE(Run(R"({"fix_folder_permissions": {"folder_path": )" + Quoted(path) + "}}")) << path;
        EXPECT_FALSE(Run(R"({"fix_file_permissions": {"file_path": )" + Quoted(path) + "}}")) << path;
    }
    // The mode is still the 0000 set at the start, so the refusals came before any change.
    EXPECT_EQ(ModeOf(outside_ + "/o.txt"), 0000u);
}

// Follows one file through both directions: 0444 gains owner write with the value 32 and becomes
// 0644, then loses it with the value 1 and is 0444 again. Group and others keep their read bits
// throughout.
TEST_F(AdminCatalogueExecute, FileAttributes) {
    const std::string file = root_ + "/file";
    WriteText(file, "f");
    ::chmod(file.c_str(), 0444);
    EXPECT_TRUE(
        Run(R"({"fix_file_attributes": {"file_path": )" + Quoted(file) + R"(, "file_attributes": 32}})"));
    EXPECT_EQ(ModeOf(file), 0644u);
    EXPECT_TRUE(
        Run(R"({"fix_file_attributes": {"file_path": )" + Quoted(file) + R"(, "file_attributes": 1}})"));
    EXPECT_EQ(ModeOf(file), 0444u);
    WriteText(outside_ + "/o", "o");
    ::chmod((outside_ + "/o").c_str(), 0444);
    // Uses the value that would add owner write, so a change made despite the refusal would show
    // as 0644.
    EXPECT_FALSE(Run(R"({"fix_file_attributes": {"file_path": )" + Quoted(outside_ + "/o") +
                     R"(, "file_attributes": 32}})"));
    EXPECT_EQ(ModeOf(outside_ + "/o"), 0444u);
}

TEST_F(AdminCatalogueExecute, MoveAndLink) {
    WriteText(root_ + "/a", "a");
    // Takes the two paths in the order from, to and returns what the command returned.
    const auto move = [&](const std::string& from, const std::string& to) {
        return Run(R"({"move_path": {"old_path": )" + Quoted(from) + R"(, "new_path": )" + Quoted(to) + "}}");
    };
    EXPECT_TRUE(move(root_ + "/a", root_ + "/b"));
    EXPECT_EQ(ReadText(root_ + "/b"), "a");
    // Both ends of a move are checked on their own: here the source is in the root and the
    // destination outside, and two lines further on it is the other way round.
    EXPECT_FALSE(move(root_ + "/b", outside_ + "/b"));
    WriteText(outside_ + "/o", "o");
    EXPECT_FALSE(move(outside_ + "/o", root_ + "/o"));
    WriteText(root_ + "/c", "c");
    EXPECT_FALSE(move(root_ + "/b", root_ + "/c"));  // an existing destination is never replaced
    // The content proves that the file at the destination was not overwritten before the command
    // gave up.
    EXPECT_EQ(ReadText(root_ + "/c"), "c");

    const auto link = [&](const std::string& target, const std::string& at) {
        return Run(R"({"create_link": {"target": )" + Quoted(target) + R"(, "link": )" + Quoted(at) + "}}");
    };
    EXPECT_TRUE(link(root_ + "/b", root_ + "/b alias"));
    // The alias is a desktop entry, a text file that names its target. Were it a symlink, this
    // would read the "a" of the target and the parse below would not give the path.
    const std::string data = ReadText(root_ + "/b alias");
    EXPECT_EQ(Vexmoor::Platform::Foundation::ReadDesktopEntryTarget(data.data(), data.size()), root_ + "/b");
    // Outside the roots only a folder of the user served takes a link (see CommandWork_test).
    Agent::Admin::SetServedUser(::geteuid() + 1);
    // The effective user plus one cannot be the owner of the folders this test made, so the
    // outside folder is not one of the served user's and the link is refused.
    EXPECT_FALSE(link(root_ + "/b", outside_ + "/alias"));
    // TearDown of this fixture leaves the served user alone, so the test resets it itself, before
    // further expectations run.
    Agent::Admin::SetServedUser(uid_t(-1));
    EXPECT_FALSE(Exists(outside_ + "/alias"));
    // The link place is allowed this time, so the refusal comes from the target outside the roots.
    EXPECT_FALSE(link(outside_ + "/o", root_ + "/o alias"));
}

TEST_F(AdminCatalogueExecute, PreallocateOnlyInside) {
    // Without root the command would fail for lack of the right and not because of the path, so
    // neither half would tell anything.
    if (::geteuid() != 0) GTEST_SKIP() << "fast preallocation is kept to root";
    EXPECT_TRUE(Run(R"({"preallocate_file": {"file_path": )" + Quoted(root_ + "/data") +
                    R"(, "file_size": 1048576}})"));
    EXPECT_EQ(fs::file_size(root_ + "/data"), 1048576u);
    EXPECT_FALSE(Run(R"({"preallocate_file": {"file_path": )" + Quoted(outside_ + "/data") +
                     R"(, "file_size": 1048576}})"));
    // A refusal must come before the file is opened for creation; an empty file left here would
    // mean the check came too late.
    EXPECT_FALSE(Exists(outside_ + "/data"));
}

TEST_F(AdminCatalogueExecute, ExecuteOnlyProgramsInside) {
    // The script writes each argument on a line of its own into the marker file, which shows both
    // that it ran and where one argument ends and the next begins.
    const auto script = [](const std::string& path, const std::string& marker) {
        WriteText(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + marker + "\"\n");
        ::chmod(path.c_str(), 0755);
    };
    script(root_ + "/run", temp_ / "ran");
    script(outside_ + "/evil", temp_ / "evil-ran");
    const std::string bundle = root_ + "/Tool.app";
    fs::create_directories(bundle + "/Contents/MacOS");
    // The bundle lies in the root and its property list names Tool as the program, but that entry
    // is a link to the script outside. Checking the bundle path alone would let the outside script
    // run.
    fs::create_symlink(outside_ + "/evil", bundle + "/Contents/MacOS/Tool");
    WriteText(bundle + "/Contents/Info.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
              "<key>CFBundleExecutable</key><string>Tool</string>\n</dict>\n</plist>\n");

    // The temporary folder is open to every user: as root its program is refused.
    const bool root = ::geteuid() == 0;
    EXPECT_EQ(Run(R"({"execute": {"binary_path": )" + Quoted(root_ + "/run") +
                  R"(, "blocking": true, "launch_arguments": ["-x", "two words"]}})"),
              !root);
    // With blocking set, the marker can be checked as soon as Run returns. It must agree with the
    // return value: present for an ordinary user, absent for root.
    EXPECT_EQ(Exists(temp_ / "ran"), !root);
    if (!root) {
        // "two words" stays on one line, so the arguments went to the program as a vector and were
        // not split at spaces by a shell.
        EXPECT_EQ(ReadText(temp_ / "ran"), "-x\ntwo words\n");
    }
    EXPECT_FALSE(
        Run(R"({"execute": {"binary_path": )" + Quoted(outside_ + "/evil") + R"(, "blocking": true}})"));
    EXPECT_FALSE(Run(R"({"execute": {"binary_path": )" + Quoted(bundle) + R"(, "blocking": true}})"));
    // Covers both refusals above, as the bundle's link leads to the same script that was named
    // directly.
    EXPECT_FALSE(Exists(temp_ / "evil-ran"));
}

// As root, "execute" runs only a program that no user could have replaced: the program and every
// folder above it belong to root and nobody else may write to them.
TEST(AdminCatalogueExecuteAsRoot, OnlyProgramsNoUserCouldReplace) {
    if (::geteuid() != 0) GTEST_SKIP() << "the rule holds for programs run as root";
    AgentTest::ScopedLogFolder logs;
    // A folder whose whole chain belongs to root and is closed to others, unlike the temporary
    // folder (which may also hold the build folder).
    auto closedToOthers = [](std::filesystem::path folder) {
        for (;; folder = folder.parent_path()) {
            struct stat st;
            if (::stat(folder.c_str(), &st) != 0 || st.st_uid != 0 || (st.st_mode & 022) != 0) return false;
            // Tested after the checks, so that / itself is judged too. It also ends the loop,
            // because the parent of / is / again.
            if (folder == folder.root_path()) return true;
        }
    };
    std::string parent;
    // (Folders inside /opt may be install roots; /run and /root may not.)
    for (const char* candidate : {VEXMOOR_BINARY_DIR, "/opt"}) {
        if (closedToOthers(candidate)) {
            parent = candidate;
            break;
        }
    }
    // Without such a folder even the RootOnly row would be refused, so the table could not tell
    // the cases apart.
    if (parent.empty()) GTEST_SKIP() << "no folder here whose chain is closed to others";
    std::string pattern = parent + "/admin-execute-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs the writable buffer of the string
    // and not a constant.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // Copied after the call, when pattern holds the real name. The new folder starts as 0700; the
    // mode set next lets others read and enter it but leaves writing to root alone.
    const std::string base = pattern;
    ::chmod(base.c_str(), 0755);
    // If the root were not accepted, each row would be refused for its path and the owner and mode
    // rules would not be reached.
    ASSERT_TRUE(Agent::Admin::AddKnownRoot(base));
    // The why field is a piece of the reason expected in the log; it stays empty for the row that
    // runs.
    struct Case {
        const char* name;
        mode_t folderMode;
        uid_t folderOwner;
        mode_t programMode;
        uid_t programOwner;
        bool runs;
        const char* why;
    };
    // Each row after the first departs from RootOnly in one point, so the logged reason can be
    // tied to it. 0775 & 022 leaves 020, enough for a refusal. The sticky bit in 01777 does not
    // help: it limits deleting and renaming, but others may still create entries in the folder.
    const Case cases[] = {
        {"RootOnly", 0755, 0, 0755, 0, true, ""},
        {"ProgramWritableByTheGroup", 0755, 0, 0775, 0, false, "is writable by others than root"},
        {"ProgramOfAnotherUser", 0755, 0, 0755, 65534, false, "does not belong to root"},
        {"FolderWritableByEveryone", 0777, 0, 0755, 0, false, "is writable by others than root"},
        {"StickyFolderLikeTmp", 01777, 0, 0755, 0, false, "is writable by others than root"},
        {"FolderOfAnotherUser", 0755, 65534, 0755, 0, false, "does not belong to root"},
    };
    for (const Case& c : cases) {
        // The row name gives each case its own folder and marker. The marker lies beside the
        // folder under test, so the mode and owner of that folder play no part in writing it.
        const std::string folder = base + "/" + c.name;
        const std::string program = folder + "/run";
        const std::string marker = base + "/" + c.name + ".ran";
        fs::create_directories(folder);
        WriteText(program, "#!/bin/sh\n: > \"" + marker + "\"\n");
        ::chmod(program.c_str(), c.programMode);
        ::chown(program.c_str(), c.programOwner, 0);
        ::chmod(folder.c_str(), c.folderMode);
        ::chown(folder.c_str(), c.folderOwner, 0);
        CommandRef command =
            FromText(R"({"execute": {"binary_path": ")" + program + R"(", "blocking": true}})");
        ASSERT_TRUE(command);
        // Text still in the buffer would otherwise be written into the captured output and mix
        // with the command's lines.
        fflush(stdout);
        ::testing::internal::CaptureStdout();
        const bool ran = command->Execute();
        // Pushes the command's own buffered lines out while the capture still stands.
        fflush(stdout);
        const std::string errors = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(ran, c.runs) << c.name;
        // Checked beside the return value, because a program that ran although the command
        // reported failure would break the rule just as much.
        EXPECT_EQ(Exists(marker), c.runs) << c.name;
        if (!c.runs) {
            // A refusal must name the command and the program in one line and give the reason, so
            // that the log alone explains why nothing ran.
            EXPECT_NE(errors.find("Refused operation: execute binaryPath=\"" + program + "\""),
                      std::string::npos)
                << c.name << errors;
            EXPECT_NE(errors.find(c.why), std::string::npos) << c.name << errors;
        }
    }
    // There is no fixture here to undo the root and the folder, so the test does it itself.
    Agent::Admin::RemoveKnownRoot(base);
    fs::remove_all(base);
}

// Commands without a counterpart still parse and run but report failure, so the sender learns that
// nothing was done. "ping_task" does nothing either, yet succeeds.
TEST_F(AdminCatalogueExecute, NoCounterpartOnThisPlatform) {
    EXPECT_FALSE(Run(R"({"disable_firewall": {"application_path": )" + Quoted(root_ + "/Game.app") + "}}"));
    EXPECT_FALSE(Run(R"({"set_process_token": {"process_id": 1, "process_token_string": "t"}})"));
    EXPECT_TRUE(Run(R"({"ping_task": {}})"));
    // Calls the functions directly, without the JSON form, to show that they report failure
    // themselves.
    EXPECT_EQ(Agent::Admin::AddFirewallException((root_ + "/Game.app").c_str(), "Game"),
              Agent::Admin::kResultFailed);
    EXPECT_EQ(Agent::Admin::SetProcessToken(1, "t", true, false), Agent::Admin::kResultFailed);
}

TEST_F(AdminCatalogueExecute, LogLines) {
    WriteText(root_ + "/f", "f");
    struct Case {
        std::string json;
        std::string line;
    };
    const std::string f = root_ + "/f";
    // Optional link fields appear only when they are set, as the two "create_link" rows show.
    // Launch arguments are joined by a real line break, and quotes inside them are dropped, so say
    // "hi" is logged as say hi. Sizes are written in full: 5000000000 does not fit 32 bits.
    const Case cases[] = {
        {R"({"fix_file_permissions": {"file_path": )" + Quoted(f) + "}}",
         "Executing operation: fix_file_permissions filePath=\"" + f + "\"\n"},
        {R"({"fix_folder_permissions": {"folder_path": )" + Quoted(root_) + "}}",
         "Executing operation: fix_folder_permissions --folderPath=\"" + root_ + "\"\n"},
        {R"({"preallocate_file": {"file_path": "/x", "file_size": 5000000000}})",
         "Executing operation: preallocate_file --filePath=\"/x\" --fileSize=5000000000\n"},
        {R"({"create_link": {"target": "/t", "link": "/l", "args": "-a", "description": "d"}})",
         "Executing operation: create_link target=\"/t\" link=\"/l\" args=\"-a\" description=\"d\"\n"},
        {R"({"create_link": {"target": "/t", "link": "/l", "working_dir": "/w", "application_id": "i"}})",
         "Executing operation: create_link target=\"/t\" link=\"/l\" workingDir=\"/w\" "
         "application_id=\"i\"\n"},
        {R"({"delete_folder": {"folder_path": "/x"}})",
         "Executing operation: delete_folder folderPath=\"/x\"\n"},
        {R"({"execute": {"binary_path": "/x", "launch_arguments": ["-a", "say \"hi\""]}})",
         "Executing operation: execute binaryPath=\"/x\" launchArguments=\"-a\nsay hi\" "
         "blocking=\"false\"\n"},
        {R"({"move_path": {"old_path": "/a", "new_path": "/b"}})",
         "Executing operation: move_path oldPath=\"/a\" newPath=\"/b\"\n"},
        {R"({"set_process_token": {"process_id": 42, "process_token_string": "t", "process_token_value": true}})",
         "Executing operation: set_process_token --processID=42 --processTokenString=\"t\" "
         "--processTokenValue=true\n"},
        {R"({"fix_file_attributes": {"file_path": "/x", "file_attributes": 32}})",
         "Executing operation: fix_file_attributes filePath=\"/x\" fileAttributes=32\n"},
        {R"({"delete_file": {"file_name": "/x"}})", "Executing operation: delete_file filename=\"/x\"\n"},
        // A line break in a value never starts a line of its own.
        {R"({"delete_file": {"file_name": "/x\nforged"}})",
         "Executing operation: delete_file filename=\"/x\\nforged\"\n"},
        {R"({"execute": {"binary_path": "/x\r\ny", "launch_arguments": ["-a\nforged", "b"]}})",
         "Executing operation: execute binaryPath=\"/x\\r\\ny\" launchArguments=\"-a\\nforged\nb\" "
         "blocking=\"false\"\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        // The return value is left aside, since the line must be written whether the command
        // succeeds or is refused.
        Run(c.json);
        const std::string out = testing::internal::GetCapturedStdout();
        // The line comes first, before anything the command does or refuses.
        EXPECT_EQ(out.substr(0, c.line.size()), c.line) << c.json;
    }
}

// ---- Folders of root and of other users ---------------------------------------------------------

// What a tree holds: every entry with owner, group, mode and content.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    // Keyed by path, so two snapshots compare equal whatever order the folder is listed in. The
    // starting folder gets no entry of its own; the map covers what lies below it.
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        // st_mode includes the file type, so an entry replaced by one of another kind shows even
        // with equal permissions. A file of user and group 0 with mode 0600 that holds x gives
        // "0:0 33152 x".
        std::string facts =
            std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " + std::to_string(st.st_mode);
        // Links, folders and special files have no text to read here; for them owner, group and
        // mode have to do.
        if (S_ISREG(st.st_mode)) facts += " " + ReadText(entry.path().string());
        entries[entry.path().string()] = facts;
    }
    return entries;
}

// Makes the user's number the group as well, which takes root. A failed assertion ends this helper
// but not the test that called it.
void Own(const std::string& path, uid_t user, mode_t mode) {
    ASSERT_EQ(::chown(path.c_str(), user, user), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// The administrator Agent working for user A, as root, beside user B.
class AdminCatalogueOwnership : public ::testing::Test {
protected:
    // From here on the commands act for user A: files of other users, root among them, are out of
    // bounds even inside A's own folders.
    void SetUp() override { Agent::Admin::SetServedUser(AdminTest::kUserA); }
    void TearDown() override {
        // The tests register different roots, so whatever is known at the end is removed instead
        // of a fixed list.
        for (const std::string& root : Agent::Admin::GetKnownRoots()) Agent::Admin::RemoveKnownRoot(root);
        Agent::Admin::SetServedUser(uid_t(-1));
    }

    // Every command fails, and what it named is as it was.
    static void ExpectAllRefused(const std::vector<std::string>& commands) {
        // Checks the failure only; the callers compare snapshots to show that nothing changed. The
        // assertion on the command keeps a mistyped name from counting as a refusal.
        for (const std::string& text : commands) {
            CommandRef command = FromText(text);
            ASSERT_TRUE(command) << text;
            EXPECT_FALSE(command->Execute()) << text;
        }
    }
    static std::string Q(const std::string& path) { return "\"" + path + "\""; }

    AgentTest::ScopedLogFolder logs_;
};

// B's folder outside B's home is no install folder of A's, and a file B put into A's folder open
// to everyone is B's still: nothing of B's is moved, given away, changed or deleted; nor is a
// folder of root's inside A's folder.
TEST_F(AdminCatalogueOwnership, AnotherUsersFilesStayTheirs) {
    ADMIN_TEST_WITH_THROWAWAY_USERS();
    TempDir temp;
    ::chmod(temp.path().c_str(), 0755);
    const std::string product = temp / "Product";
    const std::string others = temp / "Others";
    fs::create_directories(product + "/Shared");
    fs::create_directories(others + "/Sub");
    WriteText(others + "/secret", "b's secret");
    WriteText(others + "/Sub/inner", "b's inner");
    WriteText(product + "/Shared/b-file", "b's file");
    WriteText(product + "/own", "a's own");
    for (const std::string& path : {others, others + "/Sub"}) Own(path, AdminTest::kUserB, 0755);
    for (const std::string& path : {others + "/secret", others + "/Sub/inner", product + "/Shared/b-file"})
        Own(path, AdminTest::kUserB, 0600);
    Own(product, AdminTest::kUserA, 0755);
    // Mode 0777 lets anyone put files here, which is how a file of B's comes to lie in a folder of
    // A's.
    Own(product + "/Shared", AdminTest::kUserA, 0777);
    // Mode 0 gives the repair at the end of the test something visible to do.
    Own(product + "/own", AdminTest::kUserA, 0);
    // Root's own folder inside A's (as the administrator Agent keeps its logs): root's still.
    fs::create_directories(product + "/RootOnly");
    WriteText(product + "/RootOnly/secret", "root's secret");
    ::chmod((product + "/RootOnly").c_str(), 0700);
    ::chmod((product + "/RootOnly/secret").c_str(), 0600);
    // Taken once owners and modes are final and before any root is registered, so a change made by
    // the registration itself would show as well.
    const auto othersBefore = Snapshot(others);
    const auto sharedBefore = Snapshot(product + "/Shared");
    const auto rootsBefore = Snapshot(product + "/RootOnly");

    // B's folder is refused as a root and A's is accepted. The commands on Others therefore fail
    // for lying outside, while those below Product must fail because of who owns the entry.
    EXPECT_EQ(Agent::Admin::RegisterInstallRoot(others), Agent::Admin::RootRefusal::NotTheUsers);
    EXPECT_EQ(Agent::Admin::RegisterInstallRoot(product), Agent::Admin::RootRefusal::None);
    const std::string bFile = product + "/Shared/b-file";
    // The folder repair on Product itself is refused although the folder is A's, because the tree
    // below it holds entries of B and of root. The "create_link" row names a link place already
    // taken by B's file, which must not be replaced.
    ExpectAllRefused({
        R"({"move_path": {"old_path": )" + Q(others + "/secret") + R"(, "new_path": )" +
            Q(product + "/stolen") + "}}",
        R"({"delete_folder": {"folder_path": )" + Q(others) + "}}",
        R"({"fix_folder_permissions": {"folder_path": )" + Q(others) + "}}",
        R"({"fix_file_permissions": {"file_path": )" + Q(bFile) + "}}",
        R"({"fix_folder_permissions": {"folder_path": )" + Q(product + "/Shared") + "}}",
        R"({"fix_file_attributes": {"file_path": )" + Q(bFile) + R"(, "file_attributes": 1}})",
        R"({"delete_file": {"file_name": )" + Q(bFile) + "}}",
        R"({"move_path": {"old_path": )" + Q(bFile) + R"(, "new_path": )" + Q(product + "/mine") + "}}",
        R"({"delete_folder": {"folder_path": )" + Q(product + "/Shared") + "}}",
        R"({"create_link": {"target": )" + Q(product) + R"(, "link": )" + Q(bFile) + "}}",
        R"({"preallocate_file": {"file_path": )" + Q(bFile) + R"(, "file_size": 4096}})",
        R"({"fix_folder_permissions": {"folder_path": )" + Q(product) + "}}",
        R"({"fix_folder_permissions": {"folder_path": )" + Q(product + "/RootOnly") + "}}",
        R"({"delete_folder": {"folder_path": )" + Q(product + "/RootOnly") + "}}",
        R"({"move_path": {"old_path": )" + Q(product + "/RootOnly") + R"(, "new_path": )" +
            Q(product + "/Taken") + "}}",
    });
    EXPECT_EQ(Snapshot(product + "/RootOnly"), rootsBefore);
    EXPECT_EQ(Snapshot(others), othersBefore);
    EXPECT_EQ(Snapshot(product + "/Shared"), sharedBefore);
    // The destinations of two refused moves: a copy made before the refusal would have left a file
    // here while the source still looked unchanged.
    EXPECT_FALSE(Exists(product + "/stolen"));
    EXPECT_FALSE(Exists(product + "/mine"));

    // A's own file is repaired as before.
    CommandRef fix = FromText(R"({"fix_file_permissions": {"file_path": )" + Q(product + "/own") + "}}");
    ASSERT_TRUE(fix);
    EXPECT_TRUE(fix->Execute());
    EXPECT_EQ(ModeOf(product + "/own"), 0600u);
    // A file the command makes is A's from the start, so A's commands may work on it again.
    for (int round = 0; round < 2; ++round) {
        // The first round creates the file, the second meets it as an existing one. If the first
        // had left it to root, the second would be refused as the command on B's file was.
        CommandRef reserve = FromText(R"({"preallocate_file": {"file_path": )" + Q(product + "/reserved") +
                                      R"(, "file_size": 4096}})");
        ASSERT_TRUE(reserve);
        EXPECT_TRUE(reserve->Execute()) << round;
        struct stat st {};
        EXPECT_EQ(::lstat((product + "/reserved").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, AdminTest::kUserA);
    }
}

// Folders of root's below /opt, and the system's trees (/usr/local/bin among them), are no install
// folders; a folder this install makes below /opt is the user's.
TEST_F(AdminCatalogueOwnership, RootsFoldersAreNoInstallFolders) {
    ADMIN_TEST_WITH_THROWAWAY_USERS();
    TempDir temp;
    ::chmod(temp.path().c_str(), 0755);
    const std::string product = temp / "Product";
    fs::create_directories(product);
    WriteText(product + "/script", "#!/bin/sh\necho planted\n");
    Own(product, AdminTest::kUserA, 0755);
    Own(product + "/script", AdminTest::kUserA, 0755);
    // The folder and everything made in it belong to root, as no owner is set here, in contrast to
    // Product above.
    const std::string tool = "/opt/Tool";
    fs::create_directories(tool + "/private");
    fs::create_directories(tool + "/bin");
    WriteText(tool + "/keep", "root's");
    WriteText(tool + "/private/secret", "root's secret");
    ::chmod((tool + "/private").c_str(), 0700);
    ::chmod((tool + "/private/secret").c_str(), 0600);
    const auto before = Snapshot(tool);

    using Agent::Admin::RootRefusal;
    // Root's folders below /opt are refused for their owner, while /opt and the paths below
    // /usr/local are refused for their place. The last path is not created by this test, so that
    // refusal does not depend on the folder being there.
    const std::pair<std::string, RootRefusal> refused[] = {
        {tool, RootRefusal::NotTheUsers},
        {tool + "/bin", RootRefusal::NotTheUsers},
        {tool + "/private", RootRefusal::NotTheUsers},
        {"/opt", RootRefusal::SystemFolder},
        {"/usr/local/bin", RootRefusal::SystemFolder},
        {"/usr/local/games/Game", RootRefusal::SystemFolder},
    };
    for (const auto& [folder, refusal] : refused)
        EXPECT_EQ(Agent::Admin::RegisterInstallRoot(folder), refusal) << folder;
    EXPECT_EQ(Agent::Admin::RegisterInstallRoot(product), RootRefusal::None);
    // The script moved in two of these lies in A's registered folder and is A's own, so only the
    // destination can be the reason for the refusal.
    ExpectAllRefused({
        R"({"delete_file": {"file_name": )" + Q(tool + "/keep") + "}}",
        R"({"fix_folder_permissions": {"folder_path": )" + Q(tool + "/private") + "}}",
        R"({"fix_file_permissions": {"file_path": )" + Q(tool + "/private/secret") + "}}",
        R"({"move_path": {"old_path": )" + Q(product + "/script") + R"(, "new_path": )" +
            Q(tool + "/bin/script") + "}}",
        R"({"move_path": {"old_path": )" + Q(product + "/script") +
            R"(, "new_path": "/usr/local/bin/planted"}})",
        R"({"delete_folder": {"folder_path": )" + Q(tool) + "}}",
        R"({"create_folder": {"folder_path": )" + Q(tool + "/planted") + "}}",
    });
    EXPECT_EQ(Snapshot(tool), before);
    EXPECT_FALSE(Exists("/usr/local/bin/planted"));

    // Made for the product by this install: the user's, every folder of it.
    EXPECT_EQ(Agent::Admin::RegisterInstallRoot("/opt/Made/Game"), RootRefusal::None);
    CommandRef create = FromText(R"({"create_folder": {"folder_path": "/opt/Made/Game/Data"}})");
    ASSERT_TRUE(create);
    EXPECT_TRUE(create->Execute());
    // The command makes several levels at once, and each must go to A. If only the last did, the
    // levels above would be root's and A could not work in them.
    for (const char* folder : {"/opt/Made", "/opt/Made/Game", "/opt/Made/Game/Data"}) {
        struct stat st {};
        EXPECT_EQ(::lstat(folder, &st), 0) << folder;
        EXPECT_EQ(st.st_uid, AdminTest::kUserA) << folder;
    }
}

// User A swaps a link in A's folder between a program of root's and A's own script, as fast as it
// can, while root is asked again and again to run the link: what is checked is what runs, so A's
// script never runs as root (the link itself is no program to run), and root's own program, named
// as it lies, still runs.
TEST(AdminCatalogueExecuteSwap, ALinkSwappedAtTheStartNeverRunsTheUsersScript) {
    ADMIN_TEST_WITH_THROWAWAY_USERS();
    AgentTest::ScopedLogFolder logs;
    Agent::Admin::SetServedUser(0);  // root's own products: their programs may run as root
    TempDir temp;
    ::chmod(temp.path().c_str(), 0755);
    // Both scripts append a word to this one file, so each run leaves a trace and the word tells
    // which script it was.
    const std::string log = temp / "ran";
    const std::string tool = "/opt/Tool";
    fs::create_directories(tool);
    WriteText(tool + "/prog", "#!/bin/sh\necho tool >> \"" + log + "\"\n");
    ::chmod((tool + "/prog").c_str(), 0755);
    const std::string game = AdminTest::HomeOf(AdminTest::kUserA) + "/game";
    fs::create_directories(game);
    WriteText(game + "/evil", "#!/bin/sh\necho evil >> \"" + log + "\"\n");
    Own(game, AdminTest::kUserA, 0755);
    Own(game + "/evil", AdminTest::kUserA, 0755);
    // The two names start as links to root's program and to A's script; exchanging them changes
    // what "run" leads to without a moment in which it is missing. The owner of the links is set
    // below with lchown, since chown would follow them and give root's program to A.
    fs::create_symlink(tool + "/prog", game + "/run");
    fs::create_symlink(game + "/evil", game + "/alt");
    ::lchown((game + "/run").c_str(), AdminTest::kUserA, AdminTest::kUserA);
    ::lchown((game + "/alt").c_str(), AdminTest::kUserA, AdminTest::kUserA);
    ASSERT_EQ(Agent::Admin::RegisterInstallRoot(tool), Agent::Admin::RootRefusal::None);

    const pid_t swapper = ::fork();
    if (swapper == 0) {
        // The group is changed first, because after setuid the process no longer has the right to
        // do it. _exit leaves without running the exit handlers and buffers copied from the test
        // process.
        if (::setgid(AdminTest::kUserA) != 0 || ::setuid(AdminTest::kUserA) != 0) ::_exit(1);
        const int folder = ::open(game.c_str(), O_PATH | O_DIRECTORY);
        // RENAME_EXCHANGE swaps both names in one step, so "run" is a link to one of the two
        // programs at every moment. The loop has no end of its own; the parent stops it with
        // SIGKILL.
        for (;;) ::renameat2(folder, "run", folder, "alt", RENAME_EXCHANGE);
    }
    int started = 0;
    // Many attempts give the swap a chance to fall between the check and the start, the moment
    // this test is about.
    for (int i = 0; i < 300; ++i) {
        CommandRef command =
            FromText(R"({"execute": {"binary_path": ")" + game + R"(/run", "blocking": true}})");
        ASSERT_TRUE(command);
        if (command->Execute()) ++started;
    }
    ::kill(swapper, SIGKILL);
    ::waitpid(swapper, nullptr, 0);
    // The log comes into being only when one of the scripts runs, so its absence is the expected
    // outcome and reads as empty text.
    const std::string ran = Exists(log) ? ReadText(log) : std::string();
    // Looks at the script's own trace and not at the return value, so a run that Execute reported
    // as failed would be found too.
    EXPECT_EQ(ran.find("evil"), std::string::npos) << ran;
    EXPECT_EQ(started, 0);

    // Names the program by its real path after the swapping has ended. Its success shows that the
    // refusals above were about the link and not about the program it led to.
    CommandRef direct = FromText(R"({"execute": {"binary_path": ")" + tool + R"(/prog", "blocking": true}})");
    ASSERT_TRUE(direct);
    EXPECT_TRUE(direct->Execute());
    EXPECT_NE(ReadText(log).find("tool"), std::string::npos);
    // This test has no fixture, so it takes back the root and the served user itself.
    Agent::Admin::RemoveKnownRoot(tool);
    Agent::Admin::SetServedUser(uid_t(-1));
}

}  // namespace
