/*
 * Keeps one temporary folder for the process, together with the records of what was extracted into
 * it. The folder is made on first demand under a random name, and a failed attempt is repeated at
 * the next demand. All of this sits in one shared state behind one mutex, which the accessors
 * lock. Folder and records are forgotten together, so a record never vouches for a file in an
 * earlier folder.
 */
#include "Agent/AgentInstaller/Source/Base/InstallerTemporaryData.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <random>
#include <set>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/KeywordTable.h"
#include "System/File/File.h"

namespace {

struct TemporaryState {
    std::mutex lock;
    TemporaryDataFolder folder;
    std::string itemsFolder;
    std::set<std::string> extractedFiles;
    KeywordTable extractedNames;
};

TemporaryState& State() {
    // Built on first call, so code that runs during static initialisation can use it too.
    static TemporaryState state;
    return state;
}

std::string TemporaryItemsFolder(const std::string& chosen) {
    if (!chosen.empty()) return chosen;
    return Vexmoor::File::StandardFolderPath(Vexmoor::File::StandardFolder::TemporaryItems);
}

uint32_t RandomNumber() {
    std::random_device device;
    return uint32_t(device());
}

// A new folder of our own: mkdir fails on anything that exists, a link included; the mode is
// set on the folder itself, whatever the creation mask.
bool MakeOwnFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0) return false;
    // O_NOFOLLOW and O_DIRECTORY make the open fail if the name has become a link or something
    // other than a folder, and fchmod then acts on the opened folder, not on whatever the path
    // names by then.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return ok;
}

// Nothing is deleted from disk. The old path may stay in the record, because the accessors return
// it only while `created` is true.
void Forget(TemporaryState& state) {
    state.folder.created = false;
    state.extractedFiles.clear();
    state.extractedNames = KeywordTable();
}

}  // namespace

void InitTemporaryDataFolder(TemporaryDataFolder& folder) {
    folder.created = false;
    // Read without locking: InstallerTemporaryDataFolder already holds the mutex when it calls
    // this, and locking a std::mutex twice on one thread would deadlock.
    const std::string items = TemporaryItemsFolder(State().itemsFolder);
    if (items.empty() || !Vexmoor::File::CreateDirectory(items.c_str(), true, false)) return;
    std::string base = InstallerUtil::ToInstallerPath(items);
    InstallerUtil::AddTrailingCharacter(base, '\\');
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string path = InstallerUtil::FormatString("%sVexmoor Installer Temporary Data - %08x\\",
                                                             base.c_str(), RandomNumber());
        std::string posix = InstallerUtil::ToPosixPath(path);
        // The separator has to go before the folder is made and opened: with a slash at the end,
        // the system would follow a link despite O_NOFOLLOW.
        InstallerUtil::RemoveTrailingSeparators(posix);
        if (MakeOwnFolder(posix)) {
            folder.path = path;
            folder.created = true;
            return;
        }
        // Only a name already taken is worth another random number, up to 16 tries; other errors
        // would most likely meet the next name as well.
        if (errno != EEXIST) return;
    }
}

std::string InstallerTemporaryDataFolder() {
    TemporaryState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.folder.created) {
        // Records noted while there was no folder are dropped too, so the new folder starts with
        // none.
        Forget(state);
        InitTemporaryDataFolder(state.folder);
    }
    return state.folder.created ? state.folder.path : std::string();
}

std::string MadeInstallerTemporaryDataFolder() {
    TemporaryState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.folder.created ? state.folder.path : std::string();
}

void ForgetInstallerTemporaryDataFolder() {
    TemporaryState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    Forget(state);
}

void SetTemporaryItemsFolder(const std::string& folder) {
    TemporaryState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.itemsFolder = folder;
}

bool WasExtractedThisRun(const std::string& path) {
    TemporaryState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // Both this and NoteExtractedFile convert to slash form first, so "a\b" and "a/b" count as the
    // same file.
    return state.extractedFiles.count(InstallerUtil::ToPosixPath(path)) != 0;
}

void NoteExtractedFile(const std::string& path) {
    TemporaryState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.extractedFiles.insert(InstallerUtil::ToPosixPath(path));
}

bool IsInstallerDataNameExtracted(const std::string& name) {
    TemporaryState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    int32_t unused = 0;
    return state.extractedNames.Lookup(name.c_str(), &unused);
}

void NoteInstallerDataNameExtracted(const std::string& name) {
    TemporaryState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // Only the presence of the name matters; the stored 1 is read back into an unused variable.
    state.extractedNames.Add(name.c_str(), 1);
}
