// The installer's handle on one plain file on disk (or a file's resource
// fork), through the archive library's file functions. Every failure comes
// back as an InstallerStatus with a localised message and a code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerStatus.h"
#include "Packages/Pakvane/SFile.h"

class InstallerFile {
public:
    InstallerFile() = default;
    // Closes an open file; the status is dropped.
    ~InstallerFile();
    InstallerFile(const InstallerFile&) = delete;
    InstallerFile& operator=(const InstallerFile&) = delete;

    // Creates the file for writing (closing one still open), replacing one that exists, after its missing
    // folders. Refused for rights, it asks the elevated Agent to fix them: a
    // declined prompt halts the install (code 2160), a disabled service too (2601). A volume
    // that is read-only or full is no matter of rights: the failure says so.
    InstallerStatus Create(const std::string& path);
    // Gives a file the installer made every permission the process's creation mask allows,
    // execution included (0755 under the usual mask): install scripts carry no file modes, and an
    // installed program must start. The general file layer makes plain data files (0644).
    static void GrantInstalledModes(const std::string& posixPath);
    // Those permissions under the process's creation mask as it is now (read from the kernel at
    // each call: the mask may change while the Agent runs).
    static uint32_t InstalledModes();
    // Opens an existing file for reading and writing, else for reading; a path ending in
    // "/..namedfork/rsrc" opens the resource fork of the file before it.
    InstallerStatus Open(const std::string& path);
    // Open of the path's resource fork ("/..namedfork/rsrc" behind the path). What is written
    // reaches the fork at once; a fork the volume cannot keep fails the write (104).
    InstallerStatus OpenRF(const std::string& path);
    // Reads exactly `count` bytes at the current position.
    InstallerStatus Read(uint32_t count, void* buffer);
    // Writes the bytes at the current position.
    InstallerStatus Overwrite(uint32_t count, const void* bytes);
    // Files of 4 GiB or more give 4294967295 and a warning.
    InstallerStatus GetFileSize(uint32_t* size);
    // Asks the volume for the blocks of the first `size` bytes of a file about to be written in
    // one go, leaving its length as it is. Best effort: a volume that cannot reserve, or lacks the
    // room, answers at the write.
    void Reserve(uint32_t size);
    // Sets the length; growing past the volume's free space fails with 105 and the missing bytes,
    // as does a volume that reports itself full; other failures (a read-only volume) name their
    // cause and fail with 104.
    InstallerStatus Resize(uint32_t size);
    // Closing a closed file is ok.
    InstallerStatus Close();
    // Writes the Finder flags, or the file type and creator codes, into the
    // file's Finder information (an extended attribute of the file); a volume
    // that cannot keep it fails with 104.
    InstallerStatus SetFinderFlags(uint16_t flags);
    InstallerStatus SetTypeAndCreator(uint32_t type, uint32_t creator);
    // Gives up a half-written file: discards and closes the handle; the path stays.
    void Abandon();
    // Reads a whole file into the array; emptied again on failure.
    static InstallerStatus ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes);
    // The text, or "<unknown>" when it is empty.
    static std::string DisplayPath(const std::string& text);
    // What the system's error of a failed file call says, in words a player can act on: "the
    // volume is read-only", "the volume is full" (no blocks or no inodes left), "the disk quota is
    // full", else the system's own text; the number follows. Empty for 0.
    static std::string DescribeSystemError(int error);
    // Whether the error says the disk has no room (no blocks, no inodes, or the quota used up).
    static bool IsDiskFullError(int error);

    bool IsOpen() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }
    Vexmoor::Pakvane::SFileHandle Handle() const { return handle_; }

protected:
    InstallerStatus OpenAs(const std::string& path, const char* step);
    // The file itself (for a resource fork, the file that holds it).
    const std::string& FilePath() const { return forkOf_.empty() ? path_ : forkOf_; }
    // Puts an open resource fork's bytes into its file; false when the volume refuses them.
    bool StoreFork();

    std::string path_;  // slash form; empty while no file is open
    Vexmoor::Pakvane::SFileHandle handle_ = nullptr;
    // An open resource fork: the path of its file and the bytes the handle reads and writes.
    std::string forkOf_;
    std::unique_ptr<Vexmoor::Pakvane::ByteArray> fork_;
};
