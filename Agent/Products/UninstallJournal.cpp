#include "Agent/Products/UninstallJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "Agent/Database/DatabaseFile.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/Options/AgentOptions.h"
#include "Agent/Products/GameResource.h"
#include "Agent/Products/Product.h"
#include "Agent/Products/ProductFolder.h"
#include "Agent/Resources/ResourceDatabase.h"
#include "Shared/Json/Json.h"

namespace Agent {

namespace {

// Far above any real list: a larger file is not ours to parse.
constexpr off_t kMaxJournalBytes = 1 << 20;

std::mutex& JournalLock() {
    static std::mutex mutex;
    return mutex;
}

std::function<void(const std::string&)>& BegunHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

std::string JournalPath() {
    const std::string& database = GetDatabaseFilePath();
    return database.empty() ? std::string() : database + ".uninstalls";
}

::Json::Object ReadJournalLocked(const std::string& path) {
    ::Json::Object entries;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return entries;
    std::string text;
    char buffer[8192];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0 && off_t(text.size()) < kMaxJournalBytes;)
        text.append(buffer, size_t(n));
    close(fd);
    ::Json::Element document;
    if (!::Json::Parse(text, document) || !document.IsObject()) return entries;
    for (const ::Json::Member& member : document.AsObject())
        if (member.value.IsString() && IsSegmentUid(member.name)) entries[member.name] = member.value;
    return entries;
}

bool WriteAll(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// The whole list through a synced new file that takes the old one's name, then the folder synced:
// a kill leaves the old list or the new one, never a part.
bool WriteJournalLocked(const std::string& path, const ::Json::Object& entries) {
    if (entries.Empty()) {
        if (unlink(path.c_str()) != 0 && errno != ENOENT) return false;
        return true;
    }
    const std::string fresh = path + ".new";
    const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    const bool written = WriteAll(fd, ::Json::Write(::Json::Element(entries))) && fsync(fd) == 0;
    const int error = errno;
    close(fd);
    if (!written || rename(fresh.c_str(), path.c_str()) != 0) {
        const int failure = written ? errno : error;
        unlink(fresh.c_str());
        errno = failure;
        return false;
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

}  // namespace

bool RecordUninstallBegun(const std::string& uid, const std::string& installDir) {
    const std::string path = JournalPath();
    if (path.empty()) return true;
    {
        std::lock_guard<std::mutex> guard(JournalLock());
        ::Json::Object entries = ReadJournalLocked(path);
        entries[uid] = ::Json::Element(installDir);
        if (!WriteJournalLocked(path, entries)) {
            LogOut(kAgentErrorsLog, "Could not record the uninstall of '%s' in %s: %s\n", uid.c_str(),
                   path.c_str(), strerror(errno));
            return false;
        }
    }
    if (const auto& hook = BegunHook()) hook(uid);
    return true;
}

void RecordUninstallEnded(const std::string& uid) {
    const std::string path = JournalPath();
    if (path.empty()) return;
    std::lock_guard<std::mutex> guard(JournalLock());
    ::Json::Object entries = ReadJournalLocked(path);
    if (entries.Find(uid) == nullptr) return;
    entries.Erase(uid);
    if (!WriteJournalLocked(path, entries))
        LogOut(kAgentErrorsLog, "Could not take the uninstall of '%s' out of %s: %s\n", uid.c_str(),
               path.c_str(), strerror(errno));
}

std::vector<std::pair<std::string, std::string>> ReadBegunUninstalls() {
    std::vector<std::pair<std::string, std::string>> begun;
    const std::string path = JournalPath();
    if (path.empty()) return begun;
    std::lock_guard<std::mutex> guard(JournalLock());
    for (const ::Json::Member& member : ReadJournalLocked(path))
        begun.emplace_back(member.name, member.value.AsString());
    return begun;
}

void FinishBegunUninstalls() {
    for (const auto& [uid, folder] : ReadBegunUninstalls()) {
        const ProductRef product = GetProductByUid(uid);
        // Gone from /game already (its folder too, or the lookup took it out): the uninstall had
        // done all but this line. A product listed under another folder is another installation.
        if (!product ||
            StripTrailingSeparators(product->GetInstallDir()) != StripTrailingSeparators(folder)) {
            RecordUninstallEnded(uid);
            continue;
        }
        // A list of commands is the product's own way out: not replaced by deleting the folder, it
        // runs again when the uninstall is asked for again.
        if (!product->GetUninstallCommands().empty()) {
            LogOut(
                kAgentErrorsLog,
                "Product: the uninstall of '%s' was cut short; the product is broken until it is repaired or "
                "uninstalled.\n",
                uid.c_str());
            product->SetUninstallInterrupted(true);
            continue;
        }
        LogOut(kAgentLog, "Product: finishing the interrupted uninstall of '%s'.\n", uid.c_str());
        if (product->FinishInterruptedUninstall()) {
            RemoveGameResource(uid);
            RecordUninstallEnded(uid);
            continue;
        }
        LogOut(
            kAgentErrorsLog,
            "Product: the interrupted uninstall of '%s' could not be finished; the product is broken until "
            "it is repaired or uninstalled.\n",
            uid.c_str());
        product->SetUninstallInterrupted(true);
    }
}

namespace {

const bool g_registered = [] {
    // After agent.db is loaded; the administrator Agent keeps no products.
    AddResourceTreeBuilder([] {
        if (!GetAgentOptions().adminMode) FinishBegunUninstalls();
    });
    return true;
}();

}  // namespace

void SetUninstallBegunHook(std::function<void(const std::string& uid)> hook) {
    BegunHook() = std::move(hook);
}

}  // namespace Agent
