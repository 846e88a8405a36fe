// The product's folder-side services: the ".agent.db" marker through which another Agent (or a
// later install or registration) adopts the folder, the uninstall, and the on-update events.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "Agent/Admin/AdminCommand.h"
#include "Agent/AgentInstaller/Source/Base/InstallerFile.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Products/Product.h"
#include "Agent/Products/ProductFolder.h"
#include "Agent/Util/Identity.h"
#include "System/File/File.h"

namespace Agent {

namespace {

// The marker's name has nine characters, so with a separator it adds ten to the folder path.
constexpr const char* kMarkerName = ".agent.db";
// A marker path of this many characters or more counts as no path. A folder of 2037 characters
// without a final slash still fits: 2037 + 1 + 9 = 2047.
constexpr size_t kMarkerPathBuffer = 2048;
// A marker is a product record; one far beyond any record is no marker.
constexpr off_t kMaxMarkerBytes = 16 * 1024 * 1024;

// Guards the function object in Starter(). Both are function-local statics, so they are built on
// first use and do not depend on the initialisation order of other files.
std::mutex& StarterLock() {
    static std::mutex lock;
    return lock;
}

// Returns a reference to the shared object, so the caller must hold StarterLock() for as long as
// it uses it.
Product::ElevatedStarter& Starter() {
    static Product::ElevatedStarter starter;
    return starter;
}

// Returns the answer code that RunUninstall switches on, from the starter that was set or else
// from Admin::ExecuteBinary.
int StartElevated(const std::string& program, const std::vector<std::string>& arguments) {
    Product::ElevatedStarter starter;
    {
        // The starter is copied under the lock and called after its release. A long run then does
        // not block SetElevatedStarter, and a starter that calls it does not deadlock.
        std::lock_guard<std::mutex> guard(StarterLock());
        starter = Starter();
    }
    if (starter) return starter(program, arguments);
    return Admin::ExecuteBinary(program.c_str(), arguments, true, false);
}

// write may take fewer bytes than offered, so the loop goes on from `done`. An interrupted call is
// repeated; a result of 0 counts as failure, since repeating it could loop for ever. Empty text
// succeeds without a write.
bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Reads a regular file of at most kMaxMarkerBytes whole. An empty file succeeds with empty text,
// which ReadMarkerFile then rejects. After a failure *text may hold partial data and must not be
// used.
bool ReadBounded(const std::string& path, std::string* text) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    // The checks use the open descriptor, so they describe the very file that is read, even if the
    // name is given to another file meanwhile.
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxMarkerBytes;
    if (ok) text->resize(size_t(info.st_size));
    size_t done = 0;
    while (ok && done < text->size()) {
        const ssize_t n = read(fd, text->data() + done, text->size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A read of 0 means the file became shorter after fstat. The text would be incomplete, so
        // this is a failure and not a normal end.
        if (n <= 0)
            ok = false;
        else
            done += size_t(n);
    }
    close(fd);
    return ok;
}

// Compares text only, so callers pass resolved paths, and `folder` must have no trailing slash
// unless it is "/". The separator check keeps neighbours apart: "/a/bc" starts with "/a/b", but
// its character at index 4 is 'c', so it is not below it.
bool IsSameOrBelow(const std::string& path, const std::string& folder) {
    if (folder.empty()) return false;
    if (folder == "/") return true;
    return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                              path[folder.size()] == '/');
}

}  // namespace

// An empty starter brings back the start through Admin::ExecuteBinary.
void Product::SetElevatedStarter(ElevatedStarter starter) {
    std::lock_guard<std::mutex> guard(StarterLock());
    Starter() = std::move(starter);
}

// ---- Marker -------------------------------------------------------------------------------------

std::string Product::GetMarkerFilePath() const {
    std::string path = GetInstallDir();
    if (path.empty() || (path.back() != '/' && path.back() != '\\')) path += '/';
    path += kMarkerName;
    // An empty result means there is no usable marker path; the marker methods below test for it
    // and return false.
    if (path.size() >= kMarkerPathBuffer) return {};
    return path;
}

bool Product::HasMarkerFile() const {
    const std::string path = GetMarkerFilePath();
    return !path.empty() && Vexmoor::File::IsFile(path.c_str());
}

bool Product::CanReadMarkerFile() const {
    const std::string path = GetMarkerFilePath();
    return !path.empty() && Vexmoor::File::CheckAccess(path.c_str(), 1);
}

// `uid` is what goes into the marker and what ReadMarkerFile later compares; the product's own
// uid_ appears here only in the log lines.
bool Product::WriteMarkerFile(const std::string& uid) {
    const std::string path = GetMarkerFilePath();
    if (path.empty()) return false;
    ::Json::Object config;
    // The record is written first, so that the two changes after it have the last word on
    // "preinstalled" and "install_dir".
    WriteRecord(config);
    config["preinstalled"] = ::Json::Element(true);
    config.Erase("install_dir");
    ::Json::Object document;
    document["uid"] = ::Json::Element(uid);
    document["config"] = ::Json::Element(std::move(config));
    const std::string text = ::Json::Write(::Json::Element(std::move(document)));

    // The new text goes to a file of its own and takes the marker's name only when it is whole
    // on the disk, so a crash leaves the old marker or the new one.
    std::string temporary = path + ".XXXXXX";
    // mkostemp replaces the six X's in place, so `temporary` then holds the real name. The file
    // lies in the marker's own folder because rename cannot move a file to another file system.
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        LogOut(kAgentErrorsLog, "Product %s: could not write the marker %s (errno %d).\n", uid_.c_str(),
               path.c_str(), errno);
        return false;
    }
    // mkostemp creates the file for its owner alone; 0644 lets other accounts read the marker. The
    // fsync must come before the rename, or a crash could leave the marker's name on a file whose
    // data never reached the disk.
    bool ok = fchmod(fd, 0644) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
    // Closed whether or not the steps before succeeded. A write error may be reported as late as
    // here, so a failed close also prevents the rename.
    if (close(fd) != 0) ok = false;
    if (ok && rename(temporary.c_str(), path.c_str()) != 0) ok = false;
    // The log line comes before unlink, which could change errno. The old marker, if there was
    // one, is still in place.
    if (!ok) {
        LogOut(kAgentErrorsLog, "Product %s: could not write the marker %s (errno %d).\n", uid_.c_str(),
               path.c_str(), errno);
        unlink(temporary.c_str());
        return false;
    }
    // "/Games/X/.agent.db" gives "/Games/X". For "/.agent.db" the last slash is at 0, and one
    // character is kept so that the folder is "/" and not empty.
    const std::string folder = path.substr(0, path.rfind('/') == 0 ? 1 : path.rfind('/'));
    // Syncing the folder makes the rename itself last through a power loss. A failure here does
    // not change the result, as the whole marker already has its name.
    if (const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

// Every check comes before the lock and before Load, so a rejected marker leaves the product as it
// was.
bool Product::ReadMarkerFile(const std::string& uid) {
    const std::string path = GetMarkerFilePath();
    std::string text;
    if (path.empty() || !ReadBounded(path, &text) || text.empty()) return false;
    ::Json::Element document;
    if (!::Json::Parse(text, document) || !document.IsObject()) return false;
    const ::Json::Element* storedUid = document.AsObject().Find("uid");
    const ::Json::Element* config = document.AsObject().Find("config");
    if (storedUid == nullptr || !storedUid->IsString() || config == nullptr) return false;
    // Letter case does not matter: a marker with "G1" is accepted for "g1".
    if (strcasecmp(storedUid->AsString().c_str(), uid.c_str()) != 0) return false;
    // Held from the copy of installDir_ to the last assignment, so that other holders of the lock
    // never see the product with the marker's record but the wrong folder.
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    // The marker has no install_dir; the folder it was found in stays the product's.
    const std::string folder = installDir_;
    Load(*config);
    if (installDir_ != folder) SetInstallDirLocked(folder);
    // Set after Load, so it holds whatever the marker's record says.
    everPlayable_ = true;
    return true;
}

// ---- Uninstall ----------------------------------------------------------------------------------

void Product::WithLaunchLock(const std::function<void()>& work) {
    // The lock is recursive, so `work` may itself call RunUninstall or FinishInterruptedUninstall
    // on this thread.
    std::lock_guard<std::recursive_mutex> launch(launchLock_);
    work();
}

// Tries the product's own uninstaller first and deletes the folder itself unless that answers 3.
// The launch lock is held throughout; the two log lines around it show how long the wait for it
// was.
bool Product::RunUninstall() {
    LogOut(kAgentLog, "Agent::Product::RunUninstall() - Begin Waiting\n");
    std::lock_guard<std::recursive_mutex> launch(launchLock_);
    LogOut(kAgentLog, "Agent::Product::RunUninstall() - End Waiting\n");
    // Both are reset so that they describe this run. uninstallTouched_ becomes true just before
    // the uninstaller is started or the deletion begins, and so stays false if the run is refused
    // before either.
    uninstallTouched_ = false;
    SetUninstallFailure("", 0);

    const std::string folder = GetInstallDir();
    const std::string relative = GetUninstallPath();
    bool success = false;
    if (!relative.empty()) {
        const std::string program = MakeAbsolutePath(relative);
        if (Vexmoor::File::IsFile(program.c_str())) {
            // Run with the administrator's rights, the uninstaller must be the product's own.
            const std::string resolvedProgram = Vexmoor::File::ResolvePath(program);
            const std::string resolvedFolder = Vexmoor::File::ResolvePath(folder);
            // Both paths are resolved first, so neither ".." nor a link can lead out of the
            // folder: "/Games/X/../Y/un" becomes "/Games/Y/un" and is refused for "/Games/X". The
            // folder itself is no program, so equality is refused too.
            if (resolvedFolder.empty() || resolvedProgram == resolvedFolder ||
                !IsSameOrBelow(resolvedProgram, resolvedFolder)) {
                LogOut(kAgentErrorsLog,
                       "Product: Uninstaller '%s' lies outside the install folder; not started.\n",
                       program.c_str());
            } else {
                uninstallTouched_ = true;
                // The resolved path is started, the same one that was checked. Only 3 counts as
                // success; the other answers differ just in what is logged, and even a cancel goes
                // on to the deletion below.
                switch (StartElevated(resolvedProgram, {"--noui=1"})) {
                    case 3:
                        success = true;
                        break;
                    case 0:
                        LogOut(kAgentLog, "Product: Failed to launch Agent Switcher.\n");
                        break;
                    case 1:
                        LogOut(kAgentLog, "Product: User pressed cancel when attempting to uninstall '%s'.\n",
                               uid_.c_str());
                        break;
                    case 2:
                        LogOut(kAgentLog,
                               "Product: Disabled Second Logon service prevents running uninstaller.\n");
                        break;
                    case 4:
                        LogOut(kAgentLog,
                               "Product: AgentAsAdmin present, however failed to launch uninstaller through "
                               "AgentAsAdmin.\n");
                        LogOut(kAgentLog, "Product: Uninstaller failed to launch through Agent Admin.\n");
                        break;
                    default:
                        break;
                }
            }
        }
    }
    if (!success) {
        LogOut(kAgentLog, "Product: Deleting directory manually.\n");
        success = DeleteInstallFolder(folder);
    }
    LogOut(kAgentLog, "Product: %s %s.\n", success ? "Successfully uninstalled" : "Failed to uninstall",
           uid_.c_str());
    return success;
}

// Goes straight to the deletion without starting the uninstaller. The flag is cleared only on
// success, so a failed attempt still counts as interrupted.
bool Product::FinishInterruptedUninstall() {
    std::lock_guard<std::recursive_mutex> launch(launchLock_);
    const bool success = DeleteInstallFolder(GetInstallDir());
    if (success) uninstallInterrupted_ = false;
    return success;
}

void Product::SetUninstallInterrupted(bool interrupted) {
    uninstallInterrupted_ = interrupted;
}

// Returns true when no directory is left to delete, so repeating an uninstall succeeds. A refusal
// or a failed deletion returns false and leaves its reason for GetUninstallFailure.
bool Product::DeleteInstallFolder(const std::string& folder) {
    // Returns false so that a check can log, record and leave in one statement. The error number
    // is 0 because a refusal is no system error.
    const auto refuse = [&](const std::string& why) {
        LogOut(kAgentErrorsLog, "Product: '%s' %s; it is not deleted.\n", folder.c_str(), why.c_str());
        SetUninstallFailure(folder + " " + why + "; it is not deleted", 0);
        return false;
    };
    struct stat info {};
    // lstat looks at the entry itself, which lets the next line tell a link from the directory it
    // points to.
    if (folder.empty() || lstat(folder.c_str(), &info) != 0) return true;
    if (S_ISLNK(info.st_mode)) return refuse("is a link");
    if (!S_ISDIR(info.st_mode)) return true;
    // An empty text means that CheckProductFolder has no objection; otherwise the text becomes
    // part of the reason.
    const std::string refusal = CheckProductFolder(folder);
    const std::string resolved = StripTrailingSeparators(Vexmoor::File::ResolvePath(folder));
    if (!refusal.empty() || resolved.empty())
        return refuse("is no product folder (" +
                      (refusal.empty() ? std::string("does not resolve") : refusal) + ")");
    const std::string agentFolder = StripTrailingSeparators(Vexmoor::File::ResolvePath(GetAgentRootFolder()));
    // The Agent's folder is the first argument: the question is whether it would be deleted along
    // with the product's. With the Agent in "/Games/Agent", a product folder "/Games" is refused.
    if (IsSameOrBelow(agentFolder, resolved)) return refuse("holds the Agent");
    // Asked for the resolved path and for the path as recorded; a hit on either is enough to
    // refuse.
    if (ProductFolders::HoldsOtherProduct(resolved, uid_) || ProductFolders::HoldsOtherProduct(folder, uid_))
        return refuse("holds another product");
    uninstallTouched_ = true;
    // Cleared so that a value found after the removal does not stem from an earlier call. It is
    // saved before Admin::DeleteFolder runs, which may change it.
    errno = 0;
    if (Vexmoor::File::RemoveDirectoryAndContents(resolved.c_str(), true)) return true;
    const int error = errno;
    // The second attempt, with 3 again as success. If it fails too, the reason reported is that of
    // the first attempt, or EIO's text if that left no errno.
    if (Admin::DeleteFolder(resolved.c_str()) == 3) return true;
    const std::string cause = InstallerFile::DescribeSystemError(error != 0 ? error : EIO);
    LogOut(kAgentErrorsLog, "Product: '%s' could not be deleted: %s.\n", folder.c_str(), cause.c_str());
    SetUninstallFailure(folder + " could not be deleted: " + cause, error);
    return false;
}

void Product::SetUninstallFailure(const std::string& text, int error) {
    // Text and number change under one lock, so GetUninstallFailure returns a pair that belongs
    // together.
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    uninstallFailure_ = text;
    uninstallError_ = error;
}

std::string Product::GetUninstallFailure(int* error) const {
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    if (error != nullptr) *error = uninstallError_;
    return uninstallFailure_;
}

// ---- On-update events ---------------------------------------------------------------------------

bool Product::ReadUpdateEvents(const ::Json::Object& record) {
    const ::Json::Element* events = record.Find("on_update_events");
    if (events == nullptr || !events->IsArray()) return false;
    UpdateEventList list;
    bool added = false;
    for (const ::Json::Element& event : events->AsArray())
        if (event.IsObject() && CreateUpdateEvent(event.AsObject(), &list)) added = true;
    // The list is built before the lock is taken, so the lock covers just the exchange.
    std::lock_guard<std::recursive_mutex> guard(recordLock_);
    updateEvents_ = std::move(list);
    return events->AsArray().empty() || added;
}

// Events run in list order, and the first that fails stops the rest. With no events the result is
// true.
bool Product::RunOnUpdateEvents() {
    // A copy of the references: an event may lead to the list being read anew.
    for (const auto& event : GetUpdateEvents())
        if (!event->Run(GetInstallDir())) return false;
    return true;
}

}  // namespace Agent
