/*
 * Makes a shortcut by writing a desktop entry file at the link path. Both paths are first brought
 * into POSIX form, a folder at the link is turned away, and the entry text is then written through
 * a temporary file. Problems are returned as warnings and success as a note, so a caller never
 * sees an error from here.
 */
#include "Agent/AgentInstaller/Source/Operations/InstallerShortcut.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Platform/Foundation/DesktopEntry.h"
#include "System/File/File.h"

using InstallerUtil::FormatLocalized;

namespace {

// The last path component, for messages: "Games\Play\" gives "Play". Without a separator the
// search yields npos, and npos + 1 is 0, so the whole string is returned.
std::string FileName(std::string path) {
    InstallerUtil::RemoveTrailingSeparators(path);
    return path.substr(path.find_last_of("/\\") + 1);
}

// The entry goes to a fresh file beside the link, renamed into place: whatever was at the link
// (a link to another file included) is replaced, never written through.
bool WriteEntry(const std::string& link, const std::string& entry) {
    std::string pattern = link + ".XXXXXX";
    // The temporary file must be in the link's own folder, since rename cannot move a file across
    // file systems.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // mkostemp creates the file with mode 0600; other users must be able to read the entry.
    bool ok = ::fchmod(fd, 0644) == 0;
    size_t done = 0;
    while (ok && done < entry.size()) {
        const ssize_t put = ::write(fd, entry.data() + done, entry.size() - done);
        // A write cut off by a signal is tried again, and a short write goes on from where it
        // stopped.
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0)
            ok = false;
        else
            done += size_t(put);
    }
    // The close comes first in the expression so that the descriptor is released even after a
    // failure. A failing close also counts, as it can report a late write error.
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(pattern.c_str(), link.c_str()) == 0;
    if (!ok) ::unlink(pattern.c_str());
    return ok;
}

}  // namespace

InstallerStatus InstallerCreateShortcut(const std::string& target, const std::string& link) {
    std::string source = InstallerUtil::ToPosixPath(target);
    std::string at = InstallerUtil::ToPosixPath(link);
    InstallerUtil::RemoveTrailingSeparators(at);
    struct stat st;
    // lstat does not follow links, so a symbolic link to a folder is not taken for a folder and
    // gets replaced. A trailing separator would make it follow, hence the removal above.
    if (::lstat(at.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return InstallerStatus(kSeverityWarning,
                               FormatLocalized("{CouldntCreateShortcut%s} ", FileName(source)) +
                                   FormatLocalized("{Folder%sAlreadyExists}", at),
                               {kCodeNone, {}});
    const std::string entry = Vexmoor::Platform::Foundation::MakeDesktopEntry(source);
    if (entry.empty() || !WriteEntry(at, entry))
        return InstallerStatus(
            kSeverityWarning,
            FormatLocalized("{CouldntCreateShortcut%s} (InstallerCreateShortcut)", FileName(source)),
            {kCodeNone, {}});
    return InstallerStatus(kSeverityNote, FormatLocalized("{CreatedShortcut%s}", at), {kCodeNone, {}});
}
