// The conflict journal's record on disk: one line for every object the journal
// is about to create and every rename the commit is about to make, written
// before the change itself, so that a run killed half-way can be put right by
// the next one. A commit that got all its renames done lists what remains to be
// deleted and is then marked; a record with that mark is finished (the new
// objects stay), one without it is undone (renames back, created objects gone).
//
// Lines: a header, then "C <path>" (about to create), "F <path>" (creation
// failed, nothing of ours there), "M <from>\t<to>" (about to move), "D <path>"
// (to delete once committed) and "COMMIT". A recovery adds "U <n>" for
// each move it has dealt with (the n-th, from 0, put back or never made), so that a recovery killed
// half-way is not misled by an old object it had already put back; a line torn by a failed
// write is cut off before anything is added after it. Paths in slash form, with '%', tab
// and line feed escaped as %25, %09, %0A. Each line goes out in one write, so
// it survives the process being killed; the file is synced before the first
// rename and at the commit mark, where a power loss would hurt.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class ConflictJournalFile {
public:
    ~ConflictJournalFile();
    ConflictJournalFile(const ConflictJournalFile&) = delete;
    ConflictJournalFile& operator=(const ConflictJournalFile&) = delete;

    // A new record file; none when one is there already or it cannot be made.
    static std::unique_ptr<ConflictJournalFile> Create(const std::string& path);

    bool RecordCreate(const std::string& path);
    bool RecordCreateFailed(const std::string& path);
    bool RecordMove(const std::string& from, const std::string& to);
    bool RecordDelete(const std::string& path);
    // Writes the mark and syncs.
    bool MarkCommitted();
    bool Sync();
    // Closes and deletes the file: the run needs no recovery any more.
    bool Finish();

    const std::string& Path() const { return path_; }

    // What a record file says.
    struct Contents {
        std::vector<std::string> created;  // in creation order, failed ones left out
        std::vector<std::pair<std::string, std::string>> moves;
        std::vector<bool> undone;  // one for each move: an earlier recovery put it back
        std::vector<std::string> deletions;
        bool committed = false;
        uint64_t length = 0;  // bytes up to the end of the last whole line
    };
    // False when the file cannot be read or is no record file. A torn last line is ignored,
    // and so is a header torn by a kill right after the file was made (nothing is recorded).
    static bool Read(const std::string& path, Contents* contents);
    // Puts the disk right after the run the file describes and deletes the file.
    // Every change that could not be made is listed in *problems; true when none.
    static bool Recover(const std::string& path, std::vector<std::string>* problems);
    // Called after each move a recovery puts back, before its mark is written; false stops the
    // recovery there, as a kill would.
    static void SetRecoveryHookForTesting(std::function<bool(size_t move)> hook);

private:
    ConflictJournalFile(std::string path, int descriptor) : path_(std::move(path)), descriptor_(descriptor) {}
    bool Append(char kind, const std::string& text);

    std::string path_;
    int descriptor_ = -1;
    uint64_t length_ = 0;  // bytes written in whole lines
};
