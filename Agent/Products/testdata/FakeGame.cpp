// A game for the session tests. It writes its arguments, one a line, to
// "$FAKE_GAME_FOLDER/<pid>.args" and sleeps until killed. With --spawn-child it plays a version
// switcher: starts itself again as its child (pid in "<pid>.child") and exits once
// "$FAKE_GAME_FOLDER/release" exists. With --wait-release it only waits for that file and exits.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

extern char** environ;

namespace {

void WaitForRelease(const std::string& folder) {
    while (access((folder + "/release").c_str(), F_OK) != 0) usleep(10000);
}

}  // namespace

int main(int argc, char** argv) {
    // The Agent's output pipe stays with the Agent: a test reads it until the Agent ends.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
        close(null);
    }
    const char* folderText = std::getenv("FAKE_GAME_FOLDER");
    const std::string folder = folderText != nullptr ? folderText : "/tmp";
    const std::string self = "/proc/self/exe";
    bool spawnChild = false, waitRelease = false;
    {
        std::ofstream out(folder + "/" + std::to_string(getpid()) + ".args.tmp");
        for (int i = 1; i < argc; ++i) {
            out << argv[i] << "\n";
            spawnChild = spawnChild || std::strcmp(argv[i], "--spawn-child") == 0;
            waitRelease = waitRelease || std::strcmp(argv[i], "--wait-release") == 0;
        }
    }
    std::rename((folder + "/" + std::to_string(getpid()) + ".args.tmp").c_str(),
                (folder + "/" + std::to_string(getpid()) + ".args").c_str());
    if (spawnChild) {
        char executable[4096] = {};
        const ssize_t n = readlink(self.c_str(), executable, sizeof executable - 1);
        if (n <= 0) return 2;
        char childArgument[] = "--child";
        char* childArgv[] = {executable, childArgument, nullptr};
        pid_t child = 0;
        if (posix_spawn(&child, executable, nullptr, nullptr, childArgv, environ) != 0) return 3;
        {
            std::ofstream out(folder + "/" + std::to_string(getpid()) + ".child.tmp");
            out << child << "\n";
        }
        std::rename((folder + "/" + std::to_string(getpid()) + ".child.tmp").c_str(),
                    (folder + "/" + std::to_string(getpid()) + ".child").c_str());
        WaitForRelease(folder);
        return 0;
    }
    if (waitRelease) {
        WaitForRelease(folder);
        return 0;
    }
    for (;;) pause();
}
