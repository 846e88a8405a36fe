// The cleanup of the work folders that killed update attempts leave: where it looks, and which of
// the entries it finds there it takes.
#include "Agent/Updating/UpdaterImpl.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "System/File/File.h"
#include "System/File/FileTestSupport.h"

namespace Agent {
namespace {

namespace fs = std::filesystem;
using Vexmoor::File::Testing::ScopedFolderRoot;
using Vexmoor::File::Testing::TempDir;

struct Cleanup : UpdaterImpl {
    static void RemoveStale() { RemoveStaleWorkFolders(); }
};

// TMPDIR for the scope of a case (the process's temporary folder is where work folders go).
class ScopedTemp {
public:
    explicit ScopedTemp(const std::string& value) {
        if (const char* old = std::getenv("TMPDIR")) previous_ = old;
        setenv("TMPDIR", value.c_str(), 1);
    }
    ~ScopedTemp() {
        if (previous_)
            setenv("TMPDIR", previous_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> previous_;
};

// A process id that runs no more: a child that has ended and been reaped.
pid_t EndedProcess() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

void WriteOwner(const fs::path& folder, long pid) {
    std::ofstream(folder / ".owner") << pid << "\n";
}

void MakeOld(const fs::path& path) {
    struct timeval times[2];
    gettimeofday(&times[0], nullptr);
    times[0].tv_sec -= 600;
    times[1] = times[0];
    ASSERT_EQ(0, lutimes(path.c_str(), times));
}

TEST(UpdaterWorkFolders, OnlyStaleFoldersOfTheAgentsOwnNamesGoAndOnlyWhereTheyAreMade) {
    enum class Kind { DeadOwner, LiveOwner, NoOwnerFresh, NoOwnerOld, Link, File, OtherUser };
    struct Entry {
        const char* name;
        Kind kind;
        bool removed;
    };
    const Entry entries[] = {
        {"AgentUpdate_0000DEAD", Kind::DeadOwner, true},
        {"AgentUpdate_00000E1D", Kind::NoOwnerOld, true},
        // Another Agent's, still at work or just made.
        {"AgentUpdate_0000BEEF", Kind::LiveOwner, false},
        {"AgentUpdate_00000E11", Kind::NoOwnerFresh, false},
        // Names the Agent never gives, though they look close.
        {"AgentUpdate_0000DEAG", Kind::DeadOwner, false},
        {"AgentUpdate_0000dead", Kind::DeadOwner, false},
        {"AgentUpdate_0000DEADx", Kind::DeadOwner, false},
        {"AgentUpdate_DEAD", Kind::DeadOwner, false},
        {"AgentUpdateX0000DEAD", Kind::DeadOwner, false},
        {"SomeUpdate_0000DEAD", Kind::DeadOwner, false},
        // Not a folder of ours: a link to a stale-looking folder elsewhere, a file, another
        // user's folder.
        {"AgentUpdate_0000C0DE", Kind::Link, false},
        {"AgentUpdate_0000F11E", Kind::File, false},
        {"AgentUpdate_00000123", Kind::OtherUser, false},
    };
    // "<temp>/Vexmoor" is used while it is a folder of ours; a link there (or another user's
    // folder) sends the work folders to "<temp>/Vexmoor-<uid>", and the link is never followed.
    for (const bool sharedIsLink : {false, true}) {
        SCOPED_TRACE(sharedIsLink ? "Vexmoor is a link" : "Vexmoor is ours");
        TempDir dir;
        ScopedTemp temp(dir.path() + "/tmp");
        ScopedFolderRoot root(dir.path());
        const fs::path tmp = dir.path() + "/tmp";
        const fs::path elsewhere = dir.path() + "/elsewhere";
        fs::create_directories(elsewhere);
        fs::create_directories(tmp);
        if (sharedIsLink) fs::create_directory_symlink(elsewhere, tmp / "Vexmoor");

        // Where the Agent makes its work folders now.
        char made[1024];
        ASSERT_TRUE(Vexmoor::File::CreateTempDirectory("AgentUpdate", made, sizeof made));
        const fs::path parent = fs::path(made).parent_path();
        EXPECT_EQ(parent, sharedIsLink ? tmp / ("Vexmoor-" + std::to_string(geteuid())) : tmp / "Vexmoor");
        WriteOwner(made, EndedProcess());

        // A stale folder behind the link, and the target of the link entry.
        const fs::path behind = elsewhere / "AgentUpdate_0000AAAA";
        fs::create_directories(behind);
        WriteOwner(behind, EndedProcess());
        const fs::path target = elsewhere / "target";
        fs::create_directories(target);
        WriteOwner(target, EndedProcess());

        const pid_t ended = EndedProcess();
        bool otherUser = false;
        for (const Entry& e : entries) {
            const fs::path path = parent / e.name;
            switch (e.kind) {
                case Kind::Link:
                    fs::create_directory_symlink(target, path);
                    continue;
                case Kind::File:
                    std::ofstream(path) << "x";
                    MakeOld(path);
                    continue;
                default:
                    fs::create_directory(path);
            }
            if (e.kind == Kind::DeadOwner) WriteOwner(path, ended);
            if (e.kind == Kind::LiveOwner) WriteOwner(path, getppid());
            if (e.kind == Kind::OtherUser) {
                WriteOwner(path, ended);
                otherUser = chown(path.c_str(), 65534, 65534) == 0;
            }
            if (e.kind != Kind::NoOwnerFresh) MakeOld(path);
        }

        Cleanup::RemoveStale();

        EXPECT_FALSE(fs::exists(made)) << made;
        for (const Entry& e : entries) {
            if (e.kind == Kind::OtherUser && !otherUser) continue;  // only root can make one
            EXPECT_EQ(!fs::exists(fs::symlink_status(parent / e.name)), e.removed) << e.name;
        }
        EXPECT_TRUE(fs::exists(behind / ".owner"));
        EXPECT_TRUE(fs::exists(target / ".owner"));
    }
}

}  // namespace
}  // namespace Agent
