// A folder of the target's own under the temporary folder ($TMPDIR, else /tmp) for the scratch
// files a fuzz target writes, made on first use and removed with everything in it at exit.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace Fuzz {

class ScratchFolder {
public:
    explicit ScratchFolder(const char* name) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (const char* made = ::mkdtemp(buffer.data())) path_ = made;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Empty when the folder could not be made.
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The target's folder, made once per process.
inline const std::string& Scratch(const char* name) {
    static ScratchFolder folder(name);
    return folder.Path();
}

}  // namespace Fuzz
