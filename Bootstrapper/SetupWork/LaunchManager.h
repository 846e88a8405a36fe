// Everything the Bootstrapper was started with: the options of its command line and of a
// ".DEBUG" file beside it, the flags drawn from them, the install locations, the setup log and the
// launch mode read from the program's own name. It also starts a copy of the Bootstrapper,
// elevated when asked, with its options intact.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Bootstrapper {

// The user an elevated copy runs for: PKEXEC_UID while this process is root, and that user's group
// from the user database. False for any other copy.
bool FindInvokingUser(bool elevatedCopy, uid_t* user, gid_t* group);

class Locator;
class UtilManager;

enum LaunchMode : int32_t { kModeNone = 0, kModeSetup = 1, kModeIgr = 2, kModeMigration = 3 };

// The option indexes SetArgument and RemoveArgument take.
enum LaunchOption : int {
    kOptAgentDir = 1,
    kOptOrvlDir,
    kOptClientDir,
    kOptDebug,
    kOptPatchUrl,
    kOptSetupDir,
    kOptSpawned,
    kOptTomePath,
    kOptAgentUrl,
    kOptProcessPath,
    kOptElevated,
    kOptError,
    kOptMfilUrl,
    kOptLatestVersion,
    kOptFixPermissions,
    kOptIgr,
    kOptForceUpdate,
    kOptMigrate,
    kOptTransport,
    kOptLang,
    kOptCount
};

// The option's name ("--agentdir"), "invalid" outside 1 to 20.
const char* GetOptionName(int index);
// Removes blanks, line ends, tabs and double quotes from the end, the start, or both ends.
std::string TrimRight(const std::string& text);
std::string TrimLeft(const std::string& text);
std::string TrimOption(const std::string& text);

class LaunchManager {
public:
    // For the running application bundle with the process's command line.
    static LaunchManager* Create();
    // For a bundle and arguments given (tests, and a copy acting for another bundle); the count
    // starts at 1. Initialize is the caller's.
    LaunchManager(std::unique_ptr<Locator> locator, std::unique_ptr<UtilManager> util);

    virtual uint32_t Retain();
    virtual uint32_t Release();

    // Reads the arguments (after the program name), the ".DEBUG" file unless this is a copy
    // another run started, resolves the locations and the mode, attaches the log's tracker report,
    // picks the text language and installs the crash handler. A locale that cannot be read is kept
    // as the run's error (errorCode 15) instead of escaping.
    void Initialize(const std::vector<std::string>& arguments);

    void ParseCommandLine(const std::vector<std::string>& arguments);
    // The one-string form: every "--" starts a token.
    void ParseArgumentString(const std::string& text);
    void AddOption(const std::string& token, bool overwrite);
    // Reads "<bundle without extension>.DEBUG" when this user or root owns it and no one else can
    // write it; its lines lose to options already given.
    void ReadDebugOptions(const std::string& bundlePath);
    // The whole "<bundle without extension>.DEBUG" without a leading byte order mark; empty when
    // it is missing, not a regular file, or may not be trusted.
    std::string ReadDebugFile(const std::string& bundlePath);
    void ApplyOptions();
    void DetermineMode();

    void SetArgument(int index, const std::string& value, bool add);
    void RemoveArgument(int index);
    std::string BuildArgumentString(bool asLines) const;
    // One option behind the others in the text: on a line of its own, or after a blank with the
    // value in double quotes. An empty key adds nothing.
    static void AppendOption(std::string& text, const std::string& key, const std::string& value,
                             bool asLines);
    // The arguments a started copy gets: "--elevated", then each option as one argument; an option
    // holding a line end is left out (the start would cut it into options of its own).
    std::vector<std::string> BuildRelaunchArguments();
    bool Relaunch(const std::string& program, bool elevated);
    bool PrepareMigration();
    bool NeedsIgrPath() const;
    std::string GetLogFolder();
    std::string GetLanguage();

    bool debug = false, spawned = false, elevated = false, fixPermissions = false, forceUpdate = false;
    int32_t errorCode = 0;
    std::string mfilUrl;
    int32_t latestVersion = 0;
    int32_t transport = 0;
    std::string lang;
    std::map<std::string, std::string> options;
    int32_t mode = kModeNone;

    Locator& GetLocator() { return *locator_; }
    UtilManager& GetUtil() { return *util_; }

protected:
    virtual ~LaunchManager();

private:
    std::unique_ptr<Locator> locator_;
    std::unique_ptr<UtilManager> util_;
    uint32_t refCount_ = 1;
};

}  // namespace Bootstrapper
