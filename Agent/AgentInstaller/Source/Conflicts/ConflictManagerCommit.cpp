// The journal on disk: creation under working names, the commit through Trash
// names with its rollback, the deletion of the old objects and the undo.
#include <strings.h>

#include <algorithm>

#include "Agent/AgentInstaller/Source/Base/InstallerFile.h"
#include "Agent/AgentInstaller/Source/Base/InstallerHost.h"
#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictJournalFile.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManager.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManagerDisk.h"
#include "Packages/Streaming/StreamingLayer.h"
#include "System/File/File.h"

using InstallerUtil::FormatLocalized;
using InstallerUtil::FormatString;
using namespace ConflictManagerDisk;

namespace {

constexpr int32_t kMaxAttempts = 50;

InstallerStatus Error(const std::string& text) {
    return {kSeverityError, text, {kCodeNone, {}}};
}

// An optional object's failures are warnings with an empty detail.
InstallerStatus Lowered(const InstallerStatus& status, bool optional) {
    if (!optional || status.Severity() != kSeverityError) return status;
    return InstallerStatus(kSeverityWarning, status.Message(), {kCodeNone, {}});
}

std::string LastComponent(const std::string& key) {
    const size_t separator = key.find_last_of('\\');
    return separator == std::string::npos ? key : key.substr(separator + 1);
}

std::string DirectoryOf(const std::string& path) {
    const size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

bool InStates(const ConflictManager::Object& object, std::initializer_list<int32_t> states) {
    return std::any_of(object.passes.begin(), object.passes.end(), [&](const ConflictManager::PassEntry& e) {
        return std::find(states.begin(), states.end(), int32_t(e.state)) != states.end();
    });
}

}  // namespace

// ---- Retries and the elevated Agent ----

uint32_t ConflictManager::RetryLimitMs() {
    if (retryLimitMs_ == 0) {
        const uint64_t written =
            bytesWritten_ == UINT64_MAX ? GetInstallerState().bytesWritten : bytesWritten_;
        const double limit = double(written) * 0.00006;
        retryLimitMs_ = uint32_t(std::clamp(limit, 5000.0, 300000.0));
    }
    return retryLimitMs_;
}

ElevationResult ConflictManager::Elevate(const std::string& command, const std::string& path,
                                         const std::string& target) {
    if (!rootsRegistered_) {
        // The elevated Agent acts only inside known install folders.
        std::vector<std::string> folders;
        for (const auto& [key, isLocation] : roots_) folders.push_back(DiskPath(key));
        RegisterElevatedInstallRoots(folders);
        rootsRegistered_ = true;
    }
    return target.empty() ? RunElevatedCommand(command, path) : RunElevatedCommand(command, path, target);
}

bool ConflictManager::DeleteObject(const std::string& path) {
    if (path.empty()) return false;
    const std::string p = InstallerUtil::ToPosixPath(path);
    const int32_t kind = KindOnDisk(p);
    if (kind == Vexmoor::File::KindNone) return false;
    const uint64_t start = environment_.nowMs();
    for (int32_t attempts = 1;; ++attempts) {
        ElevationResult result;
        if (kind == Vexmoor::File::KindDirectory) {
            if (DeleteTree(p)) return true;
            result = Elevate("delete_folder", p);
            if (result == ElevationResult::Done) return true;
        } else {
            // A file that streaming storage serves from its manifest needs no deleting to be gone.
            if (DeletePlainFile(p) || Vexmoor::Streaming::IsManifestFile(p.c_str())) return true;
            result = Elevate("fix_file_permissions", p);
            if (result == ElevationResult::Done && DeletePlainFile(p)) return true;
        }
        if (result == ElevationResult::Declined || result == ElevationResult::Disabled) {
            GetInstallerHost().RequestHalt();
            if (result == ElevationResult::Disabled)
                environment_.writeLog(
                    FormatString("Failed to delete %s.  (SecondLogin disabled)", p.c_str()));
            return false;
        }
        const uint64_t elapsed = environment_.nowMs() - start;
        if (attempts >= kMaxAttempts || elapsed > RetryLimitMs()) {
            environment_.writeLog(FormatString("Failed to delete %s.  (%d attempt(s) in %dms)", p.c_str(),
                                               attempts, int(elapsed)));
            return false;
        }
        environment_.writeLog(FormatString("Error deleting %s.  Will retry.  (%d attempt(s) in %dms)",
                                           p.c_str(), attempts, int(elapsed)));
        environment_.sleepMs(uint32_t(100 * attempts));
    }
}

bool ConflictManager::MoveObject(const std::string& source, const std::string& destination) {
    if (source.empty() || destination.empty()) return false;
    const std::string from = InstallerUtil::ToPosixPath(source);
    const std::string to = InstallerUtil::ToPosixPath(destination);
    // A move succeeds only with its source there, so the disk is asked about the source only when
    // the first move fails: a missing source still ends the move at once, without retries.
    if (Move(from, to)) return true;
    if (KindOnDisk(from) == Vexmoor::File::KindNone) return false;
    const uint64_t start = environment_.nowMs();
    for (int32_t attempts = 1;; ++attempts) {
        if (attempts > 1 && Move(from, to)) return true;
        const ElevationResult result = Elevate("move_path", from, to);
        if (result == ElevationResult::Done) return true;
        if (result == ElevationResult::Declined || result == ElevationResult::Disabled) {
            GetInstallerHost().RequestHalt();
            if (result == ElevationResult::Disabled)
                environment_.writeLog(FormatString("Failed to move %s to %s.  (SecondLogin Disabled)",
                                                   from.c_str(), to.c_str()));
            return false;
        }
        const uint64_t elapsed = environment_.nowMs() - start;
        if (attempts >= kMaxAttempts || elapsed > RetryLimitMs()) {
            environment_.writeLog(FormatString("Failed to move %s to %s.  (%d attempt(s) in %dms)",
                                               from.c_str(), to.c_str(), attempts, int(elapsed)));
            return false;
        }
        environment_.writeLog(FormatString("Error moving %s to %s.  Will retry.  (%d attempt(s) in %dms)",
                                           from.c_str(), to.c_str(), attempts, int(elapsed)));
        environment_.sleepMs(uint32_t(100 * attempts));
    }
}

// ---- The record file ----

bool ConflictManager::OpenJournal(StatusList& statuses) {
    if (journalPath_.empty() || journal_) return true;
    if (KindOnDisk(journalPath_) != Vexmoor::File::KindNone) {
        statuses.push_back(
            Error(FormatLocalized("An unfinished install left \"%s\"; it must be recovered first. "
                                  "{ContactTechSupport} (ConflictManager::CreateAll)",
                                  journalPath_)));
        return false;
    }
    journal_ = ConflictJournalFile::Create(journalPath_);
    if (!journal_) {
        statuses.push_back(Error(FormatLocalized(
            "{ErrorWriting%s} {ContactTechSupport} (ConflictManager::CreateAll)", journalPath_)));
        return false;
    }
    return true;
}

void ConflictManager::CloseJournal(bool finished) {
    if (!journal_) return;
    if (finished) journal_->Finish();
    journal_.reset();
}

bool ConflictManager::RecoverUnfinishedRun(StatusList& statuses) {
    if (journalPath_.empty() || KindOnDisk(journalPath_) == Vexmoor::File::KindNone) return true;
    journal_.reset();
    std::vector<std::string> problems;
    const bool ok = ConflictJournalFile::Recover(journalPath_, &problems);
    for (const std::string& p : problems)
        statuses.push_back(
            Error(FormatLocalized("Couldn't put \"%s\" right after an unfinished install. "
                                  "{ContactTechSupport} (ConflictManager::RecoverUnfinishedRun)",
                                  p)));
    environment_.writeLog(FormatString("Recovered the unfinished install of %s.", journalPath_.c_str()));
    return ok;
}

// ---- Creation ----

bool ConflictManager::CreateAll(StatusList& statuses) {
    if (!OpenJournal(statuses)) return false;
    objectsCreated_ = true;
    // Every placeholder of this creation gets the modes the creation mask allows when it starts.
    createModes_ = InstallerFile::InstalledModes();
    const int32_t last = GetLastPass();
    for (int32_t pass = 0; pass <= last; ++pass)
        if (!CreateObjects(pass, statuses)) return false;
    return true;
}

bool ConflictManager::CreateObjects(int32_t pass, StatusList& statuses) {
    if (pass <= 0) return true;
    for (auto& [key, object] : objects_) {
        if (int32_t(object.passes.size()) <= pass) continue;
        PassEntry& entry = object.passes[size_t(pass)];
        if (entry.created || entry.state > folderWillBeReplacedByFile) continue;
        const bool folder = entry.state == fileWillBeReplacedByFolder || entry.state == folderWillBeCreated;
        const bool file = entry.state == fileWillBeCreated || entry.state == fileWillBeReplacedByFile ||
                          entry.state == folderWillBeReplacedByFile;
        if (!folder && !file) continue;
        const std::string working = DiskPath(GetPathInPass(pass, &object));
        if (journal_ && !journal_->RecordCreate(working)) {
            statuses.push_back(Error(FormatLocalized(
                "{ErrorWriting%s} {ContactTechSupport} (ConflictManager::CreateObjects)", journalPath_)));
            return false;
        }
        InstallerStatus report;
        if (folder) {
            const Created result = CreateFolder(working, object.grantEveryone);
            if (result == Created::Done) {
                entry.created = true;
            } else if (result == Created::AlreadyThere) {
                report = Error(FormatLocalized(
                    "{CouldntCreateFolder%s} (ConflictManager::CreateObjects/already there)", working));
            } else {
                switch (Elevate("create_folder", working)) {
                    case ElevationResult::Declined:
                        GetInstallerHost().RequestHalt();
                        GetInstallerMessages().SetErrorMessage(2160, "");
                        report = InstallerStatus(kSeverityHalted, "Elevation canceled", {kCodeNone, {}});
                        break;
                    case ElevationResult::Done:
                        entry.created = true;
                        break;
                    case ElevationResult::Disabled:
                        GetInstallerMessages().SetErrorMessage(2601, "");
                        [[fallthrough]];
                    default:
                        report = Error(FormatLocalized(
                            "{CouldntCreateFolder%s} (ConflictManager::CreateObjects)", working));
                        break;
                }
            }
        } else {
            const Created result = CreateEmptyFile(working, createModes_);
            if (result == Created::Done) {
                entry.created = true;
            } else if (result == Created::AlreadyThere) {
                report = Error(FormatLocalized(
                    "{CouldntCreateFile%s} (ConflictManager::CreateObjects/already there)", working));
            } else {
                // The installer's file class knows the ways around missing rights.
                InstallerFile placeholder;
                report = placeholder.Create(working);
                placeholder.Close();
                if (report.Severity() <= kSeverityWarning) entry.created = true;
            }
        }
        if (!entry.created && journal_) journal_->RecordCreateFailed(working);
        // A halt stays a halt, optional or not.
        report = Lowered(report, object.optional);
        if (report.Severity() >= kSeverityWarning) {
            statuses.push_back(report);
            if (report.Severity() >= kSeverityError) return false;
        }
    }
    return true;
}

// ---- Commit ----

void ConflictManager::ApplyRenames(const std::vector<RenameRecord>& records) {
    for (const RenameRecord& record : records) {
        for (PassEntry& entry : record.object->passes) {
            if (!record.trashName.empty() && ::strcasecmp(entry.name.c_str(), record.ownName.c_str()) == 0)
                entry.name = record.trashName;
            else if (::strcasecmp(entry.name.c_str(), record.workingName.c_str()) == 0)
                entry.name = record.ownName;
        }
    }
}

void ConflictManager::RollBack(std::vector<std::pair<std::string, std::string>>& renameLog,
                               StatusList& statuses) {
    for (auto it = renameLog.rbegin(); it != renameLog.rend(); ++it) {
        if (!MoveObject(it->second, it->first))
            statuses.push_back(InstallerStatus(
                kSeverityWarning,
                FormatLocalized("{CouldntRename%sTo%s} (ConflictManager::ResolveConflicts/rollback)",
                                InstallerUtil::ToPosixPath(it->second),
                                InstallerUtil::ToPosixPath(it->first))));
    }
    renameLog.clear();
}

bool ConflictManager::ResolveConflicts(StatusList& statuses) {
    retryLimitMs_ = 0;  // each commit scales its retries with what this install wrote
    InstallerStatus status;
    // The archives the install reads from must be closed before their files move.
    status.MergeIfWorse(GetInstallerState().ClearReuseArchives());
    status.MergeIfWorse(GetInstallerState().ClearPatchArchives());
    if (status.IsFailure()) {
        statuses.push_back(status);
        return false;
    }
    if (journal_ && !journal_->Sync())
        status = Error(FormatLocalized(
            "{ErrorWriting%s} {ContactTechSupport} (ConflictManager::ResolveConflicts)", journalPath_));
    std::vector<RenameRecord> records;
    std::vector<std::pair<std::string, std::string>> renameLog;
    std::vector<std::string> mergedFolders;
    // Each move is recorded before it is made; false when the record cannot be written.
    auto announce = [&](const std::string& from, const std::string& to) {
        if (!journal_ || journal_->RecordMove(from, to)) return true;
        status.MergeIfWorse(Error(FormatLocalized(
            "{ErrorWriting%s} {ContactTechSupport} (ConflictManager::ResolveConflicts)", journalPath_)));
        return false;
    };
    auto renameError = [](const std::string& from, const std::string& to, const char* step) {
        return Error(FormatLocalized(
            (std::string("{CouldntRename%sTo%s} {ContactTechSupport} (ConflictManager::ResolveConflicts/") +
             step + ")")
                .c_str(),
            from, to));
    };

    for (auto it = objects_.rbegin(); it != objects_.rend() && status.Severity() <= kSeverityWarning; ++it) {
        Object& object = it->second;
        int32_t createdPass = -1;
        for (size_t i = 0; i < object.passes.size(); ++i) {
            if (object.passes[i].removed) createdPass = -1;
            if (object.passes[i].created) createdPass = int32_t(i);
        }
        if (createdPass < 0) continue;
        const std::string w = GetPathInPass(createdPass, &object);
        const std::string ownName = LastComponent(it->first);
        const std::string f = DirectoryOf(w) + "\\" + ownName;
        if (::strcasecmp(w.c_str(), f.c_str()) == 0) continue;
        const std::string wp = DiskPath(w), fp = DiskPath(f);
        const std::string workingName = LastComponent(w);

        if (KindOnDisk(fp) == Vexmoor::File::KindNone) {
            if (announce(wp, fp) && MoveObject(wp, fp)) {
                renameLog.emplace_back(wp, fp);
                records.push_back({&object, workingName, ownName, {}});
            } else if (!object.optional) {
                status.MergeIfWorse(renameError(wp, fp, "1"));
            }
            continue;
        }
        const bool keptFolder =
            KindOnDisk(wp) == Vexmoor::File::KindDirectory &&
            !InStates(object, {fileWillBeRemoved, fileWillBeReplacedByFile, fileWillBeReplacedByFolder,
                               folderWillBeRemoved, folderWillBeReplacedByFile});
        if (keptFolder) {
            // The old folder stays; the new one's contents join it.
            std::vector<std::string> files, folders;
            bool merged = ListFolder(wp, &files, &folders);
            files.insert(files.end(), folders.begin(), folders.end());
            for (const std::string& name : files) {
                if (!merged) break;
                const std::string from = wp + "/" + name, to = fp + "/" + name;
                merged = KindOnDisk(to) == Vexmoor::File::KindNone && announce(from, to) && Move(from, to);
                if (merged) renameLog.emplace_back(from, to);
            }
            if (merged) {
                // The kept folder never moves aside, so no entry takes a Trash name.
                records.push_back({&object, workingName, ownName, {}});
                mergedFolders.push_back(wp);
            } else if (!object.optional) {
                status.MergeIfWorse(renameError(wp, fp, "4"));
            }
            continue;
        }
        std::string tp = fp + ".Trash";
        while (KindOnDisk(tp) != Vexmoor::File::KindNone)
            tp = FormatString("%s.%08x.%s", fp.c_str(), InstallerRandom(), "Trash");
        const std::string trashName = LastComponent(InstallerUtil::ToInstallerPath(tp));
        if (!announce(fp, tp) || !MoveObject(fp, tp)) {
            if (!object.optional) status.MergeIfWorse(renameError(fp, tp, "3"));
            continue;
        }
        renameLog.emplace_back(fp, tp);
        if (announce(wp, fp) && MoveObject(wp, fp)) {
            renameLog.emplace_back(wp, fp);
            records.push_back({&object, workingName, ownName, trashName});
        } else if (!object.optional) {
            status.MergeIfWorse(renameError(wp, fp, "2"));
        } else if (announce(tp, fp) && MoveObject(tp, fp)) {
            // An optional object keeps its old version rather than losing both.
            renameLog.pop_back();
            object.keptOld = true;
            statuses.push_back(InstallerStatus(
                kSeverityWarning,
                FormatLocalized("{CouldntRename%sTo%s} (ConflictManager::ResolveConflicts/2)", wp, fp)));
        } else {
            status.MergeIfWorse(renameError(tp, fp, "2"));
        }
    }

    if (status.Severity() > kSeverityWarning) {
        statuses.push_back(status);
        RollBack(renameLog, statuses);
        return false;
    }

    // Every new object is in place. Before the first old one goes, the record
    // lists what is to be deleted and is marked done.
    std::vector<std::vector<std::string>> namesBefore;
    for (const RenameRecord& record : records) {
        namesBefore.emplace_back();
        for (const PassEntry& entry : record.object->passes) namesBefore.back().push_back(entry.name);
    }
    ApplyRenames(records);
    const int32_t last = GetLastPass();
    std::vector<std::vector<Removal>> plans(size_t(last) + 1);
    for (int32_t pass = 1; pass <= last; ++pass) plans[size_t(pass)] = PlanRemovals(pass);
    if (journal_) {
        bool written = true;
        for (const std::string& folder : mergedFolders) written = written && journal_->RecordDelete(folder);
        for (const auto& plan : plans)
            for (const Removal& removal : plan) written = written && journal_->RecordDelete(removal.path);
        if (!written || !journal_->MarkCommitted()) {
            for (size_t i = 0; i < records.size(); ++i)
                for (size_t j = 0; j < records[i].object->passes.size(); ++j)
                    records[i].object->passes[j].name = namesBefore[i][j];
            statuses.push_back(Error(FormatLocalized(
                "{ErrorWriting%s} {ContactTechSupport} (ConflictManager::ResolveConflicts)", journalPath_)));
            RollBack(renameLog, statuses);
            return false;
        }
    }
    for (const RenameRecord& record : records) record.object->committed = true;
    for (const std::string& folder : mergedFolders) DeleteObject(folder);
    for (int32_t pass = 0; pass <= last; ++pass) RemoveObjects(pass, statuses);
    CloseJournal(true);
    return true;
}

std::vector<ConflictManager::Removal> ConflictManager::PlanRemovals(int32_t pass) const {
    std::vector<Removal> plan;
    if (pass <= 0) return plan;
    for (auto it = objects_.rbegin(); it != objects_.rend(); ++it) {
        const Object& object = it->second;
        if (int32_t(object.passes.size()) <= pass || object.keptOld) continue;
        const PassEntry& entry = object.passes[size_t(pass)];
        if (entry.removed) continue;
        const int32_t state = entry.state;
        if (state == nothingIsHere || state == fileWillBeCreated || state == fileIsHere ||
            state == folderWillBeCreated || state == folderIsHere)
            continue;
        const bool folder = state == folderWillBeRemoved || state == folderWillBeReplacedByFile;
        const std::string path = DiskPath(GetPathInPass(pass - 1, &object));
        plan.push_back({const_cast<Object*>(&object), pass, path, folder, true});
        for (const std::string& spelling : object.otherSpellings)
            plan.push_back(
                {const_cast<Object*>(&object), pass, DirectoryOf(path) + "/" + spelling, folder, false});
    }
    return plan;
}

void ConflictManager::RemoveObjects(int32_t pass, StatusList& statuses) {
    for (const Removal& removal : PlanRemovals(pass)) {
        if (!removal.primary && KindOnDisk(removal.path) == Vexmoor::File::KindNone) continue;
        if (DeleteObject(removal.path)) {
            if (removal.primary) removal.object->passes[size_t(pass)].removed = true;
            continue;
        }
        statuses.push_back(
            Error(FormatLocalized(removal.folder ? "{ErrorDeletingFolder%s} (ConflictManager::RemoveObjects)"
                                                 : "{ErrorDeletingFile%s} (ConflictManager::RemoveObjects)",
                                  removal.path)));
    }
}

bool ConflictManager::RecordScratchFile(const std::string& path) {
    return !journal_ || journal_->RecordCreate(InstallerUtil::ToPosixPath(path));
}

// ---- Undo ----

void ConflictManager::UncreateAll(StatusList& statuses) {
    const std::string backup = InstallerUtil::ToPosixPath(
        writeCacheBackup_.empty() ? GetInstallerState().writeCacheBackupPath : writeCacheBackup_);
    if (!backup.empty() && KindOnDisk(backup) != Vexmoor::File::KindNone) DeletePlainFile(backup);
    const size_t before = statuses.size();
    for (int32_t pass = GetLastPass(); pass >= 0; --pass) UncreateObjects(pass, statuses);
    // What could not be deleted stays in the record for the next run.
    CloseJournal(statuses.size() == before);
}

void ConflictManager::UncreateObjects(int32_t pass, StatusList& statuses) {
    if (pass <= 0) return;
    for (auto it = objects_.rbegin(); it != objects_.rend(); ++it) {
        Object& object = it->second;
        if (int32_t(object.passes.size()) <= pass) continue;
        PassEntry& entry = object.passes[size_t(pass)];
        // After the commit the object is the installed one and its old version is gone.
        if (!entry.created || object.committed) continue;
        const std::string working = DiskPath(GetPathInPass(pass, &object));
        if (entry.state == fileWillBeReplacedByFolder || entry.state == folderWillBeCreated) {
            if (!DeleteTree(working))
                statuses.push_back(InstallerStatus(
                    kSeverityWarning,
                    FormatLocalized("{ErrorDeletingFolder%s} (ConflictManager::UncreateObjects)", working)));
        } else if (entry.state == fileWillBeCreated || entry.state == fileWillBeReplacedByFile ||
                   entry.state == folderWillBeReplacedByFile) {
            if (!DeletePlainFile(working))
                statuses.push_back(InstallerStatus(
                    kSeverityWarning,
                    FormatLocalized("{ErrorDeletingFile%s} (ConflictManager::UncreateObjects)", working)));
        }
        entry.created = false;
    }
}

void ConflictManager::DeleteLeftoverWorkingNames() {
    for (auto it = objects_.rbegin(); it != objects_.rend(); ++it) {
        const Object& object = it->second;
        const std::string own = LastComponent(it->first);
        for (size_t pass = 1; pass < object.passes.size(); ++pass) {
            const PassEntry& entry = object.passes[pass];
            if (!entry.created || entry.removed || ::strcasecmp(entry.name.c_str(), own.c_str()) == 0)
                continue;
            const std::string working = DiskPath(GetPathInPass(int32_t(pass), &object));
            const int32_t kind = KindOnDisk(working);
            if (kind == Vexmoor::File::KindDirectory)
                DeleteTree(working);
            else if (kind == Vexmoor::File::KindFile)
                DeletePlainFile(working);
        }
    }
}
