/*
 * Tests post-update actions from their JSON text to their effect on disk. CreateUpdateEvent turns
 * an object into an event at the end of a list, and the event's Run then takes the install folder
 * and does the work. The parsing tests stop at the list; the path tests call CheckInstallPath
 * directly; the rest run events on a real temporary folder tree and look at the files afterwards.
 * The firewall tests share that tree but swap in a recording command. That command, its answer and
 * its call list are process-wide state, so they are prepared before a test, and the command is
 * taken out again after it.
 */
#include "Agent/PostUpdate/UpdateEvent.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "Agent/Json/JsonAccess.h"
#include "Agent/Log/LogFolder.h"
#include "Agent/PostUpdate/InstallPath.h"
#include "Agent/Products/Product.h"
#include "Agent/Testing/JsonText.h"
#include "System/File/FileTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;
using Agent::UpdateEvent::PathRefusal;
using Vexmoor::File::Testing::ReadText;
using Vexmoor::File::Testing::TempDir;
using Vexmoor::File::Testing::WriteText;

using AgentTest::ParseObject;

// ---- Parsing ---------------------------------------------------------------

enum class Made { None, Firewall, Config, Files, Folders };

// Finds the concrete action behind the event by trying a dynamic_cast to each of the four
// implementations in turn. An implementation that is none of them gives Made::None, which a case
// that expects an added event then reports as a mismatch.
Made KindOf(const Agent::OnUpdateEvent& event) {
    const Agent::UpdateEvent::Impl* impl = &event.GetImpl();
    if (dynamic_cast<const Agent::UpdateEvent::FirewallException*>(impl)) return Made::Firewall;
    if (dynamic_cast<const Agent::UpdateEvent::WriteConfigFile*>(impl)) return Made::Config;
    if (dynamic_cast<const Agent::UpdateEvent::RemoveFiles*>(impl)) return Made::Files;
    if (dynamic_cast<const Agent::UpdateEvent::RemoveFolders*>(impl)) return Made::Folders;
    return Made::None;
}

struct ParseCase {
    const char* json;
    Made made;  // None: nothing may be added
};

TEST(CreateUpdateEvent, ChoosesTheActionByTypeAndRequiresItsMembers) {
    const ParseCase cases[] = {
        // The type is compared without regard to case; an empty list is a list.
        {R"({"type": "REMOVE_FILES", "relative_paths": []})", Made::Files},
        {R"({"type": "Remove_Folders", "relative_paths": ["a"]})", Made::Folders},
        {R"({"type": "write_config_file", "relative_path": "a.cfg", "contents": ""})", Made::Config},
        {R"({"type": "firewall_exception", "relative_path": "Game", "description": "Game"})", Made::Firewall},
        // Elements that are not text are skipped, but only text elements make a list.
        {R"({"type": "remove_files", "relative_paths": [1, 2]})", Made::None},
        {R"({"type": "remove_files", "relative_paths": [1, "a"]})", Made::Files},
        {R"({"type": "remove_files", "relative_paths": "a"})", Made::None},
        {R"({"type": "remove_folders"})", Made::None},
        // Text members must be present and text.
        {R"({"type": "write_config_file", "relative_path": "a.cfg"})", Made::None},
        {R"({"type": "write_config_file", "relative_path": "a.cfg", "contents": 5})", Made::None},
        {R"({"type": "firewall_exception", "relative_path": "Game"})", Made::None},
        {R"({"type": "firewall_exception", "description": "Game"})", Made::None},
        // The type itself.
        {R"({"relative_paths": []})", Made::None},
        {R"({"type": 3, "relative_paths": []})", Made::None},
        {R"({"type": "remove_everything", "relative_paths": []})", Made::None},
        {R"({"type": "remove_files_and_more", "relative_paths": []})", Made::None},
    };
    // The JSON text itself labels a failure, since the cases have no names of their own.
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.json);
        Agent::UpdateEventList list;
        list.emplace_back(nullptr);  // something already in the list stays first
        const bool added = Agent::CreateUpdateEvent(ParseObject(c.json), &list);
        EXPECT_EQ(added, c.made != Made::None);
        // This must be an ASSERT: with the null entry in front, the new event is at index 1, and
        // reading list[1] from a list of one would run past its end.
        ASSERT_EQ(list.size(), added ? 2u : 1u);
        if (added) {
            EXPECT_EQ(KindOf(*list[1]), c.made);
            EXPECT_EQ(list[1]->RefCount(), 1);  // the list holds the one reference
        }
    }
}

TEST(CreateUpdateEvent, KeepsTheTextPathsInOrder) {
    Agent::UpdateEventList list;
    ASSERT_TRUE(Agent::CreateUpdateEvent(
        ParseObject(R"({"type": "remove_files", "relative_paths": ["b", 1, "a", null, "c"]})"), &list));
    // A cast to a reference throws std::bad_cast if another action was made, so the test fails
    // there instead of going on with a null pointer.
    const auto& files = dynamic_cast<const Agent::UpdateEvent::RemoveFiles&>(list[0]->GetImpl());
    // The number and the null drop out and the rest keep their places: "b", 1, "a", null, "c"
    // becomes b, a, c, which also shows that the paths are not sorted.
    EXPECT_EQ(files.RelativePaths(), (std::vector<std::string>{"b", "a", "c"}));
}

// ---- Path rules ------------------------------------------------------------

// An install folder with a neighbour outside it, and links inside that lead out.
class InstallFolderTest : public ::testing::Test {
protected:
    // Builds the tree that the path rules are tried on. LinkOut leads to the neighbour folder,
    // Dangling to a file there that does not exist yet, LinkIn to Data, and Self back to the
    // install folder. The folders come first because the links and keep.txt are made inside them.
    void SetUp() override {
        install_ = temp_ / "Game";
        outside_ = temp_ / "Outside";
        fs::create_directories(install_ + "/Data/Sub");
        fs::create_directories(outside_);
        WriteText(outside_ + "/keep.txt", "outside");
        fs::create_directory_symlink(outside_, install_ + "/LinkOut");
        fs::create_symlink(outside_ + "/made.txt", install_ + "/Dangling");
        fs::create_directory_symlink(install_ + "/Data", install_ + "/LinkIn");
        fs::create_directory_symlink(install_, install_ + "/Self");
        // Giving the folder to a product is what makes it an accepted root; an existing folder
        // without this step is refused as UnknownRoot.
        product_.SetInstallDir(install_);
    }
    // Parses one action and runs it on the product's install folder. Text that does not parse
    // records a failure of its own, because a bare false would let an EXPECT_FALSE(Run(...)) pass
    // without the action ever having run.
    bool Run(const std::string& json) {
        Agent::UpdateEventList list;
        if (!Agent::CreateUpdateEvent(ParseObject(json), &list)) {
            ADD_FAILURE() << "does not parse: " << json;
            return false;
        }
        return list[0]->Run(product_.GetInstallDir());
    }
    std::string In(const std::string& name) const { return install_ + "/" + name; }

    // Members are built in this order and destroyed in reverse, so the log folder is there before
    // the temporary folder and the product, and outlives both.
    AgentTest::ScopedLogFolder logs_;
    TempDir temp_;
    std::string install_;
    std::string outside_;
    Agent::Product product_;
};

TEST_F(InstallFolderTest, PathsMustStayInsideTheInstallFolder) {
    struct Case {
        // A view, because one case holds a zero byte. "Data/Sub/a\0b"sv has 12 characters; taken
        // as a C string it would end after the first 10, and the Malformed rule would not be
        // tried.
        std::string_view relative;
        PathRefusal refusal;
        const char* joined;  // below the install folder, for accepted paths
    };
    // Accepted paths need not exist: Data/new/deeper.txt passes although there is no Data/new. A
    // ".." component is refused even where the result would stay inside, as Data/.. would. A path
    // that leads to the install folder itself counts as Empty, whether it is spelled "./" or
    // reached through Self.
    const Case cases[] = {
        {"Data/a.cfg", PathRefusal::None, "Data/a.cfg"},
        {"Data\\Sub\\a.cfg", PathRefusal::None, "Data/Sub/a.cfg"},
        {"./Data/new/deeper.txt", PathRefusal::None, "./Data/new/deeper.txt"},
        {"LinkIn/a.cfg", PathRefusal::None, "LinkIn/a.cfg"},  // a link that stays inside
        {"Self/a.cfg", PathRefusal::None, "Self/a.cfg"},
        {"..data", PathRefusal::None, "..data"},  // a name, not a step up
        {"../Outside/keep.txt", PathRefusal::ParentComponent, nullptr},
        {"Data/../../Outside", PathRefusal::ParentComponent, nullptr},
        {"Data\\..\\..\\Outside", PathRefusal::ParentComponent, nullptr},
        {"Data/..", PathRefusal::ParentComponent, nullptr},
        {"/etc/passwd", PathRefusal::Absolute, nullptr},
        {"\\etc\\passwd", PathRefusal::Absolute, nullptr},
        {"", PathRefusal::Empty, nullptr},
        {"./", PathRefusal::Empty, nullptr},
        {"Self", PathRefusal::Empty, nullptr},  // the install folder under another name
        {"LinkOut", PathRefusal::Outside, nullptr},
        {"LinkOut/keep.txt", PathRefusal::Outside, nullptr},
        {"LinkOut/new/file.txt", PathRefusal::Outside, nullptr},
        {"Dangling", PathRefusal::Outside, nullptr},  // opening it would create a file outside
        {"Data/Sub/a\0b"sv, PathRefusal::Malformed, nullptr},
    };
    for (const Case& c : cases) {
        const std::string relative(c.relative);
        SCOPED_TRACE(relative);
        // A marker, so that the comparison below also shows that a refusal leaves the output
        // string as it was.
        std::string joined = "unchanged";
        EXPECT_EQ(Agent::UpdateEvent::CheckInstallPath(install_, relative, &joined), c.refusal);
        // An accepted path comes back as it was spelled, with backslashes turned to slashes: a
        // leading "./" stays, and LinkIn/a.cfg is not resolved to Data/a.cfg.
        EXPECT_EQ(joined, c.joined ? In(c.joined) : "unchanged");
    }
}

TEST_F(InstallFolderTest, PathsNeedAnExistingInstallFolderAndFitTheBuffer) {
    std::string joined;
    EXPECT_EQ(Agent::UpdateEvent::CheckInstallPath("", "a.cfg", &joined), PathRefusal::NoInstallFolder);
    EXPECT_EQ(Agent::UpdateEvent::CheckInstallPath(In("Missing"), "a.cfg", &joined),
              PathRefusal::InstallFolderMissing);
    // One plain name of 1100 letters breaks none of the other path rules, so its length is the
    // reason that has to come back.
    EXPECT_EQ(Agent::UpdateEvent::CheckInstallPath(install_, std::string(1100, 'a'), &joined),
              PathRefusal::TooLong);
    // A folder that no product made known is no place for an action.
    TempDir stranger;
    // This folder exists, so the refusal cannot be taken for InstallFolderMissing.
    EXPECT_EQ(Agent::UpdateEvent::CheckInstallPath(stranger.path(), "a.cfg", &joined),
              PathRefusal::UnknownRoot);
}

TEST_F(InstallFolderTest, RefusedPathsTouchNothingAndAreLogged) {
    WriteText(In("Data/a.txt"), "inside");
    // The runs cover the three file actions, each with paths that leave the folder by name or
    // through a link. The folder list that starts with Data has its good entry first, so a removal
    // that checked paths one at a time would already have deleted Data before it met Self.
    const char* runs[] = {
        R"({"type": "write_config_file", "relative_path": "../Outside/keep.txt", "contents": "x"})",
        R"({"type": "write_config_file", "relative_path": "LinkOut/keep.txt", "contents": "x"})",
        R"({"type": "write_config_file", "relative_path": "Dangling", "contents": "x"})",
        R"({"type": "remove_files", "relative_paths": ["LinkOut/keep.txt"]})",
        // One refused entry stops the whole list before the good one is deleted.
        R"({"type": "remove_files", "relative_paths": ["Data/a.txt", "/etc/hostname"]})",
        R"({"type": "remove_folders", "relative_paths": ["LinkOut"]})",
        R"({"type": "remove_folders", "relative_paths": ["Data", "Self"]})",
        R"({"type": "remove_folders", "relative_paths": ["."]})",
    };
    // Every refusal is logged; the log's lines also go to standard output.
    testing::internal::CaptureStdout();
    for (const char* json : runs) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(Run(json));
    }
    // Ends the capture. The checks in the loop are EXPECTs, which do not return early; leaving the
    // test before this line would keep standard output captured for the tests that follow.
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadText(outside_ + "/keep.txt"), "outside");
    EXPECT_FALSE(fs::exists(outside_ + "/made.txt"));
    // This file must outlive three runs: the list with /etc/hostname, the one with Data and Self,
    // and the removal of ".".
    EXPECT_EQ(ReadText(In("Data/a.txt")), "inside");

    // Pins the wording for one refusal: the action's type, the path as given, the install folder
    // and the reason.
    EXPECT_NE(log.find("Post-update action 'remove_files' refused the path '/etc/hostname' in '" + install_ +
                       "': absolute paths are not allowed"),
              std::string::npos)
        << log;
}

// ---- Running ---------------------------------------------------------------

TEST_F(InstallFolderTest, WriteConfigFileLeavesExactlyTheNewContents) {
    // The old text has 36 characters and the new one 5. A write that did not cut the file would
    // leave "new=1" followed by the last 31 old characters.
    WriteText(In("Data/long.cfg"), "a much longer old configuration text");
    EXPECT_TRUE(
        Run(R"({"type": "write_config_file", "relative_path": "Data/long.cfg", "contents": "new=1"})"));
    EXPECT_EQ(ReadText(In("Data/long.cfg")), "new=1");

    EXPECT_TRUE(
        Run(R"({"type": "write_config_file", "relative_path": "Data\\fresh.cfg", "contents": "a\nb"})"));
    EXPECT_EQ(ReadText(In("Data/fresh.cfg")), "a\nb");

    EXPECT_TRUE(Run(R"({"type": "write_config_file", "relative_path": "Data/long.cfg", "contents": ""})"));
    EXPECT_TRUE(fs::exists(In("Data/long.cfg")));
    EXPECT_EQ(fs::file_size(In("Data/long.cfg")), 0u);

    // Folders are not made for it, and a folder is no file to write.
    EXPECT_FALSE(Run(R"({"type": "write_config_file", "relative_path": "NoSuch/a.cfg", "contents": "x"})"));
    // The path rules allow a path below a missing folder, so the false above comes from the write
    // itself, and it must not leave the folder behind.
    EXPECT_FALSE(fs::exists(In("NoSuch")));
    EXPECT_FALSE(Run(R"({"type": "write_config_file", "relative_path": "Data/Sub", "contents": "x"})"));
    EXPECT_TRUE(fs::is_directory(In("Data/Sub")));
}

TEST_F(InstallFolderTest, RemovalsTakeOnlyTheirOwnKind) {
    WriteText(In("Data/a.txt"), "a");
    WriteText(In("Data/Sub/b.txt"), "b");
    // Nested folders with a file at the bottom, so that removing Cache/Deep has to work through
    // the whole tree and not just an empty folder.
    fs::create_directories(In("Cache/Deep/Deeper"));
    WriteText(In("Cache/Deep/Deeper/c.txt"), "c");
    WriteText(In("Cache/loose.txt"), "d");

    // A folder named among files and a file named among folders stay; missing entries are passed over.
    EXPECT_TRUE(
        Run(R"({"type": "remove_files", "relative_paths": ["Data/Sub", "Missing.txt", "Data\\a.txt"]})"));
    EXPECT_FALSE(fs::exists(In("Data/a.txt")));
    EXPECT_EQ(ReadText(In("Data/Sub/b.txt")), "b");

    EXPECT_TRUE(
        Run(R"({"type": "remove_folders", "relative_paths": ["Cache/loose.txt", "Missing", "Cache/Deep"]})"));
    EXPECT_FALSE(fs::exists(In("Cache/Deep")));
    EXPECT_EQ(ReadText(In("Cache/loose.txt")), "d");

    // A link inside the removed folder goes as a link; what it points to stays.
    fs::create_directories(In("Old"));
    // A removal that followed this link would delete keep.txt in the neighbour folder.
    fs::create_directory_symlink(outside_, In("Old/ToOutside"));
    EXPECT_TRUE(Run(R"({"type": "remove_folders", "relative_paths": ["Old"]})"));
    EXPECT_FALSE(fs::exists(In("Old")));
    EXPECT_EQ(ReadText(outside_ + "/keep.txt"), "outside");

    // A link inside the folder that names a file inside is a file: the link goes, its target stays.
    WriteText(In("Data/target.txt"), "t");
    fs::create_symlink(In("Data/target.txt"), In("Data/alias.txt"));
    EXPECT_TRUE(Run(R"({"type": "remove_files", "relative_paths": ["Data/alias.txt"]})"));
    // is_symlink looks at the link itself. exists would follow it, and would also say false if the
    // target had been deleted and the link left.
    EXPECT_FALSE(fs::is_symlink(In("Data/alias.txt")));
    EXPECT_EQ(ReadText(In("Data/target.txt")), "t");

    // An empty list is nothing to do, and that counts as success.
    EXPECT_TRUE(Run(R"({"type": "REMOVE_FILES", "relative_paths": []})"));
}

TEST_F(InstallFolderTest, RemovalThatFailsStopsTheList) {
    // An ordinary user cannot delete in a folder it may not write; the tests run as root, so the
    // run happens in a child that drops its rights.
    WriteText(In("Data/before.txt"), "b");
    WriteText(In("Data/Sub/held.txt"), "h");
    WriteText(In("Data/after.txt"), "a");
    // Read, write and search for the owner, read and search for everybody else (0755).
    const auto searchable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(temp_.path(), searchable);
    fs::permissions(install_, searchable);
    // Deleting a file needs write access to the folder that holds it, not to the file. Data is
    // open to all, so before.txt can go; Data/Sub stays root's and read-only for others, so
    // held.txt cannot.
    fs::permissions(In("Data"), fs::perms::all);
    fs::permissions(In("Data/Sub"), searchable);
    // The install folder is the user's own; only the folder below it is not.
    ASSERT_EQ(::chown(install_.c_str(), 65534, 65534), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Vexmoor::File::Testing::DropToNobody();
        Agent::UpdateEventList list;
        Agent::CreateUpdateEvent(ParseObject(R"({"type": "remove_files", "relative_paths":
                                     ["Data/before.txt", "Data/Sub/held.txt", "Data/after.txt"]})"),
                                 &list);
        // The child reports through its exit code, since failures recorded in its copy of the test
        // state never reach the parent: 0 means that one event was made and its Run returned
        // false. _Exit keeps the child from going on into the fixture's tear-down and the
        // remaining tests.
        std::_Exit(list.size() == 1 && !list[0]->Run(product_.GetInstallDir()) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code to read, so this comes before WEXITSTATUS.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The three files show the order of work: the first is deleted and not brought back, the
    // second fails, and the third is never reached although the child could have deleted it.
    EXPECT_FALSE(fs::exists(In("Data/before.txt")));
    EXPECT_TRUE(fs::exists(In("Data/Sub/held.txt")));
    EXPECT_TRUE(fs::exists(In("Data/after.txt")));
}

// ---- Firewall exception ----------------------------------------------------

struct FirewallCall {
    std::string path;
    std::string name;
};
std::vector<FirewallCall> g_calls;
// What RecordFirewall returns. SetUp does not reset it, so a test that depends on the answer sets
// it first.
bool g_answer = false;

// Stands in for the firewall command. It is passed as a plain function pointer, which can carry no
// state, so the calls and the answer live in globals. The texts are copied into strings and stay
// readable after the call.
bool RecordFirewall(const char* path, const char* name) {
    g_calls.push_back({path, name});
    return g_answer;
}

class FirewallTest : public InstallFolderTest {
protected:
    void SetUp() override {
        InstallFolderTest::SetUp();
        g_calls.clear();
        Agent::UpdateEvent::SetFirewallCommand(&RecordFirewall);
    }
    // Null puts the real administrator command back, so the recorder does not stay in place for
    // later tests.
    void TearDown() override { Agent::UpdateEvent::SetFirewallCommand(nullptr); }
};

TEST_F(FirewallTest, DoneWhateverTheCommandAnswers) {
    for (bool answer : {false, true}) {
        g_answer = answer;
        g_calls.clear();
        // Nothing creates Game.app in the tree, so the command is asked even for a path that does
        // not exist.
        EXPECT_TRUE(Run(
            R"({"type": "firewall_exception", "relative_path": "Game.app\\Contents", "description": "The Game"})"));
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].path, In("Game.app/Contents"));
        EXPECT_EQ(g_calls[0].name, "The Game");
    }
}

// The real administrator command has no firewall to ask on this system and says so; the
// update still goes on.
TEST_F(FirewallTest, AdministratorCommandNotDoneStillCountsAsDone) {
    Agent::UpdateEvent::SetFirewallCommand(nullptr);
    EXPECT_TRUE(Run(R"({"type": "firewall_exception", "relative_path": "Game", "description": "The Game"})"));
}

// A refused path makes the action fail, unlike a command that answers false, and the command must
// not be called at all.
TEST_F(FirewallTest, RefusedPathAsksNothing) {
    EXPECT_FALSE(Run(R"({"type": "firewall_exception", "relative_path": "../Outside", "description": "x"})"));
    EXPECT_FALSE(Run(R"({"type": "firewall_exception", "relative_path": "LinkOut/x", "description": "x"})"));
    EXPECT_TRUE(g_calls.empty());
}

}  // namespace
