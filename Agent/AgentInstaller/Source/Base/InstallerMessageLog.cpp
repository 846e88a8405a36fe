/*
 * Turns statuses into one text that goes to the message log and then becomes the error message,
 * and picks out stale bootstrap folders by walking the folder that holds the Agent's own. The log
 * is written first, but its failure is not passed on, so the error message is set regardless. The
 * walk only queues paths; the deletion is left to the shutdown queue.
 */
#include "Agent/AgentInstaller/Source/Base/InstallerMessageLog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LineWriter.h"
#include "Agent/AgentInstaller/Source/Base/ShutdownQueue.h"
#include "System/File/File.h"
#include "System/Time/Time.h"

namespace {

constexpr int kParameterMessageLog = 6;

// The severity is the index into the names; anything outside 0 to 4, negative values included,
// gives "UNKNOWN".
const char* SeverityName(int32_t severity) {
    static const char* const kNames[] = {"SUCCESS", "MESSAGE", "WARNING", "  ERROR", " CANCEL"};
    return severity >= 0 && severity < 5 ? kNames[severity] : "UNKNOWN";
}

std::string HeaderTime() {
    Vexmoor::Time::Calendar c{};
    Vexmoor::Time::ToCalendar(Vexmoor::Time::Now(), &c);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d.%02d.%02d", c.year, c.month, c.day, c.hour,
                  c.minute, c.second);
    return text;
}

std::string Join(const char* folder, const char* name) {
    std::string full;
    Vexmoor::File::JoinPath(&full, folder, name);
    return full;
}

void Enumerate(const std::string& folder, Vexmoor::File::DirCallback callback, void* context) {
    // Links are not followed: a link inside a stale folder goes as a link, never its target.
    Vexmoor::File::ProcessDirFast(folder.c_str(), context, callback, true);
}

// Whether the entry is the user's own (a bootstrap folder of another user is not ours to delete).
bool OwnedByUser(const std::string& path) {
    // lstat looks at a link itself, so the link's owner counts and not its target's. An entry that
    // cannot be examined counts as not owned and is left alone.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && st.st_uid == ::geteuid();
}

// The folder with exactly one trailing slash.
std::string SlashFolder(std::string folder) {
    folder = InstallerUtil::ToPosixPath(folder);
    InstallerUtil::RemoveTrailingSeparators(folder);
    return folder + "/";
}

}  // namespace

std::string StatusText(const InstallerStatus& status) {
    return std::string(SeverityName(status.Severity())) + ": " + status.Message();
}

std::string JoinStatusTexts(const std::vector<InstallerStatus>& statuses) {
    std::string text;
    bool written = false;
    for (const InstallerStatus& status : statuses) {
        // The separator comes before the empty-message check, so texts A, empty, B give A, two
        // line breaks, B, while leading empty statuses add nothing.
        if (written) text += "\r\n";
        if (status.Message().empty()) continue;
        text += StatusText(status);
        written = true;
    }
    return text;
}

void WriteMessageLog(const std::string& text) {
    const std::string name = GetInstallerParameter(kParameterMessageLog);
    if (name.empty()) return;
    LineWriter writer;
    // Create is tried only after Open fails, so an existing log is kept and appended to. A warning
    // from either still counts as success.
    if (writer.Open(name).Severity() > kSeverityWarning && writer.Create(name).Severity() > kSeverityWarning)
        return;
    writer.WriteLine("");
    writer.WriteLine("====  Message Log " + HeaderTime() + "  ====");
    writer.WriteLine(text);
    writer.Close();
}

void ReportStatuses(const std::vector<InstallerStatus>& statuses) {
    const std::string text = JoinStatusTexts(statuses);
    WriteMessageLog(text);
    // Code 0 leaves an error code set earlier in place.
    GetInstallerMessages().SetErrorMessage(0, text);
}

void ReportStatus(const InstallerStatus& status) {
    if (status.Message().empty()) return;
    ReportStatuses({status});
}

void CollectStaleBootstrapFolders(const std::string& appFolder) {
    const std::string own = SlashFolder(appFolder);
    if (own.find(kBootstrapFolderPrefix) == std::string::npos) return;
    std::string parent = own;
    InstallerUtil::RemoveTrailingSeparators(parent);
    const size_t cut = parent.find_last_of('/');
    if (cut == std::string::npos) return;
    // Keeps the slash: "/t/Vexmoor Installer Bootstrap - 1111/" gives "/t/".
    parent.resize(cut + 1);
    std::string context = own;
    // The callback gets the address of a local string, so the walk must finish before this method
    // returns.
    Enumerate(parent, &CollectStaleBootstrapFolder, &context);
}

bool CollectStaleBootstrapFolder(const Vexmoor::File::DirEntry* entry) {
    const std::string& own = *static_cast<const std::string*>(entry->context);
    const std::string name = entry->name;
    // The name form: the prefix and something after it.
    if (name.size() <= sizeof kBootstrapFolderPrefix - 1 || name.rfind(kBootstrapFolderPrefix, 0) != 0)
        return true;
    const std::string full = Join(entry->directory, entry->name);
    // The Agent's own bootstrap folder, or one that holds it, stays.
    if (own.rfind(SlashFolder(full), 0) == 0) return true;
    if (!OwnedByUser(full)) return true;
    // Contents are queued ahead of their folder, so a deletion in queue order meets the folder
    // already empty.
    if (entry->isDirectory) Enumerate(full, &CollectFolderContents, nullptr);
    DeleteAtShutdown(full);
    return true;
}

bool CollectFolderContents(const Vexmoor::File::DirEntry* entry) {
    const std::string full = Join(entry->directory, entry->name);
    // The context is null throughout this recursion, so this callback must not read it.
    if (entry->isDirectory) Enumerate(full, &CollectFolderContents, nullptr);
    DeleteAtShutdown(full);
    return true;
}
