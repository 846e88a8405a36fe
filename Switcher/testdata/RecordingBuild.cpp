// A build that the Switcher tests put into build folders: it records its process id, effective
// user and arguments in "record" inside its build folder (written whole, then renamed into place),
// then sleeps until it is killed. It lets go of the output it was given first, so a run that
// ends before its test kills it never holds the test runner's pipes open.
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 99;
    self[n] = '\0';
    std::string folder(self);
    // <build folder>/Agent.app/Contents/MacOS/<executable>
    for (int up = 0; up < 4; ++up) folder = folder.substr(0, folder.rfind('/'));
    const std::string record = folder + "/record";
    const std::string partial = record + "." + std::to_string(getpid());
    {
        std::ofstream out(partial);
        out << "pid=" << getpid() << "\n"
            << "euid=" << geteuid() << "\n";
        for (int i = 1; i < argc; ++i) out << "arg=" << argv[i] << "\n";
    }
    if (std::rename(partial.c_str(), record.c_str()) != 0) return 98;
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
        if (null > 2) close(null);
    }
    for (;;) pause();
}
