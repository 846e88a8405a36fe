// The older scan of side-by-side builds: every folder next to the application named
// "<Name>.<build>" (letter case aside) that holds "<Name>.app" is a build, whatever its channel;
// the highest build is kept. No channels, no list of builds and no pruning.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Agent {

class VersionScanner {
public:
    // Walks the folder holding the application; nothing happens for a null path. A build whose
    // application path would pass 1022 characters is not taken.
    void Scan(const char* applicationPath);
    bool Found() const { return number_ >= 0; }
    // The highest build, -1 while none was found.
    int64_t GetNumber() const { return number_; }
    // The application inside the highest build's folder.
    const std::string& GetPath() const { return path_; }
    // The names the Bootstrapper asks by.
    bool HasVersion() const { return Found(); }
    int64_t GetVersion() const { return GetNumber(); }
    // Version folders passed over because their number does not fit 64 bits, for the caller's log.
    const std::vector<std::string>& Skipped() const { return skipped_; }

    // One entry of the scanned folder: kept when it is a folder holding the application whose
    // build is higher than the one kept (the first of equal builds stays).
    void OnEntry(const std::string& entryName, bool isFolder);
    // "<scanned folder>/<entry>/<name>.app".
    std::string BuildAppPath(const std::string& entryName) const;
    // The build a version folder's name gives for the application scanned; -1 for any other name.
    int64_t MatchVersion(const std::string& entryName, bool* tooLarge = nullptr) const;

private:
    std::string folder_;
    std::string name_;
    int64_t number_ = -1;
    std::string path_;
    std::vector<std::string> skipped_;
};

// The build of a folder named "<name>.<digits>" ("" counts as 0), -1 for any other name and for a
// number that does not fit 64 bits (then *tooLarge, when given, is set).
int64_t VersionScannerNumber(const std::string& name, const std::string& entry, bool* tooLarge = nullptr);

}  // namespace Agent
