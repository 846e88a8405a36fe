// The commands the READMEs and the HTTP interface's page name, run as a newcomer types them from
// the checkout: each script is executable in git (a fresh clone gets git's mode, not this tree's)
// and on disk, and starts by itself, without bash in front of it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "Agent/Testing/AgentTestSupport.h"

namespace {

namespace fs = std::filesystem;

struct Ran {
    int status = -1;  // the exit status, 128+N for signal N
    std::string output;
};

// Runs the command's words as they stand (no shell) in the checkout's top folder.
Ran RunInCheckout(const std::vector<std::string>& words) {
    Ran ran;
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return ran;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeEnds[1], 1);
        dup2(pipeEnds[1], 2);
        const int input = open("/dev/null", O_RDONLY);
        dup2(input, 0);
        if (chdir(VEXMOOR_SOURCE_DIR) != 0) _exit(125);
        std::vector<char*> argv;
        for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // What a shell answers for a file it may not run.
        _exit(errno == EACCES ? 126 : 127);
    }
    close(pipeEnds[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) ran.output.append(buffer, size_t(n));
    close(pipeEnds[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
        ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return ran;
}

// The output of a shell command line.
std::string ShellOutput(const std::string& command) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return text;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    pclose(pipe);
    return text;
}

// Every script path ("scripts/x.sh", ".ci/run") the user-facing pages name.
std::set<std::string> NamedScripts() {
    std::set<std::string> names;
    const fs::path top = VEXMOOR_SOURCE_DIR;
    std::vector<fs::path> pages{top / "README.md", top / "docs/http-interface.md"};
    for (const auto& entry : fs::directory_iterator(top))
        if (entry.is_directory() && fs::exists(entry.path() / "README.md"))
            pages.push_back(entry.path() / "README.md");
    const std::regex named(R"((^|[^A-Za-z0-9_./-])((scripts/[A-Za-z0-9_.-]*[A-Za-z0-9_])|\.ci/run)\b)");
    for (const fs::path& page : pages) {
        const std::string text = AgentTest::ReadFile(page);
        for (auto it = std::sregex_iterator(text.begin(), text.end(), named); it != std::sregex_iterator();
             ++it)
            names.insert((*it)[2].str());
    }
    return names;
}

TEST(ReadmeCommands, EveryNamedScriptIsExecutableInGitAndRunsWithoutBash) {
    const std::set<std::string> scripts = NamedScripts();
    // The pages' own commands are among them, so the reading found what a user reads.
    for (const char* known : {"scripts/run-publisher.sh", "scripts/run-launcher.sh", "scripts/run-agent.sh",
                              "scripts/test.sh", "scripts/xvfb-run.sh", ".ci/run"})
        EXPECT_EQ(scripts.count(known), 1u) << known;

    const bool inGit = ShellOutput("git -C '" VEXMOOR_SOURCE_DIR
                                   "' rev-parse --is-inside-work-tree 2>/dev/null") == "true\n";
    for (const std::string& script : scripts) {
        SCOPED_TRACE(script);
        ASSERT_TRUE(fs::is_regular_file(fs::path(VEXMOOR_SOURCE_DIR) / script));
        // The mode a clone gets is the one git holds, whatever this tree's file says.
        if (inGit) {
            const std::string entry =
                ShellOutput("git -C '" VEXMOOR_SOURCE_DIR "' ls-files -s -- '" + script + "'");
            EXPECT_EQ(entry.substr(0, 7), "100755 ") << (entry.empty() ? "not in git" : entry);
        }
        // As typed, from the top folder: the kernel runs it by its first line.
        const Ran help = RunInCheckout({script, "--help"});
        EXPECT_EQ(help.status, 0) << help.output;
        EXPECT_GT(help.output.size(), 20u) << help.output;
    }
    if (!inGit) GTEST_SKIP() << "no git checkout: the modes in git were not checked";
}

// The README's recipe for a machine without a display: the X helper starts the named script
// itself, so that script must run without bash too.
TEST(ReadmeCommands, TheRecipeWithoutADisplayStartsTheLauncherScriptItself) {
    const Ran ran = RunInCheckout({"scripts/xvfb-run.sh", "scripts/run-launcher.sh", "--help"});
    EXPECT_EQ(ran.status, 0) << ran.output;
    EXPECT_NE(ran.output.find("Usage: scripts/run-launcher.sh"), std::string::npos) << ran.output;
}

}  // namespace
