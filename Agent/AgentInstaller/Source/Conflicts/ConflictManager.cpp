/*
 * Plans the file changes of an install and finds conflicts before they are carried out. Paths
 * become keys in the objects_ journal, where an object holds one state per pass: pass 0 is what
 * the disk held at the first lookup, and later passes hold what requests made of it. The add and
 * delete calls check the path against the registered roots, fetch the object and move its state,
 * or return an error or warning. AddRoot therefore has to come before them, and passes are meant
 * to be filled in rising order. The queries read the same journal and enter paths it does not know
 * yet.
 */
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManager.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Agent/AgentInstaller/Source/Base/InstallLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/ProductRules.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictJournalFile.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManagerDisk.h"
#include "System/File/File.h"
#include "System/Time/Time.h"

using InstallerUtil::FormatLocalized;
using namespace ConflictManagerDisk;

namespace {

// FindObjectsRecursive spends one level on the starting folder and one per level below it. A
// folder 15 levels under the start arrives with depth 0 and is refused, even if it is empty.
constexpr int32_t kFindDepth = 15;

InstallerStatus Error(const std::string& text, int32_t code = kCodeNone) {
    return {kSeverityError, text, {code, {}}};
}

// Pass 0 describes the disk and must not be planned into, so the four add and delete calls answer
// with this when the pass is 0 or negative.
InstallerStatus PassZero(const char* operation) {
    return Error(FormatLocalized("File operations must be wrapped inside a <pass> block. (%s)", operation));
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && ::strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

// The path inside the folder or the folder itself.
bool IsInside(const std::string& key, const std::string& folder) {
    // A path made of a lone separator normalises to an empty key, so an empty folder stands for
    // the top of the file system and contains everything.
    if (folder.empty()) return true;
    if (key.size() == folder.size()) return ::strcasecmp(key.c_str(), folder.c_str()) == 0;
    // The separator test keeps neighbours apart: "\opt\app2" starts with "\opt\app" but has '2'
    // where the separator must be.
    return key.size() > folder.size() && key[folder.size()] == '\\' && StartsWithNoCase(key, folder);
}

// "\opt\app" gives "\opt", while "\opt" and a name without a separator both give an empty string.
std::string DirectoryPart(const std::string& key) {
    const size_t separator = key.find_last_of('\\');
    return separator == std::string::npos ? std::string() : key.substr(0, separator);
}

// Install-script form, separators collapsed, "." dropped; false on a ".." component.
bool NormaliseKey(const std::string& path, std::string* key) {
    // For example "\opt\\app\.\bin\" becomes "\opt\app\bin": the empty parts and the "." add
    // nothing, and a trailing separator leaves no part behind.
    const std::string text = InstallerUtil::ToInstallerPath(path);
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    bool dotDot = false;
    while (i < text.size()) {
        // After the last separator find returns npos. Clamping it to the text length makes the
        // last part end there, and i then moves past the end and stops the loop.
        const size_t next = std::min(text.find('\\', i), text.size());
        const std::string_view part(text.data() + i, next - i);
        if (i == 0 && next > 0) {
            out.append(part);  // a relative start stays as it is, for the absolute check to refuse
        } else if (!part.empty() && part != ".") {
            // The ".." is reported through the result and still copied into the key, not folded
            // away, so a caller that needs a real location has to test the return value.
            if (part == "..") dotDot = true;
            out += '\\';
            out.append(part);
        }
        i = next + 1;
    }
    *key = out;
    return !dotDot;
}

}  // namespace

ConflictManager::ConflictManager() {
    environment_.nowMs = [] { return Vexmoor::Time::GetMilliseconds(); };
    // usleep counts in microseconds, so a wait of 250 ms is passed on as 250000.
    environment_.sleepMs = [](uint32_t ms) { ::usleep(useconds_t(ms) * 1000); };
    environment_.writeLog = [](const std::string& line) { GetInstallLog().Write(line); };
}

ConflictManager::~ConflictManager() = default;

ConflictManager& GetConflictManager() {
    // Built on the first call and kept until the process ends, so the journal and roots of one run
    // remain until Clear is called.
    static ConflictManager manager;
    return manager;
}

// ---- States ----

const char* ConflictManager::StateName(int32_t state) {
    // The state value is the index, so the order here and in the two kind tables below must follow
    // the numbering of the states. A new state needs an entry in all three and a higher bound in
    // the checks.
    static const char* const kNames[] = {"nothingIsHere",
                                         "fileWillBeRemoved",
                                         "fileWillBeCreated",
                                         "fileWillBeReplacedByFile",
                                         "fileWillBeReplacedByFolder",
                                         "fileIsHere",
                                         "folderWillBeRemoved",
                                         "folderWillBeCreated",
                                         "folderWillBeReplacedByFile",
                                         "folderIsHere"};
    return state >= 0 && state <= 9 ? kNames[state] : "???";
}

// Gives what stood at the path when the pass began: 0 nothing, 1 a file, 2 a folder.
// fileWillBeReplacedByFolder is state 4 and gives 1 here but 2 in KindAfter. A number outside the
// table counts as nothing.
int32_t ConflictManager::KindBefore(int32_t state) {
    static const int32_t kKinds[] = {0, 1, 0, 1, 1, 1, 2, 0, 2, 2};
    return state >= 0 && state <= 9 ? kKinds[state] : 0;
}

int32_t ConflictManager::KindAfter(int32_t state) {
    static const int32_t kKinds[] = {0, 0, 1, 1, 2, 1, 0, 2, 1, 2};
    return state >= 0 && state <= 9 ? kKinds[state] : 0;
}

// ---- Run set-up ----

void ConflictManager::AddRoot(const std::string& folder, bool isLocation) {
    std::string key;
    NormaliseKey(folder, &key);
    // The flag matters to IsProtectedFolder alone: a root marked as a location may not be deleted
    // or emptied, while CheckPath accepts paths under both sorts of root.
    roots_.emplace_back(key, isLocation);
}

void ConflictManager::SetJournalFile(const std::string& path) {
    journalPath_ = path;
}

void ConflictManager::Clear() {
    // Destroys the objects, so pointers obtained from GetObject must not be used after this.
    objects_.clear();
    objectsCreated_ = false;
    // Without roots CheckPath refuses all paths, so the next run has to call AddRoot again. The
    // journal path and the environment functions are kept.
    roots_.clear();
    journal_.reset();  // an unfinished record stays on disk for the next run
    bytesWritten_ = UINT64_MAX;
    retryLimitMs_ = 0;
    rootsRegistered_ = false;
    writeCacheBackup_.clear();
}

// Tests in turn that the path is absolute, has no ".." and lies in a registered root. The caller's
// string is replaced by the normalised key only on success, and callers go on with that key.
InstallerStatus ConflictManager::CheckPath(std::string* path, const char* operation) const {
    std::string key;
    const bool noDotDot = NormaliseKey(*path, &key);
    // The key for the top of the file system is empty. Adding a separator to the probe lets it
    // pass as absolute, while a relative "app" becomes "app\" and still fails on its first
    // character.
    std::string probe = key;
    if (probe.empty() || probe.back() != '\\') probe += '\\';
    if (probe[0] != '\\' || Vexmoor::File::GetRootLength(probe.c_str()) == 0)
        return Error(
            FormatLocalized("{File%sNotFound} {ContactTechSupport} (IsAbsolutePath/path is not absolute)",
                            InstallerUtil::ToPosixPath(*path)));
    if (!noDotDot)
        return Error(FormatLocalized("The path \"%s\" goes up a folder (\"..\"). {ContactTechSupport} (%s)",
                                     InstallerUtil::ToPosixPath(*path), operation));
    const bool inside = std::any_of(roots_.begin(), roots_.end(),
                                    [&](const auto& root) { return IsInside(key, root.first); });
    if (!inside)
        return Error(
            FormatLocalized("The path \"%s\" is outside the folders of this install. "
                            "{ContactTechSupport} (%s)",
                            DiskPath(key), operation));
    *path = key;
    return {};
}

bool ConflictManager::IsInsideRoots(const std::string& path) const {
    // CheckPath rewrites its argument on success, so it works on a copy.
    std::string copy = path;
    return CheckPath(&copy, "ConflictManager::IsInsideRoots").Severity() < kSeverityError;
}

// Compares whole keys, so a folder below a protected one can still be deleted. An empty key, the
// top of the file system, is always protected.
bool ConflictManager::IsProtectedFolder(const std::string& key) const {
    if (key.empty()) return true;
    // With HOME unset or empty this test is skipped and only the locations among the roots are
    // compared.
    if (const char* home = std::getenv("HOME"); home && *home) {
        std::string homeKey;
        NormaliseKey(home, &homeKey);
        if (!homeKey.empty() && ::strcasecmp(homeKey.c_str(), key.c_str()) == 0) return true;
    }
    return std::any_of(roots_.begin(), roots_.end(), [&](const auto& root) {
        return root.second && ::strcasecmp(root.first.c_str(), key.c_str()) == 0;
    });
}

// ---- Objects ----

ConflictManager::Object* ConflictManager::GetObject(int32_t pass, const std::string& key) {
    // Only the first lookup of a key reads the disk. Later calls return the stored object, so a
    // change made on disk in between does not show up in pass 0.
    auto it = objects_.find(key);
    if (it == objects_.end()) {
        it = objects_.emplace(key, Object()).first;
        Object& object = it->second;
        // Points into the map's own node. This, the parent pointers and the reference held across
        // the recursive call below all need a container whose elements stay in place when others
        // are inserted.
        object.key = &it->first;
        PassEntry entry;
        // A relative name without a separator (the disk-space stage sees archive paths without their
        // target folder) has no parent: it would otherwise be its own.
        if (key.size() > RootLength(key) && key.find_last_of('\\') != std::string::npos) {
            const size_t separator = key.find_last_of('\\');
            entry.name = key.substr(separator + 1);
            std::string directory = key.substr(0, separator);
            InstallerUtil::RemoveTrailingSeparators(directory);
            // Enters the missing ancestors as well, so a chain of parents up to the root exists
            // for GetPathInPass. They are filled for pass 0 only and can have fewer passes than
            // their children.
            object.parent = GetObject(0, directory);
        } else {
            entry.name = key;
        }
        const std::string disk = DiskPath(key);
        const int32_t kind = KindOnDisk(disk);
        entry.state = kind == Vexmoor::File::KindFile        ? fileIsHere
                      : kind == Vexmoor::File::KindDirectory ? folderIsHere
                                                             : nothingIsHere;
        // Taken once, together with the disk state, and then used for all passes of this object.
        if (kind != Vexmoor::File::KindNone) object.readOnly = IsReadOnly(disk, kind);
        object.passes.push_back(std::move(entry));
    }
    ExtendToPass(&it->second, pass);
    return &it->second;
}

void ConflictManager::ExtendToPass(Object* object, int32_t pass) {
    // Fills the missing passes one at a time, each from the outcome of the one before. An entry is
    // derived once: changing pass 1 after pass 2 exists leaves pass 2 as it was, which is why
    // requests should come in rising pass order.
    while (int32_t(object->passes.size()) <= pass) {
        const PassEntry& last = object->passes.back();
        PassEntry next;
        // The working name given in an earlier pass is still the name on entry to the next one.
        next.name = last.name;
        switch (last.state) {
            case fileWillBeReplacedByFolder:
            case folderWillBeCreated:
            case folderIsHere:
                // What was planned in one pass is simply there in the next: folderWillBeCreated in
                // pass 1 reads folderIsHere in pass 2, with its uninstall data.
                next.state = folderIsHere;
                next.uninstall = last.uninstall;
                break;
            case fileWillBeCreated:
            case fileWillBeReplacedByFile:
            case fileIsHere:
            case folderWillBeReplacedByFile:
                next.state = fileIsHere;
                next.uninstall = last.uninstall;
                break;
            default:
                // Covers removed files, removed folders and places that were empty. Their
                // uninstall data is not carried over.
                next.state = nothingIsHere;
                break;
        }
        // This may move the entries, so the reference to the last one is not used afterwards, and
        // references to entries taken before a call to this function may be stale.
        object->passes.push_back(std::move(next));
    }
}

std::string ConflictManager::GetPathInPass(int32_t pass, const Object* object) const {
    std::vector<const std::string*> names;
    // Collects names from the object up to its topmost parent, so the object must not be null: the
    // list would be empty and back() undefined.
    for (const Object* o = object; o; o = o->parent) {
        // A negative pass reads entry 0. An ancestor with fewer passes gives its last entry, which
        // is the name it still has.
        const size_t index = std::min(size_t(std::max(pass, 0)), o->passes.size() - 1);
        names.push_back(&o->passes[index].name);
    }
    std::string path = *names.back();
    // Starts below the last element, already used as the beginning. Names "bin", "app" and ""
    // yield "\app\bin", the empty top name giving the leading separator.
    for (size_t i = names.size() - 1; i-- > 0;) {
        path += '\\';
        path += *names[i];
    }
    return path;
}

void ConflictManager::AssignWorkingName(Object* object, const std::string& key) {
    const std::string& own = object->passes[0].name;
    const std::string directory = DirectoryPart(key);
    // "tool" first tries "tool.temp". If that is taken it goes on to names with eight hex digits,
    // such as "tool.3f9a01c2.temp", until one is free.
    std::string candidate = own + ".temp";
    for (;;) {
        bool refused = KindOnDisk(DiskPath(directory + "\\" + candidate)) != Vexmoor::File::KindNone;
        // Leaves out the last entry, the one being renamed, so naming it twice in a pass does not
        // clash with itself. Earlier entries count unless nothing stood there in that pass.
        for (size_t i = 0; !refused && i + 1 < object->passes.size(); ++i) {
            const PassEntry& entry = object->passes[i];
            refused =
                entry.state != nothingIsHere && ::strcasecmp(entry.name.c_str(), candidate.c_str()) == 0;
        }
        if (!refused) break;
        candidate = InstallerUtil::FormatString("%s.%08x.temp", own.c_str(), InstallerRandom());
    }
    // Writes to the last entry and not to a given pass, so the object has to end at the pass being
    // planned.
    object->passes.back().name = candidate;
}

// ---- Checks ----

InstallerStatus ConflictManager::CreateFoldersForPath(int32_t pass, const std::string& path,
                                                      const UninstallInfo& uninstall, Object** out) {
    // Lists the folder first and its ancestors after it: "\opt\app" gives "\opt\app", "\opt" and
    // "". The second loop runs backwards so that parents are settled before the folders in them.
    std::vector<std::string> chain;
    std::string current = path;
    const uint32_t rootLength = RootLength(path);
    for (;;) {
        InstallerUtil::RemoveTrailingSeparators(current);
        chain.push_back(current);
        if (current.size() <= rootLength) break;
        current = DirectoryPart(current);
    }
    // A recursive uninstall type is given to the requested folder alone. Ancestors that have to be
    // created on the way take the uninstall data only when it is of another type.
    const bool recursive =
        uninstall.type == UninstallInfo::kRecursive || uninstall.type == UninstallInfo::kForceRecursive;
    for (size_t i = chain.size(); i-- > 0;) {
        Object* object = GetObject(pass, chain[i]);
        if (i == 0 && out) *out = object;
        PassEntry& entry = object->passes[size_t(pass)];
        const int32_t state = entry.state;
        // Folders that are already there or already planned keep the uninstall data they have.
        if ((state == nothingIsHere || state == fileWillBeRemoved || state == folderWillBeRemoved) &&
            (i == 0 || !recursive))
            entry.uninstall = uninstall;
        switch (state) {
            case nothingIsHere:
                entry.state = folderWillBeCreated;
                AssignWorkingName(object, chain[i]);
                break;
            case fileWillBeRemoved:
                entry.state = fileWillBeReplacedByFolder;
                AssignWorkingName(object, chain[i]);
                break;
            // Needing the folder again cancels its planned removal, and it keeps its name.
            // Contents already marked for removal stay marked.
            case folderWillBeRemoved:
                entry.state = folderIsHere;
                break;
            case fileWillBeCreated:
            case fileWillBeReplacedByFile:
            case folderWillBeReplacedByFile:
                return Error(
                    FormatLocalized("{CouldntCreateFolder%s} {ContactTechSupport} "
                                    "(ConflictManager::CreateFoldersForPath/overlapping)",
                                    DiskPath(chain[i])));
            // A file in the way is an error unless DeleteFile was called for it earlier in the
            // same pass, which makes it fileWillBeRemoved and leads to the replacement case above.
            case fileIsHere:
                return Error(FormatLocalized("{CouldntCreateFolder%s} ", DiskPath(chain[i])) +
                             FormatLocalized("{File%sAlreadyExists} (ConflictManager::CreateFoldersForPath)",
                                             object->passes[0].name));
            default:
                break;
        }
    }
    return {};
}

InstallerStatus ConflictManager::AddFile(int32_t pass, const std::string& path,
                                         const UninstallInfo& uninstall, const ConflictResolution& resolution,
                                         bool optional) {
    if (pass <= 0) return PassZero("ConflictManager::AddFile");
    std::string key = path;
    if (InstallerStatus s = CheckPath(&key, "ConflictManager::AddFile"); s.IsFailure()) return s;
    InstallerStatus status;
    // The parent folders come first. If one cannot be had, the file is not entered and its state
    // stays untouched.
    status.MergeIfWorse(CreateFoldersForPath(pass, DirectoryPart(key), uninstall, nullptr));
    if (status.IsFailure()) return status;
    Object* object = GetObject(pass, key);
    // One required file makes its whole chain of parents required. The flag is only cleared, so a
    // later optional file cannot undo this.
    if (!optional)
        for (Object* o = object; o; o = o->parent) o->optional = false;
    PassEntry& entry = object->passes[size_t(pass)];
    const int32_t state = entry.state;
    const bool folderThere =
        state == fileWillBeReplacedByFolder || state == folderWillBeCreated || state == folderIsHere;
    // A folder keeps its name: the refusal below must not move it in the journal.
    if (!folderThere) AssignWorkingName(object, key);
    // Measured with the working names, which can be longer than the final ones, so it has to
    // follow AssignWorkingName. A path of 1023 bytes passes and one of 1024 is refused with its
    // state unchanged.
    if (GetPathInPass(pass, object).size() >= 1024) {
        status.MergeIfWorse(Error(FormatLocalized("{PathTooLong}")));
    } else {
        switch (state) {
            case nothingIsHere:
                entry.state = fileWillBeCreated;
                entry.uninstall = uninstall;
                break;
            // The file was given up by an earlier DeleteFile in this pass, so the conflict
            // resolution is not asked.
            case fileWillBeRemoved:
                entry.state = fileWillBeReplacedByFile;
                entry.uninstall = uninstall;
                break;
            case folderWillBeRemoved:
                entry.state = folderWillBeReplacedByFile;
                entry.uninstall = uninstall;
                break;
            // The file stands there and nobody asked for its removal, so the caller's resolution
            // decides, knowing whether it is read-only.
            case fileIsHere:
                entry.state = fileWillBeReplacedByFile;
                entry.uninstall = uninstall;
                status.MergeIfWorse(resolution.ReplaceFile(key, object->readOnly));
                break;
            case fileWillBeReplacedByFolder:
            case folderWillBeCreated:
            case folderIsHere:
                status.MergeIfWorse(
                    Error(FormatLocalized("{CouldntCreateFile%s} ", DiskPath(key)) +
                          FormatLocalized("{Folder%sAlreadyExists} (ConflictManager::AddFile)", entry.name)));
                break;
            default:
                break;  // already being written in this pass
        }
    }
    // Softens a path that is too long, a folder in the way or a refused replacement to a warning
    // without a code. A bad path or a failed parent folder has returned earlier and stays an error
    // even for an optional file.
    if (optional && status.Severity() > kSeverityWarning)
        status = InstallerStatus(kSeverityWarning, status.Message(), {kCodeNone, {}});
    return status;
}

InstallerStatus ConflictManager::AddFolder(int32_t pass, const std::string& path,
                                           const UninstallInfo& uninstall,
                                           const ConflictResolution& resolution, bool grantEveryone) {
    if (pass <= 0) return PassZero("ConflictManager::AddFolder");
    std::string key = path;
    if (InstallerStatus s = CheckPath(&key, "ConflictManager::AddFolder"); s.IsFailure()) return s;
    // Must be read before CreateFoldersForPath, after which the path always counts as a folder. It
    // includes earlier requests of this pass, so a folder just marked for removal does not count
    // as existing.
    const int32_t kindBefore = GetKindAfterPass(pass, key);
    InstallerStatus status;
    Object* object = nullptr;
    status.MergeIfWorse(CreateFoldersForPath(pass, key, uninstall, &object));
    if (status.IsFailure()) return status;
    for (Object* o = object; o; o = o->parent) o->optional = false;
    object->grantEveryone = grantEveryone;  // this folder only, never its parents
    if (GetPathInPass(pass, object).size() > 1023) return Error(FormatLocalized("{PathTooLong}"));
    if (kindBefore == kFolder) {
        // CreateFoldersForPath leaves the uninstall data of an existing folder alone, so this
        // explicit request sets it here.
        object->passes[size_t(pass)].uninstall = uninstall;
        object->declared = true;
        status.MergeIfWorse(ResolveConflictsAgainstFolderContents(pass, key, resolution, true));
    }
    return status;
}

InstallerStatus ConflictManager::DeleteFile(int32_t pass, const std::string& path) {
    if (pass <= 0) return PassZero("ConflictManager::DeleteFile");
    std::string key = path;
    if (InstallerStatus s = CheckPath(&key, "ConflictManager::DeleteFile"); s.IsFailure()) return s;
    Object* object = GetObject(pass, key);
    const std::string posix = DiskPath(key);
    // Tested before the state, so a file that was read-only on disk is refused in all passes, even
    // where it is already gone.
    if (object->readOnly)
        return Error(FormatLocalized("{File%sIsReadOnly} (ConflictManager::DeleteFile)", posix));
    PassEntry& entry = object->passes[size_t(pass)];
    switch (entry.state) {
        case fileIsHere:
            entry.state = fileWillBeRemoved;
            return {};
        // Asking twice in one pass is harmless and gives no warning.
        case fileWillBeRemoved:
            return {};
        case nothingIsHere:
        case folderWillBeRemoved:
            return InstallerStatus(
                kSeverityWarning,
                FormatLocalized("{RequiredFile%sMissing} (ConflictManager::DeleteFile/missing)", posix));
        case fileWillBeReplacedByFolder:
        case folderWillBeCreated:
        case folderIsHere:
            return Error(
                FormatLocalized("{RequiredFile%sMissing} (ConflictManager::DeleteFile/folder)", posix));
        // The file is being written in this pass. To replace a file, the deletion has to be
        // requested before AddFile.
        default:
            return Error(
                FormatLocalized("File \"%s\" is being created and deleted in the same pass. "
                                "{ContactTechSupport} (ConflictManager::DeleteFile)",
                                posix));
    }
}

InstallerStatus ConflictManager::DeleteFolder(int32_t pass, const std::string& path) {
    if (pass <= 0) return PassZero("ConflictManager::DeleteFolder");
    std::string key = path;
    if (InstallerStatus s = CheckPath(&key, "ConflictManager::DeleteFolder"); s.IsFailure()) return s;
    const std::string posix = DiskPath(key);
    // Tested before the object is looked up, so a protected folder never gets a state change from
    // here.
    if (IsProtectedFolder(key))
        return Error(
            FormatLocalized("The folder \"%s\" is never deleted by an install. {ContactTechSupport} "
                            "(ConflictManager::DeleteFolder)",
                            posix));
    Object* object = GetObject(pass, key);
    if (object->readOnly)
        return Error(FormatLocalized("{File%sIsReadOnly} (ConflictManager::DeleteFolder)", posix), 103);
    PassEntry& entry = object->passes[size_t(pass)];
    switch (entry.state) {
        case nothingIsHere:
        case fileWillBeRemoved:
            return InstallerStatus(
                kSeverityWarning,
                FormatLocalized(
                    "{RequiredFolder%sMissing} {ContactTechSupport} (ConflictManager::DeleteFolder/missing)",
                    posix));
        case fileWillBeReplacedByFolder:
        case folderWillBeCreated:
            return Error(
                FormatLocalized("Folder \"%s\" is being created and deleted in the same pass. "
                                "{ContactTechSupport} (ConflictManager::DeleteFolder)",
                                posix));
        case fileWillBeCreated:
        case fileWillBeReplacedByFile:
        case fileIsHere:
        case folderWillBeReplacedByFile:
            return Error(
                FormatLocalized("{ErrorDeletingFolder%s}", posix) +
                FormatLocalized(" {File%sAlreadyExists} (ConflictManager::DeleteFolder/file)", entry.name));
        case folderIsHere:
            entry.state = folderWillBeRemoved;
            break;
        // The folder is already marked. Its contents are still swept again below.
        default:
            break;
    }
    // Removing a folder means removing what is in it, so the contents go through the replace
    // strategy, without the warning that AddFolder asks for.
    ConflictResolution replace;
    replace.strategy = ConflictResolution::kReplace;
    return ResolveConflictsAgainstFolderContents(pass, key, replace, false);
}

InstallerStatus ConflictManager::ResolveConflictsAgainstFolderContents(int32_t pass, const std::string& path,
                                                                       const ConflictResolution& resolution,
                                                                       bool warn) {
    BaseProductSpecific* specifics = GetProductSpecifics();
    // The product rules may change the requested strategy, so the switch works on their answer and
    // not on resolution.strategy.
    const uint32_t strategy = specifics ? specifics->AdjustConflictStrategy(resolution, path)
                                        : BaseProductSpecific().AdjustConflictStrategy(resolution, path);
    const std::string posix = DiskPath(path);
    auto messageOr = [&](const char* fallback, const std::string& argument) {
        return resolution.message.empty() ? FormatLocalized(fallback, argument)
                                          : FormatLocalized(resolution.message.c_str(), argument);
    };
    switch (strategy) {
        case ConflictResolution::kAlreadyInstalled:
            // Looks at the start of the pass, so a folder that only comes into being in this pass
            // raises no conflict.
            if (GetKindBeforePass(pass, path) != kFolder) return {};
            return Error(
                messageOr("{%sAlreadyInstalled}", GetInstallerProductData().Expand("{DisplayProductName}")));
        case ConflictResolution::kWarn:
            if (GetKindBeforePass(pass, path) != kFolder) return {};
            return InstallerStatus(kSeverityWarning, messageOr("{Folder%sAlreadyExists}", posix));
        case ConflictResolution::kReplace:
            break;
        default:
            return {};
    }
    // AddFolder gets here with the replace strategy without passing the check in DeleteFolder, so
    // it is repeated before anything is marked.
    if (IsProtectedFolder(path))
        return Error(
            FormatLocalized("The folder \"%s\" is never emptied by an install. {ContactTechSupport} "
                            "(ConflictManager::ResolveConflictsAgainstFolderContents)",
                            posix));
    // Brings what is on disk into the journal first. The sweep below walks only the journal and
    // would otherwise miss files that no request has named.
    InstallerStatus status = FindObjectsRecursive(pass, path, kFindDepth);
    if (status.IsFailure()) return status;
    const std::string prefix = path + "\\";
    int32_t counted = 0;
    // Relies on the map being sorted without regard to case, so that the keys under the folder lie
    // in one run. The separator in the prefix leaves out the folder itself and neighbours such as
    // "\opt\app2".
    for (auto it = objects_.lower_bound(prefix); it != objects_.end() && StartsWithNoCase(it->first, prefix);
         ++it) {
        Object& object = it->second;
        // An object first seen as a parent or in an earlier pass may be too short to index with
        // this pass.
        ExtendToPass(&object, pass);
        PassEntry& entry = object.passes[size_t(pass)];
        switch (entry.state) {
            case fileIsHere:
                entry.state = fileWillBeRemoved;
                // Counts what this call marks. Things removed earlier in the pass do not add the
                // sentence about erased contents.
                ++counted;
                break;
            case folderIsHere:
                entry.state = folderWillBeRemoved;
                ++counted;
                break;
            case fileWillBeCreated:
            case fileWillBeReplacedByFile:
            case folderWillBeReplacedByFile:
                return Error(
                    FormatLocalized("File \"%s\" is being created and deleted in the same pass. "
                                    "{ContactTechSupport} "
                                    "(ConflictManager::ResolveConflictsAgainstFolderContents)",
                                    DiskPath(it->first)));
            case fileWillBeReplacedByFolder:
            case folderWillBeCreated:
                return Error(
                    FormatLocalized("Folder \"%s\" is being created and deleted in the same pass. "
                                    "{ContactTechSupport} "
                                    "(ConflictManager::ResolveConflictsAgainstFolderContents)",
                                    DiskPath(it->first)));
            default:
                break;
        }
    }
    if (warn) {
        std::string text = messageOr("{Folder%sAlreadyExists}", posix);
        if (counted > 0) text += FormatLocalized(" {FolderContentsWillBeErased}");
        status.MergeIfWorse(InstallerStatus(kSeverityWarning, text));
    }
    return status;
}

InstallerStatus ConflictManager::FindObjectsRecursive(int32_t pass, const std::string& path, int32_t depth) {
    const std::string posix = DiskPath(path);
    if (depth <= 0)
        return Error(FormatLocalized(
            "{ErrorDeletingFolder%s} {ContactTechSupport} (ConflictManager::FindObjectsRecursive/too deep)",
            posix));
    Object* folder = GetObject(pass, path);
    // Looks at the disk state and not at this pass. A folder that was not there at first has no
    // contents to list, and what the install puts into it is already in the journal.
    if (folder->passes[0].state != folderIsHere) return {};
    std::vector<std::string> files, folders;
    if (!ListFolder(posix, &files, &folders))
        return Error(FormatLocalized(
            "{ErrorDeletingFolder%s} {ContactTechSupport} (ConflictManager::FindObjectsRecursive/no folder)",
            posix));
    auto visit = [&](const std::string& name, ObjectState expected) -> Object* {
        const std::string key = path + "\\" + name;
        Object* object = GetObject(pass, key);
        // The listing and the journal disagree on the kind. This happens when the disk changed
        // since the first lookup, or when a file "data" and a folder "Data" share one key.
        if (object->passes[0].state != expected) return nullptr;
        // Another spelling of the same name: the disk here tells letter case apart, the journal does not.
        if (object->passes[0].name != name &&
            std::find(object->otherSpellings.begin(), object->otherSpellings.end(), name) ==
                object->otherSpellings.end())
            object->otherSpellings.push_back(name);
        return object;
    };
    for (const std::string& name : files)
        if (!visit(name, fileIsHere))
            return Error(
                FormatLocalized("{ErrorDeletingFile%s} {ContactTechSupport} "
                                "(ConflictManager::FindObjectsRecursive/phantom file)",
                                DiskPath(path + "\\" + name)));
    InstallerStatus status;
    for (const std::string& name : folders) {
        if (!visit(name, folderIsHere))
            return Error(
                FormatLocalized("{ErrorDeletingFolder%s} {ContactTechSupport} "
                                "(ConflictManager::FindObjectsRecursive/phantom folder)",
                                DiskPath(path + "\\" + name)));
        // Descends with the spelling found on disk, so that the next listing opens the right
        // folder where letter case matters.
        status.MergeIfWorse(FindObjectsRecursive(pass, path + "\\" + name, depth - 1));
        if (status.IsFailure()) return status;
    }
    return status;
}

// Tells whether anything is left under the folder once the pass is done. The result is also true
// when the check fails, so the status has to be looked at first. A folder that does not exist
// counts as empty.
InstallerStatus ConflictManager::CheckFolderEmpty(int32_t pass, const std::string& path, bool* empty) {
    *empty = true;
    std::string key = path;
    if (InstallerStatus s = CheckPath(&key, "ConflictManager::CheckFolderEmpty"); s.IsFailure()) return s;
    InstallerStatus status;
    status.MergeIfWorse(FindObjectsRecursive(pass, key, kFindDepth));
    if (status.IsFailure()) return status;
    const std::string prefix = key + "\\";
    for (auto it = objects_.lower_bound(prefix); it != objects_.end() && StartsWithNoCase(it->first, prefix);
         ++it) {
        // Contents already known from earlier passes are carried forward, so a file deleted in
        // pass 1 does not count in pass 2.
        ExtendToPass(&it->second, pass);
        const int32_t state = it->second.passes[size_t(pass)].state;
        if (state != nothingIsHere && state != fileWillBeRemoved && state != folderWillBeRemoved) {
            *empty = false;
            break;
        }
    }
    return status;
}

// ---- Queries ----

std::string ConflictManager::GetCurrentPath(int32_t pass, const std::string& path) {
    std::string key;
    NormaliseKey(path, &key);
    // Returns the name in use during the pass. For a file being created as "\opt\app\tool" in an
    // existing folder this is "\opt\app\tool.temp".
    return GetPathInPass(pass, GetObject(std::max(pass, 0), key));
}

std::string ConflictManager::GetPreviousPath(int32_t pass, const std::string& path) {
    // Nothing comes before pass 0, so the path is returned as given, without being normalised.
    if (pass <= 0) return path;
    return GetCurrentPath(pass - 1, path);
}

int32_t ConflictManager::GetKindBeforePass(int32_t pass, const std::string& path) {
    std::string key;
    NormaliseKey(path, &key);
    // A negative pass is read as 0, since the cast to size_t would turn it into a huge index.
    const int32_t p = std::max(pass, 0);
    return KindBefore(GetObject(p, key)->passes[size_t(p)].state);
}

int32_t ConflictManager::GetKindAfterPass(int32_t pass, const std::string& path) {
    std::string key;
    NormaliseKey(path, &key);
    const int32_t p = std::max(pass, 0);
    // Reflects the requests made so far, so the answer can change as more of them arrive for the
    // same pass.
    return KindAfter(GetObject(p, key)->passes[size_t(p)].state);
}

bool ConflictManager::IsCreatedFile(int32_t pass, const std::string& path) {
    std::string key;
    NormaliseKey(path, &key);
    const int32_t p = std::max(pass, 0);
    const PassEntry& entry = GetObject(p, key)->passes[size_t(p)];
    // ExtendToPass does not copy the created flag, so a file created in pass 1 is not reported for
    // pass 2, where it is merely there.
    return entry.created && KindAfter(entry.state) == kFile;
}

bool ConflictManager::ChangesInLaterPass(int32_t pass, const std::string& path) {
    std::string key;
    NormaliseKey(path, &key);
    // Asks for pass 0 so that the object is not extended. Only passes already planned are
    // examined, and entries that were just carried forward do not count as changes.
    const Object* object = GetObject(0, key);
    for (size_t i = size_t(std::max(pass, 0)) + 1; i < object->passes.size(); ++i) {
        const int32_t state = object->passes[i].state;
        if (state != nothingIsHere && state != fileIsHere && state != folderIsHere) return true;
    }
    return false;
}

int32_t ConflictManager::GetLastPass() const {
    // Starts at 1 so that an empty journal gives pass 0. An object with four entries gives 3.
    // Queries extend objects too, so asking about pass 5 raises the result to 5.
    size_t most = 1;
    for (const auto& [key, object] : objects_) most = std::max(most, object.passes.size());
    return int32_t(most) - 1;
}
