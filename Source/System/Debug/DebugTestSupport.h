// Helpers for the crash module's tests: private temporary folders and small shell scripts.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace Vexmoor::DebugTest {

// Gives a test a private folder that lives as long as its TempFolder object, plus free functions
// that put an executable script into a folder and read a whole file back as bytes.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexmoor-crash-XXXXXX").string();
        // mkdtemp rewrites the X's inside pattern and returns null on failure, which leaves path_
        // empty and makes the destructor skip the removal.
        const char* made = mkdtemp(pattern.data());
        path_ = made ? made : "";
    }
    ~TempFolder() {
        if (!path_.empty()) {
            const std::string command = "rm -rf '" + path_ + "'";
            if (system(command.c_str()) != 0) {
            }
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// "#!/bin/sh" and the body in folder/name, mode 0700; the script's path.
inline std::string WriteScript(const std::string& folder, const std::string& name, const std::string& body) {
    const std::string path = folder + "/" + name;
    {
        // The inner scope closes the stream before a test can run the script; Linux refuses to
        // execute a file still open for writing.
        std::ofstream out(path);
        out << "#!/bin/sh\n" << body;
    }
    chmod(path.c_str(), 0700);
    return path;
}

// A file that cannot be opened reads as an empty string.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace Vexmoor::DebugTest
