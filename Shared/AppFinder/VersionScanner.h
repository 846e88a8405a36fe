// The older scan of side-by-side builds: every folder next to the application named
// "<Name>.<build>" (letter case aside) that holds "<Name>.app" is a build, whatever its channel;
// the highest build is kept. No channels, no list of builds and no pruning.
#pragma once

#include <cstdint>
#include <string>

namespace Agent {

class VersionScanner {
public:
    // Walks the folder holding the application; nothing happens for a null path. A build whose
    // application path would pass 1022 characters is not taken.
    void Scan(const char* applicationPath);
    bool Found() const { return number_ >= 0; }
    // The highest build, -1 while none was found.
    int32_t GetNumber() const { return number_; }
    // The application inside the highest build's folder.
    const std::string& GetPath() const { return path_; }
    // The names the Bootstrapper asks by.
    bool HasVersion() const { return Found(); }
    int32_t GetVersion() const { return GetNumber(); }

private:
    int32_t number_ = -1;
    std::string path_;
};

// The build of a folder named "<name>.<digits>" ("" counts as 0), -1 for any other name.
int32_t VersionScannerNumber(const std::string& name, const std::string& entry);

}  // namespace Agent
