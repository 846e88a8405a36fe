// Builds of one application installed side by side: each lies in a version folder next to the
// application, named after it with the channel and the build number ("Agent.12",
// "Agent.beta.14", "Agent.ptr.13"), and holds the application itself ("Agent.app").
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Agent {

class GameAppFinder {
public:
    // Channel bits of the version folders.
    static constexpr int32_t kRetail = 1;
    static constexpr int32_t kBeta = 2;
    static constexpr int32_t kPublicTest = 4;

    explicit GameAppFinder(int32_t allowedKinds);

    // Walks the folder holding the application for version folders of the allowed channels and
    // keeps the newest; nothing happens for a null path.
    void Scan(const char* applicationPath);
    bool Found() const { return number_ >= 0; }
    // The application inside the newest version folder.
    const std::string& GetPath() const { return path_; }
    int64_t GetNumber() const { return number_; }
    int32_t GetKind() const { return kind_; }
    // Deletes the version folders of the newest build's channel beyond the two newest whose
    // application was last changed 14 days ago or earlier; false when a deletion failed. Each goes
    // by a rename to "<folder>.deleting" first (which Scan never takes and a later prune removes,
    // whatever it is), and no link is followed: a version folder that is a link goes as a link.
    bool PruneOldBuilds();
    // The same, under the name the Switcher's flow gives the step.
    bool Prune() { return PruneOldBuilds(); }
    // Test seam: called with the renamed folder just before it is deleted.
    using PruneHookFunction = void (*)(const std::string& renamedFolder);
    static PruneHookFunction& PruneHook();

    struct Build {
        std::string path;  // of the application inside the version folder
        int32_t kind = 0;
    };
    const std::map<int64_t, Build>& Builds() const { return builds_; }
    // Version folders of an allowed channel passed over because their number does not fit in 64
    // bits, for the caller's log.
    const std::vector<std::string>& Unreadable() const { return unreadable_; }

private:
    int32_t allowed_;
    std::string name_;
    int64_t number_ = -1;
    int32_t kind_ = 0;
    std::string path_;
    std::map<int64_t, Build> builds_;
    std::vector<std::string> unreadable_;
    std::vector<std::string> leftovers_;  // "<build>.deleting" folders of an unfinished prune
};

// The text as a literal part of a pattern: an application called "Game (Test)" must still match.
std::string PatternLiteral(const std::string& text);
// The channel bit of a version folder's name for an application called `name`, 0 when it is none.
int32_t VersionFolderKind(const std::string& name, const std::string& entry);
// The build number of a version folder's name ("" after the last dot counts as 0), -1 when the
// name is no version folder of the application, kNumberTooLarge when its digits do not fit in a
// signed 64-bit number.
inline constexpr int64_t kNumberTooLarge = -2;
int64_t VersionFolderNumber(const std::string& name, const std::string& entry);

}  // namespace Agent
