// What the sections of one generated patch script share while it is written:
// the lines the backup archives must receive, the files each language carries
// over from its old backup archive, and the rows of a product's data and patch
// archive tables.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Agent/ProductSpecific/PatcherSpecific.h"

// One line bound for a backup archive. Only the file's extension is used, for the progress texts.
struct BackupLine {
    std::string group;
    std::string file;
    std::string line;
};
using BackupLines = std::vector<BackupLine>;

// A language's files carried over from its old backup archive, keyed by file name.
using CarrySet = std::map<std::string, BackupLine>;

// A loose file patched from a backup archive, written once the archive element is open.
struct PendingBackupPatch {
    std::string source;
    std::string patchFile;
    std::string target;
    uint32_t size = 0;
    bool nonFatal = false;
    bool uninstallSkip = false;
};
using PendingBackupPatches = std::vector<PendingBackupPatch>;

// The per-language records of one script, by index in the language list.
struct PatchScriptLists {
    std::array<CarrySet, LanguageTable::kEntries> carrySets;
    std::array<bool, LanguageTable::kEntries> backupOpened = {};
    PendingBackupPatches pending;
    BackupLines fromBackup;
    BackupLines fromBase;
    BackupLines fromDisk;
};

// A patch note copied out of the patch archives into the install folder.
struct NoteCopy {
    std::string source;
    std::string destination;
    uint32_t size = 0;
};

// The installed data archives whose files earlier patches replaced.
struct DataArchiveRow {
    const char* pattern = nullptr;
    bool required = false;
    int32_t minimumLevel = 0;
    int32_t maximumLevel = 0;
    char selector[2] = {};
    bool checkFonts = false;
};

// The installed patch archives of earlier patches; a numbered pattern names archives 2 and up.
struct PatchArchiveRow {
    const char* pattern = nullptr;
    const char* numberedPattern = nullptr;
    char selector[2] = {};
    int32_t minimumLevel = 0;
    int32_t maximumLevel = 0;
};

// The progress text for a file written into an archive: none when its extension is the last one
// (without regard to case); else "{Installing%sInto%s}" or "{Migrating%sInto%s}" with the
// extension's meaning and the archive's file name, escaped. The last extension becomes this one.
bool MakeProgressMessage(bool migrating, const std::string& extension, std::string& lastExtension,
                         const std::string& targetArchivePath, std::string& text);
