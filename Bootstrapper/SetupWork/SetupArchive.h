// The setup archive the Bootstrapper carries: where it is found, the builds of its "Agent" and
// "Client" sections against the installed ones, their extraction under ".temp" names that replace
// the old entries in a final commit, the verification of an extracted folder against the archive
// and the locale filled into the client folder's ".agent.db" template.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

struct PatchArchiveKey;

namespace Bootstrapper {

class Locator;
class SetupLogWriter;
class UiController;

// Bytes free on the volume of a path; tests put their own in place (null: the file layer's).
using FreeSpaceFunction = uint64_t (*)(const char* path);
void SetFreeSpaceFunction(FreeSpaceFunction function);

// Called at the points where a killed run must still leave whole applications: "file" after each
// extracted file, "renamed" between the commit's rename passes, "agentdb" once the new
// ".agent.db" is written beside the old one; and "verified" once a setup archive's signature has
// been checked, before anything is read from it for use. Tests put one in place (null: none).
using ExtractionHook = void (*)(const char* point);
void SetExtractionHook(ExtractionHook hook);

// -1 when nothing exists at the application's path, else the newest build of the version folders
// beside it (0 when there is none). A folder whose number does not fit 64 bits is passed over and
// written to the log (when given).
int64_t GetInstalledBuild(const std::string& applicationPath, SetupLogWriter* log = nullptr);

// One extraction or verification of an archive (or one section of it) into a folder.
class ArchiveExtractor {
public:
    // Takes the archive handle; the destructor closes it. The controller and the log may be null.
    // `base` is the folder the destination lies below (the service folder): a run as root works
    // from it down through held folders and follows no link on the way, the destination's own
    // name included.
    ArchiveExtractor(std::string destination, uint64_t archive, UiController* ui, SetupLogWriter* log,
                     std::string base = {});
    ~ArchiveExtractor();
    ArchiveExtractor(const ArchiveExtractor&) = delete;
    ArchiveExtractor& operator=(const ArchiveExtractor&) = delete;

    // Extracts the section (all of the archive when empty) under ".temp" names, then commits them
    // over the old entries. A cancel removes what this run wrote and commits nothing. Throws the
    // Bootstrapper exceptions of its failures, leaving the old entries in place.
    void Extract(const std::string& section);
    // Whether every file and folder of the section is in the destination with the archive's size
    // and MD5. A cancel ends the check with true (the run ends on the cancel anyway).
    bool Verify(const std::string& section);

    // Leftovers of an interrupted run: an "X.trash" whose "X" is missing is the old entry and goes
    // back to "X"; then every ".temp" and every ".trash" entry is removed.
    static void RemoveLeftovers(const std::string& folder);

private:
    static void RemoveLeftoversAt(int folder);
    // Opens the destination (made when asked) into folder_; false, logged, when it cannot be held
    // under the rules above.
    bool HoldDestination(bool create);
    bool OpenSection(const std::string& section);
    void ExtractFile(const std::string& name);
    void CreateFolder(const std::string& name);
    // The entry's name below the destination with ".temp" after its first component, or empty for
    // a name that would leave the destination.
    std::string MakeTempPath(const std::string& name) const;
    void CommitRenames();
    bool VerifyFile(const std::string& name);
    // Whether the loaded bytes are those the archive recorded (its size and MD5) for the name.
    bool MatchesRecordedDigest(const std::string& archiveName, const void* data, uint32_t size) const;
    void Log(const char* text) const;

    std::string destination_;
    std::string base_;
    int folder_ = -1;  // the destination, held
    uint64_t archive_;
    UiController* ui_;
    SetupLogWriter* log_;
};

// The worker's view of the setup archive and the installed builds.
class SetupData {
public:
    // None is owned; the locator must outlive this.
    SetupData(Locator* locator, UiController* ui, SetupLogWriter* log);
    ~SetupData();
    SetupData(const SetupData&) = delete;
    SetupData& operator=(const SetupData&) = delete;

    // "SetupOSX.pkv" of the install folder, else the one inside the installer tome, else the tome
    // itself; 0 when none opens. The caller closes it. An archive that opens but is not signed
    // with the setup key is closed and throws ExtractionFailedException. Its bytes are copied
    // once, at the first call, into a file of this process alone, and every archive this returns
    // is opened on that copy: what was verified is what is extracted, whatever happens to the
    // file it came from.
    uint64_t OpenSetupArchive();
    // The number after the prefix of the section's first folder that starts with it (letter case
    // aside; the digits up to the first other character) whose number fits 64 bits (one that does
    // not is logged and passed over); 0 when there is none or the archive does not open; -1 when
    // the enumeration reports anything but a folder.
    int64_t GetArchivedBuild(const std::string& section, const std::string& prefix);
    bool AgentNeedsUpdate();
    bool ClientNeedsUpdate();
    bool IsClientInstalled();
    void ExtractAgent();
    void ExtractClient();
    bool VerifyAgent();
    bool VerifyClient();
    // Fills the locale into every "<locale>" of the client folder's ".agent.db" through a
    // temporary file renamed over it.
    void WriteAgentDb();

    // Asks the patch service for the newest setup unless a restarted run already knows it.
    void CheckForUpdate();
    // A setup newer than this one and the installed copy exists.
    bool IsUpdateAvailable() const { return std::max(ownBuild, setupAppBuild) < latestBuild; }
    // Streams the newer setup archive into the product setup folder from manifestUrl, reporting
    // its fraction; a cancel stops it without error. Throws DownloadFailedException when streaming
    // cannot start or a range cannot be fetched, OpenFileException when the file cannot be opened.
    void DownloadSetup();
    // Checks the downloaded archive's signature against the setup key, then extracts all of it
    // into the product setup folder, both from one private copy of its bytes. A missing or bad
    // signature throws DownloadFailedException and changes nothing.
    void ExtractDownloadedSetup();
    // The key every setup archive must be signed with (little-endian, as the archive library
    // takes it), for tests; empty restores the key of the Agent's "Agent.settings" in the agent
    // folder, else the built-in one.
    static void SetSetupKey(std::vector<uint8_t> modulus, std::vector<uint8_t> exponent);
    // A newer setup exists, downloaded or already installed.
    bool NeedsRestart() const { return ownBuild < std::max(setupAppBuild, latestBuild); }

    std::string manifestUrl;
    int32_t latestBuild = 0;
    uint64_t downloadedArchive = 0;
    int32_t ownBuild = 0;
    int32_t setupAppBuild = 0;

private:
    uint64_t OpenUncheckedSetupArchive(std::string* source);
    // The private copy of the setup archive, made at the first call; -1 when there is none.
    int SetupArchiveCopy(std::string* source, uint32_t* openFlags);
    PatchArchiveKey SetupKey() const;
    bool IsSignedSetup(uint64_t archive) const;

    Locator* locator_;
    UiController* ui_;
    SetupLogWriter* log_;
    bool streaming_ = false;
    bool setupCopied_ = false;
    int setupCopy_ = -1;  // held while any archive opened on it may be read
    std::string setupSource_;
    uint32_t setupOpenFlags_ = 0;
};

}  // namespace Bootstrapper
