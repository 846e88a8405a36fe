// A placeholder program for the Bootstrapper's end-to-end runs. It writes its arguments, one a
// line, to "<its executable>.args" (through a temporary file renamed into place, so that a reader
// never sees half a record). When "<its executable>.real" exists it then becomes that program with
// the same arguments (a recording Switcher); otherwise it stays until stopped, as a launcher's
// window would.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::error_code error;
    const std::string self = fs::read_symlink("/proc/self/exe", error).string();
    if (error) return 2;
    const std::string record = self + ".args", temporary = record + ".tmp";
    {
        std::ofstream out(temporary);
        for (int i = 1; i < argc; ++i) out << argv[i] << "\n";
    }
    std::rename(temporary.c_str(), record.c_str());
    const std::string real = self + ".real";
    if (::access(real.c_str(), X_OK) == 0) {
        ::execv(real.c_str(), argv);
        return 3;
    }
    for (;;) pause();
}
