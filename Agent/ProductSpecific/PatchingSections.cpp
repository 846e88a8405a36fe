// The sections of a patch script that patch: loose files on disk (from the
// backup archives, from the disk itself, by copy and from the base archive),
// the rebuild of the per-language backup archives, and the new patch archives
// that receive the patched archive files. Each entry written is taken out of
// the patch map so that no later block writes it again.
#include <strings.h>

#include <cstring>
#include <string>

#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/LineWriter.h"
#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/ProductSpecific/PatchOptions.h"
#include "Agent/ProductSpecific/PatchScript.h"
#include "System/File/File.h"

namespace {

// Starting value of lastExtension. No extension equals it, not even an empty one, so the first
// file of a run gets its progress line.
constexpr const char kNoExtension[] = "<none>";
constexpr const char kDiskBanner[] =
    "   <!-- ======================================================================== -->";
constexpr const char kSectionBanner[] =
    "    <!-- ======================================================================== -->";
constexpr const char kArchiveBanner[] = "    <!-- ====================================== -->";
// The text stops inside the container attribute: a caller appends the escaped archive name and
// then the closing quote and bracket.
constexpr const char kPkvContainerOpen[] =
    "    <repack_into type=\"pkv\" options=\"type_and_creator/D!kvDRV!\" conflict=\"replace\" container=\"";
// Length of the alternating runs in TakeSplitTurn. A larger value makes the first archive of a
// split take its entries in longer, rarer runs.
constexpr uint32_t kSplitBlock = 100;
// Used both to open the nested archive elements and to close them in WriteArchivePatches, so the
// two counts stay equal.
constexpr int kNestedPatchArchives = 4;

// A warning does not count as failure: the sections go on after it, and only a worse severity
// makes them stop early.
bool Failed(const InstallerStatus& status) {
    return status.Severity() > kSeverityWarning;
}

// Takes its argument by value because XMLEscape changes the string it is given. The caller's path
// or name stays unescaped and can still be used as a map key or joined to a folder.
std::string Escaped(std::string text) {
    return InstallerUtil::XMLEscape(text);
}

// Exact group comparisons of the disk and backup blocks: all five bytes.
bool IsGroup(const char* group, const char* language) {
    // With four-letter codes the fifth byte is the terminating null, so the whole code has to
    // match, case included: "base" equals "base" but not "base2". IsLanguageOf stops one byte
    // earlier.
    return std::strncmp(group, language, 5) == 0;
}

bool IsBaseOr(const char* group, const char* language) {
    return IsGroup(group, "base") || IsGroup(group, language);
}

// Only four bytes are compared, so a group that has further letters after the language code still
// belongs to that language here, unlike in IsGroup.
bool IsLanguageOf(const PatchEntry& entry, const char* language) {
    return std::strncmp(entry.group, language, 4) == 0;
}

// The table ends at its first empty code or, when full, after kEntries codes. The bound is tested
// first so that the code past the last slot is not read.
bool IsLast(const LanguageTable& languages, int index) {
    return index + 1 >= LanguageTable::kEntries || languages.codes[index + 1][0] == 0;
}

// Has to be paired with NonFatalEnd for the same flag, otherwise the script gets an element that
// is opened and not closed or the reverse.
const char* NonFatalStart(bool nonFatal) {
    return nonFatal ? "<nonfatal>" : "";
}

const char* NonFatalEnd(bool nonFatal) {
    return nonFatal ? "</nonfatal>" : "";
}

const char* UninstallAttribute(bool uninstallSkip) {
    return uninstallSkip ? " uninstall=\"skip\"" : "";
}

// The size with the question mark the script reader takes as a flag beside the number.
std::string FlaggedSize(uint32_t size) {
    // A size of 1200 becomes "1200?".
    return std::to_string(size) + "?";
}

// Escapes all three paths itself, so callers pass them raw. Text that is already escaped would be
// escaped twice.
std::string RepackPatch(const std::string& input0, const std::string& input1, const std::string& to,
                        uint32_t size) {
    return "<repack type=\"patch\" input0=\"" + Escaped(input0) + "\" input1=\"" + Escaped(input1) +
           "\" to=\"" + Escaped(to) + "\" size=\"" + FlaggedSize(size) + "\" />";
}

// A patch of a loose file in place, optionally non-fatal.
std::string FilePatchLine(const char* indent, bool nonFatal, bool uninstallSkip, const std::string& input0,
                          const std::string& input1, const std::string& to, uint32_t size) {
    // Each loose file gets a repack_into element of its own, since the conflict and uninstall
    // attributes sit on that element, and the nonfatal element goes round the whole of it.
    return std::string(indent) + NonFatalStart(nonFatal) + "<repack_into type=\"file\" conflict=\"replace\"" +
           UninstallAttribute(uninstallSkip) + ">" + RepackPatch(input0, input1, to, size) +
           "</repack_into>" + NonFatalEnd(nonFatal);
}

// A patch into the backup archive being rebuilt, optionally non-fatal.
std::string BackupPatchLine(const char* indent, bool nonFatal, const std::string& input0,
                            const std::string& input1, const std::string& to, uint32_t size) {
    // No repack_into is written here, because these lines are stored first and later placed inside
    // the one container element that WriteBackupRebuild opens for the archive.
    return std::string(indent) + NonFatalStart(nonFatal) + RepackPatch(input0, input1, to, size) +
           NonFatalEnd(nonFatal);
}

// Writes the opening tag only. The caller writes the matching closing tag after the lines that
// read from this archive.
std::string ArchiveOpen(const char* indent, const char* origin, const std::string& path) {
    return std::string(indent) + "<archive origin=\"" + origin + "\" channel=\"0\" path=\"" + Escaped(path) +
           "\">";
}

// The base phase reads files of the source build's base version: the folder after
// "Versions\Base" names that build. Patch lists are read in slash form, so either separator counts.
std::string WithSourceBaseBuild(const std::string& source, const std::string& build) {
    // With build "456", "Versions\Base123\game.dat" becomes "Versions\Base456\game.dat". The
    // separator that follows "Versions" must also end the folder name. A path that ends inside the
    // build folder's name, or has no such folder, comes back unchanged.
    for (const char separator : {'\\', '/'}) {
        const std::string marker = std::string("Versions") + separator + "Base";
        const size_t at = source.find(marker);
        if (at == std::string::npos) continue;
        const size_t end = source.find(separator, at + marker.size());
        if (end == std::string::npos) return source;
        return source.substr(0, at) + marker + build + source.substr(end);
    }
    return source;
}

}  // namespace

// Compares the extension with the last one, ignoring case, and returns false on a match, with text
// and lastExtension left as they were. Otherwise it remembers the extension, looks up its meaning
// and formats the message. Callers keep one lastExtension for a run of files, so ten files in a
// row with one extension give one message.
bool MakeProgressMessage(bool migrating, const std::string& extension, std::string& lastExtension,
                         const std::string& targetArchivePath, std::string& text) {
    if (strcasecmp(extension.c_str(), lastExtension.c_str()) == 0) return false;
    lastExtension = extension;
    std::string key = "MeaningOfExtension";
    // Only a to z are raised, independent of the locale: "wav" gives the key
    // "MeaningOfExtensionWAV". Localisation keys for extensions therefore have to be written in
    // capitals.
    for (const char c : extension) key += char(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
    // An extension without a text of its own gets the general one, so the formatting below does
    // not ask for a key the table lacks.
    if (!GetInstallerLocalization().Contains(key.c_str())) key = "UnknownExtension";
    const std::string meaning = InstallerUtil::FormatLocalized(("{" + key + "}").c_str());
    text = InstallerUtil::FormatLocalized(migrating ? "{Migrating%sInto%s}" : "{Installing%sInto%s}", meaning,
                                          Vexmoor::File::GetFileName(targetArchivePath.c_str()));
    // Escapes in place. The text goes into an XML attribute in WriteProgress, which adds no
    // escaping of its own.
    InstallerUtil::XMLEscape(text);
    return true;
}

namespace {

// The file's progress line, when its extension differs from the last one's.
void WriteProgress(LineWriter& writer, const char* indent, bool migrating, const std::string& file,
                   std::string& lastExtension, const std::string& archiveName, InstallerStatus& status) {
    std::string text;
    if (MakeProgressMessage(migrating, Vexmoor::File::GetExtension(file.c_str()), lastExtension, archiveName,
                            text))
        status.MergeIfWorse(writer.WriteLine(std::string(indent) + "<progress message=\"" + text + "\" />"));
}

}  // namespace

// Tells whether the calling entry goes into the current archive of a split. Calls 0 to 99 get
// false, 100 to 199 true, 200 to 299 false again. The counter is a member that the migrating,
// copying and patching writers share and none of them resets, so one more or one fewer call
// anywhere shifts the choice for the entries after it.
bool PatcherSpecific::TakeSplitTurn() {
    const uint32_t value = splitCounter++;
    return (value / kSplitBlock) % 2 == 1;
}

// Writes the script's loose-file section in four phases: from the old backups, from the disk, by
// copy and from the base archive. The order matters, because a phase erases the entries it has
// dealt with and the next one works on what is left. Along the way it fills the lists from which
// WriteBackupRebuild writes the new backup archives, so it has to run before that method.
InstallerStatus PatcherSpecific::WriteDiskPatching(LineWriter& writer, const std::string& installFolder,
                                                   const LanguageTable& languages,
                                                   const std::string& targetFolder, PatchMap& map,
                                                   HardDiskFileList& hardDiskFiles, PatchScriptLists& lists,
                                                   const PatchOptions& options) {
    InstallerStatus status;
    status.MergeIfWorse(writer.WriteLine(""));
    status.MergeIfWorse(writer.WriteLine(kDiskBanner));
    status.MergeIfWorse(writer.WriteLine("   <!-- Patching to files on disk -->"));
    status.MergeIfWorse(writer.WriteLine(kDiskBanner));
    status.MergeIfWorse(writer.WriteLine("   <target location=\"root\">"));

    // Returns a reference to the member or to the parameter, both of which outlive the lambda, so
    // callers may hold it while they erase map entries.
    const auto folderOf = [&](const PatchEntry& entry) -> const std::string& {
        return entry.inBaseVersion ? baseVersionFolder : targetFolder;
    };
    // The name a file is written under: altTarget when the entry has one, otherwise its key in the
    // map. The result refers into the map item and ends with it, so it has to be used before the
    // erase.
    const auto nameOf = [](const PatchMap::value_type& item) -> const PatchText& {
        return item.second.altTarget.empty() ? item.first : item.second.altTarget;
    };
    // An entry of the base version has nowhere to go when the base-version folder is not known.
    const auto hasNoFolder = [&](const PatchEntry& entry) {
        // The backup phase leaves such an entry in the map; the later phases erase it without
        // writing a line for it.
        return entry.inBaseVersion && baseVersionFolder.empty();
    };

    // Backup phase: loose files patched from each language's old backup archive.
    if (!ignoreBackupArchives) {
        // Becomes true after the first language whose backup is opened. A "base" file is one file
        // on disk but belongs in the backup of each language, so its disk patch is written once
        // and its backup line once per language.
        bool backupWritten = false;
        for (int i = 0; i < LanguageTable::kEntries && languages.codes[i][0] != 0; ++i) {
            const char* language = languages.codes[i];
            if (!IsRootLanguage(language)) continue;
            const bool last = IsLast(languages, i);
            // Looked up with the source build, because the archive read here is the one the
            // installed version left behind.
            const std::string folder =
                GetBackupSourceFolder(language, options.sourceBaseBuildNumber.c_str(), options.patchType);
            if (folder.empty()) continue;
            const std::string backupPath = installFolder + folder;
            if (!lists.backupOpened[i]) continue;

            // The carry set starts as a plain copy line for each present loose file that the old
            // backup holds. Files that turn out to be patched are taken out again below and in the
            // later phases, so what remains is what the new backup takes over unchanged.
            CarrySet& carry = lists.carrySets[i];
            const std::map<std::string, uint32_t>& held = backupContents[language];
            for (const auto& [name, file] : hardDiskFiles) {
                if (!file.present || !IsBaseOr(file.language, language)) continue;
                const auto found = held.find(name);
                if (found == held.end()) continue;
                // Stored under the current language even when the file itself is "base", so that
                // the line passes the group test of this language's rebuild. The size is the one
                // recorded for the backup, not that of the file on disk.
                carry[name] = BackupLine{language, "",
                                         "      <repack type=\"pkvcopy\" input0=\"" + Escaped(name) +
                                             "\" size=\"" + std::to_string(found->second) + "\" />"};
            }

            // The iterator moves on in each branch, by increment or through the result of erase.
            // The entry reference is dead after an erase, so everything read from it has to come
            // first.
            for (auto it = map.begin(); it != map.end();) {
                const PatchEntry& entry = it->second;
                if (!IsBaseOr(entry.group, language) || !entry.onDisk || entry.fromBaseArchive ||
                    hasNoFolder(entry)) {
                    ++it;
                    continue;
                }
                // A file that is not present on disk for this language is not patched from the
                // backup. Its entry stays in the map for the phases below.
                const auto file = FindLanguageEntry(hardDiskFiles, it->first, language);
                if (file == hardDiskFiles.end() || !file->second.present) {
                    ++it;
                    continue;
                }
                // The larger of the present and the new size: with 900 bytes on disk and 1200 in
                // the entry the line says 1200, and with the two swapped it still says 1200.
                const uint32_t size = file->second.size > entry.size ? file->second.size : entry.size;
                // With two root languages and one "base" file, the first pass queues the disk
                // patch and the second does not, while both add a line to fromBackup.
                if (!IsGroup(entry.group, "base") || !backupWritten)
                    lists.pending.push_back({entry.source, entry.patchFile, folderOf(entry) + it->first, size,
                                             entry.nonFatal, entry.uninstallSkip});
                lists.fromBackup.push_back({language, Escaped(entry.patchFile),
                                            BackupPatchLine("      ", entry.nonFatal, entry.source,
                                                            entry.patchFile, it->first, size)});
                // The patched line now supplies this name to the new backup. If the plain copy
                // stayed in the set, the rebuild would write the same name twice.
                if (it->first == entry.source) carry.erase(it->first);
                // An entry that is kept is seen again in the next language's pass and, after the
                // last language, by the phases below. One that is dropped is finished with here,
                // so its lines must already be in the lists.
                if (DropAfterBackup(last, entry.group))
                    it = map.erase(it);
                else
                    ++it;
            }

            backupWritten = true;
            // Without disk patches no archive element is written, but the lines already put in
            // fromBackup stay for the rebuild.
            if (lists.pending.empty()) continue;
            status.MergeIfWorse(writer.WriteLine(std::string("    <!-- patching HD files with backup-") +
                                                 language + ".PKV -->"));
            status.MergeIfWorse(writer.WriteLine(ArchiveOpen("    ", "root", backupPath)));
            // The sources in these lines are names inside the backup archive, so they have to
            // stand between its opening and closing tags. The targets are full paths on disk.
            for (const PendingBackupPatch& patch : lists.pending)
                status.MergeIfWorse(
                    writer.WriteLine(FilePatchLine("     ", patch.nonFatal, patch.uninstallSkip, patch.source,
                                                   patch.patchFile, patch.target, patch.size)));
            status.MergeIfWorse(writer.WriteLine("    </archive>"));
            // The list belongs to one language's archive element. Left filled, it would repeat
            // these patches inside the next language's archive.
            lists.pending.clear();
        }
    }
    if (Failed(status)) return status;

    // Disk phase: loose files patched in place from themselves.
    if (!options.universal) {
        // Runs only for a patch that is not universal. A "base" entry is written in the first
        // language's pass and erased there, so it appears once without needing a flag such as
        // backupWritten.
        for (int i = 0; i < LanguageTable::kEntries && languages.codes[i][0] != 0; ++i) {
            const char* language = languages.codes[i];
            status.MergeIfWorse(writer.WriteLine(std::string("    <!-- patching HD files for ") + language +
                                                 " from the hard drive -->"));
            const bool root = IsRootLanguage(language);
            for (auto it = map.begin(); it != map.end();) {
                const PatchEntry& entry = it->second;
                if (!IsBaseOr(entry.group, language) || !entry.onDisk || entry.fromBaseArchive) {
                    ++it;
                    continue;
                }
                if (!hasNoFolder(entry)) {
                    const std::string& folder = folderOf(entry);
                    const std::string& name = nameOf(*it);
                    // Source and target both lie in the entry's own folder, so no archive element
                    // is needed. When altTarget is set, the result gets another name than the map
                    // key.
                    status.MergeIfWorse(writer.WriteLine(
                        FilePatchLine("    ", entry.nonFatal, entry.uninstallSkip, folder + entry.source,
                                      entry.patchFile, folder + name, entry.size)));
                    if (!ignoreBackupArchives && !entry.noBackup) {
                        lists.fromDisk.push_back(
                            {language, Escaped(entry.patchFile),
                             BackupPatchLine("     ", entry.nonFatal, folder + entry.source, entry.patchFile,
                                             name, entry.size)});
                        // Carry sets are filled for root languages only. A file handled under a
                        // root language leaves that language's set; one handled under any other
                        // language has no set of its own and is removed from all of them.
                        if (root) {
                            lists.carrySets[i].erase(it->first);
                        } else {
                            for (CarrySet& carry : lists.carrySets) carry.erase(it->first);
                        }
                    }
                }
                // Erased even when the folder was unknown and nothing was written, so the copy
                // phase does not pick the entry up.
                it = map.erase(it);
            }
        }
    }
    if (Failed(status)) return status;

    // Looks at the map as it is at the moment of the call, so it must be asked after the earlier
    // phases have erased their entries. It keeps a block from being opened when no entry of its
    // kind is left. Language and container are not considered here, only in the loops.
    const auto anyOnDisk = [&](bool fromBase) {
        for (const auto& [key, entry] : map)
            if (entry.onDisk && entry.fromBaseArchive == fromBase) return true;
        return false;
    };

    // Copy phase: new loose files whose data the patch archive holds whole.
    if (anyOnDisk(false)) {
        status.MergeIfWorse(writer.WriteLine("    <!-- copy patching HD files -->"));
        status.MergeIfWorse(writer.WriteLine("\t  <repack_into type=\"file\" conflict=\"replace\">"));
        for (auto it = map.begin(); it != map.end();) {
            const PatchEntry& entry = it->second;
            // Only entries without a container can be copied whole. One that has a container stays
            // in the map.
            if (!HasLanguage(entry.group, languages) || !entry.onDisk || entry.fromBaseArchive ||
                entry.container) {
                ++it;
                continue;
            }
            if (!hasNoFolder(entry)) {
                const std::string& folder = folderOf(entry);
                // Takes a single input from the patch data and no old file, so it also works where
                // nothing is on disk yet.
                status.MergeIfWorse(writer.WriteLine("\t\t\t<repack type=\"copypatch\" input0_channel1=\"" +
                                                     Escaped(entry.patchFile) + "\" to=\"" +
                                                     Escaped(folder + it->first) + "\" size=\"" +
                                                     FlaggedSize(entry.size) + "\" />"));
                // Stored under the group "base", which IsBaseOr accepts for each language, so one
                // line serves all the rebuilt backups. Its first input is the path this copy has
                // just written, which is why the disk section must come before the rebuild in the
                // script.
                if (!ignoreBackupArchives && !entry.noBackup && IsGroup(entry.group, "base"))
                    lists.fromDisk.push_back({"base", Escaped(entry.patchFile),
                                              BackupPatchLine("     ", entry.nonFatal, folder + it->first,
                                                              entry.patchFile, nameOf(*it), entry.size)});
            }
            it = map.erase(it);
        }
        status.MergeIfWorse(writer.WriteLine("\t  </repack_into>"));
    }

    // Base phase: loose files restored from the base archive; a "base" file is patched once but
    // serves every language's backup, so it stays until the last language.
    if (anyOnDisk(true)) {
        // Cleared at the end of the first installed language's pass, not simply after index 0.
        // With three installed languages a "base" file gets one disk patch line and up to three
        // backup lines.
        bool firstLanguage = true;
        for (int i = 0; i < LanguageTable::kEntries && languages.codes[i][0] != 0; ++i) {
            const char* language = languages.codes[i];
            if (!IsLanguageInstalled(installFolder, language)) continue;
            const bool last = IsLast(languages, i);
            const std::string baseName = GetBaseArchiveName();
            const std::string basePath = installFolder + baseName;
            // When the language does not use the base archive, the patch lines are still written
            // but without an archive element round them. The closing tag further down depends on
            // the same flag.
            const bool opened = UsesBaseArchive(language, toolsPatch || standalonePatch);
            // In a streaming install a missing base archive ends the section with an error before
            // any line that would read from it. Other installs skip this check. The path is
            // converted first because the script's form of it is not the one the file check takes.
            if (IsStreamingInstall() && opened && !baseName.empty() &&
                !Vexmoor::File::IsFile(InstallerUtil::ToPosixPath(basePath).c_str()))
                return InstallerStatus::Error(
                    InstallerUtil::FormatLocalized("{File%sNotFound} {ContactTechSupport}", baseName),
                    {kCodeFileFailure, {}});

            status.MergeIfWorse(writer.WriteLine("    <!-- patching HD files from base.PKV -->"));
            if (opened) status.MergeIfWorse(writer.WriteLine(ArchiveOpen("    ", "root", basePath)));
            for (auto it = map.begin(); it != map.end();) {
                const PatchEntry& entry = it->second;
                // Unlike the earlier phases this test does not ask for fromBaseArchive, so an
                // on-disk entry they left behind, for instance one with a container, is taken here
                // too.
                if (!IsBaseOr(entry.group, language) || !entry.onDisk) {
                    ++it;
                    continue;
                }
                const bool isBase = IsGroup(entry.group, "base");
                if (!hasNoFolder(entry)) {
                    const std::string& folder = folderOf(entry);
                    const std::string& name = nameOf(*it);
                    // A file of the language itself is written in its own pass, whichever that is;
                    // a "base" file only in the first.
                    if (!isBase || firstLanguage)
                        status.MergeIfWorse(writer.WriteLine(
                            FilePatchLine("     ", entry.nonFatal, entry.uninstallSkip,
                                          WithSourceBaseBuild(entry.source, options.sourceBaseBuildNumber),
                                          entry.patchFile, folder + name, entry.size)));
                    if (!ignoreBackupArchives && !entry.noBackup) {
                        lists.fromBase.push_back({language, Escaped(entry.patchFile),
                                                  BackupPatchLine("     ", entry.nonFatal, entry.source,
                                                                  entry.patchFile, name, entry.size)});
                        // Holds only when the file is stored under its own key. With a different
                        // altTarget the new backup gets another name, and the old copy under the
                        // key is still carried over.
                        if (it->first == name) lists.carrySets[i].erase(it->first);
                    }
                }
                if (isBase && !last)
                    ++it;
                else
                    it = map.erase(it);
            }
            if (opened) status.MergeIfWorse(writer.WriteLine("    </archive>"));
            firstLanguage = false;
        }
    }

    status.MergeIfWorse(writer.WriteLine("   </target>"));
    return status;
}

// Turns the lists filled by WriteDiskPatching into one new backup archive per root language. Each
// archive receives, in this order, unchanged files and patched files from the old backup, files
// patched from the base archive, and files patched from disk. When backups are ignored, only the
// headings are written.
InstallerStatus PatcherSpecific::WriteBackupRebuild(LineWriter& writer, const LanguageTable& languages,
                                                    const std::string& installFolder,
                                                    const PatchOptions& options, PatchScriptLists& lists) {
    InstallerStatus status;
    status.MergeIfWorse(writer.WriteLine(""));
    status.MergeIfWorse(writer.WriteLine(kSectionBanner));
    status.MergeIfWorse(writer.WriteLine("    <!-- Update (rebuild) backup.PKV archives -->"));
    status.MergeIfWorse(writer.WriteLine(kSectionBanner));
    if (ignoreBackupArchives) return status;

    const bool migrating = migrationMode != 0;
    for (int i = 0; i < LanguageTable::kEntries && languages.codes[i][0] != 0; ++i) {
        const char* language = languages.codes[i];
        if (!IsRootLanguage(language)) continue;
        // The new archive is named after the destination build, while sourcePath below uses the
        // source build: the script reads the old backup and writes another.
        const std::string archiveName =
            GetBackupArchiveName(language, options.destBaseBuildNumber.c_str(), options.patchType);
        // An empty name ends the loop for the languages that follow as well, rather than skipping
        // just this one.
        if (archiveName.empty()) break;
        const std::string sourcePath =
            installFolder +
            GetBackupSourceFolder(language, options.sourceBaseBuildNumber.c_str(), options.patchType);
        const std::string basePath = installFolder + GetBaseArchiveName();
        // Carried files alone are no reason to rebuild: when no loose file was patched, the old
        // backup's contents are still right. The test covers the lists as a whole, not the lines
        // of this language.
        if (lists.fromBackup.empty() && lists.fromBase.empty() && lists.fromDisk.empty()) continue;

        // Shared by the carried lines and all three lists of this archive, so a progress message
        // is not repeated when one source ends and the next starts with the same extension.
        std::string lastExtension = kNoExtension;
        // The lists mix the lines of all languages, so each line is filtered by its group. Lines
        // stored under "base" go into every archive written here.
        const auto writeLines = [&](const BackupLines& lines) {
            for (const BackupLine& line : lines) {
                if (!IsBaseOr(line.group.c_str(), language)) continue;
                WriteProgress(writer, "     ", migrating, line.file, lastExtension, archiveName, status);
                status.MergeIfWorse(writer.WriteLine(line.line));
            }
        };

        status.MergeIfWorse(writer.WriteLine("    <!-- updating backup.PKV -->"));
        status.MergeIfWorse(writer.WriteLine(kPkvContainerOpen + Escaped(archiveName) + "\">"));

        const CarrySet& carry = lists.carrySets[i];
        // The old backup is named in the script only when something will be read from it: a
        // carried file or at least one patched line for this language.
        bool fromOldBackup = !carry.empty();
        for (const BackupLine& line : lists.fromBackup)
            fromOldBackup = fromOldBackup || IsBaseOr(line.group.c_str(), language);
        // Both conditions are needed. Lines that read from the old backup are of no use if the
        // archive was not opened, and an opened archive with nothing to read needs no element.
        if (lists.backupOpened[i] && fromOldBackup) {
            status.MergeIfWorse(writer.WriteLine(ArchiveOpen("     ", "root", sourcePath)));
            for (const auto& [name, line] : carry) {
                if (!IsBaseOr(line.group.c_str(), language)) continue;
                WriteProgress(writer, "     ", migrating, line.file, lastExtension, archiveName, status);
                status.MergeIfWorse(writer.WriteLine(line.line));
            }
            writeLines(lists.fromBackup);
            status.MergeIfWorse(writer.WriteLine("     </archive>"));
        }
        if (!lists.fromBase.empty()) {
            status.MergeIfWorse(writer.WriteLine(ArchiveOpen("     ", "root", basePath)));
            writeLines(lists.fromBase);
            status.MergeIfWorse(writer.WriteLine("     </archive>"));
        }
        // Written outside any archive element, because the first input of these lines is a path on
        // disk and not a name inside an archive.
        writeLines(lists.fromDisk);
        status.MergeIfWorse(writer.WriteLine("    </repack_into>"));
    }
    status.MergeIfWorse(InstallerStatus::Ok());
    return status;
}

// Spreads each language's remaining archive entries over numbered patch archives. Each round of
// the inner loop writes one archive: delete markers, files migrated from earlier archives, whole
// copies, then patches. The writers erase what they take, and rounds go on until nothing is left,
// no further archive name exists or a round makes no progress.
InstallerStatus PatcherSpecific::WritePatchArchiveUpdates(LineWriter& writer, const std::string&,
                                                          const LanguageTable& languages,
                                                          const PatchOptions& options, PatchMap& map) {
    InstallerStatus status;
    status.MergeIfWorse(writer.WriteLine(""));
    status.MergeIfWorse(writer.WriteLine(kSectionBanner));
    status.MergeIfWorse(writer.WriteLine("    <!-- Update patch.PKV archives -->"));
    status.MergeIfWorse(writer.WriteLine(kSectionBanner));

    for (int i = 0; i < LanguageTable::kEntries && languages.codes[i][0] != 0 && !map.empty(); ++i) {
        const char* language = languages.codes[i];
        const bool base = strcasecmp(language, "base") == 0;
        // Numbering starts again at patchIndex for each language and rises by one with each
        // archive written.
        int32_t index = options.patchIndex;
        bool first = true;
        // Entries without a container wait here for the archive that takes them: what the split
        // leaves in it still needs an archive when the patch map has nothing more for the language.
        PatchMap copyMap;
        while (HasNonHardDiskEntry(map, language) || !copyMap.empty()) {
            const char* name = GetPatchArchiveName(base, index, language, options.destBaseBuildNumber.c_str(),
                                                   options.patchType);
            // Running out of archive names ends this language. Entries not yet written stay where
            // they are.
            if (name == nullptr || name[0] == 0) break;
            // Only the first archive of a language is split. If the counter stands at 0 and 250
            // copies are waiting, the first archive takes numbers 101 to 200 and the second takes
            // the other 150.
            const bool split = allowPatchSplitting && first;
            // Both maps are counted because entries move from one to the other during the round. A
            // move alone leaves the sum the same; only written entries lower it.
            const size_t before = map.size() + copyMap.size();

            status.MergeIfWorse(writer.WriteLine(""));
            status.MergeIfWorse(writer.WriteLine(kArchiveBanner));
            status.MergeIfWorse(
                writer.WriteLine(std::string("    <!-- Write patches to ") + Escaped(name) + " -->"));
            status.MergeIfWorse(writer.WriteLine(kArchiveBanner));
            status.MergeIfWorse(writer.WriteLine(kPkvContainerOpen + Escaped(name) + "\">"));

            WriteDeleteMarkers(writer, map, language, status);
            if (Failed(status)) return status;
            WriteMigratedFiles(writer, map, language, name, split, status);
            if (Failed(status)) return status;
            status.MergeIfWorse(writer.WriteLine("     <!-- ========== apply patches ========== -->"));

            // Collected anew in each round, since the entries of a container may have been used up
            // by the previous archive.
            std::set<std::string> containers;
            PartitionLanguageEntries(map, copyMap, containers, language);
            // Works on copyMap, while the patch writer below works on map. What the split leaves
            // in copyMap keeps the outer loop running for another archive.
            WriteCopyPatches(writer, copyMap, language, name, split, status);
            if (!Failed(status))
                WriteArchivePatches(writer, map, language, name, split, options, containers, status);
            if (Failed(status)) return status;

            status.MergeIfWorse(writer.WriteLine("    </repack_into>"));
            ++index;
            first = false;
            // An entry no writer takes (a carried file without a source archive) would otherwise
            // ask for archive after archive; a round without splitting takes all the others.
            if (!split && map.size() + copyMap.size() == before) break;
        }
    }
    status.MergeIfWorse(InstallerStatus::Ok());
    return status;
}

// Groups the carried entries by source archive so that each archive is opened once. The outer loop
// finds a container not yet handled, the inner one writes its entries and erases them. Entries
// without a container are passed over and stay in the map.
void PatcherSpecific::WriteMigratedFiles(LineWriter& writer, PatchMap& map, const char* language,
                                         const char* archiveName, bool split, InstallerStatus& status) {
    status.MergeIfWorse(writer.WriteLine("     <!-- migrate previous files -->"));
    std::string lastExtension = kNoExtension;
    std::set<std::string> handled;
    for (;;) {
        const char* source = nullptr;
        for (const auto& [key, entry] : map) {
            if (!entry.carryOver || !IsLanguageOf(entry, language) || entry.container == nullptr) continue;
            if (handled.count(entry.container)) continue;
            source = entry.container;
            break;
        }
        if (source == nullptr) break;
        // Needed to end the loop: when splitting leaves entries of this container in the map, the
        // search above would otherwise find the same container again and again.
        handled.insert(source);
        status.MergeIfWorse(writer.WriteLine(ArchiveOpen("     ", "target", source)));
        for (auto it = map.begin(); it != map.end();) {
            const PatchEntry& entry = it->second;
            // The turn is asked last, so only entries of this container advance the shared
            // counter. Note that source is still compared after the entry it came from may have
            // been erased, so the container text must not be owned by the entry.
            if (!entry.carryOver || !IsLanguageOf(entry, language) || entry.container == nullptr ||
                std::strcmp(entry.container, source) != 0 || (split && !TakeSplitTurn())) {
                ++it;
                continue;
            }
            // Passes true for migrating, so the message speaks of migrating and not of installing.
            WriteProgress(writer, "     ", true, it->first, lastExtension, archiveName, status);
            status.MergeIfWorse(writer.WriteLine("      <repack type=\"pkvcopy\" input0=\"" +
                                                 Escaped(it->first) + "\" size=\"" + FlaggedSize(entry.size) +
                                                 "\" />"));
            it = map.erase(it);
        }
        status.MergeIfWorse(writer.WriteLine("     </archive>"));
    }
}

// Given the map of entries without a container. Each one written is erased; those the split passes
// over stay for the next archive.
void PatcherSpecific::WriteCopyPatches(LineWriter& writer, PatchMap& map, const char* language,
                                       const char* archiveName, bool split, InstallerStatus& status) {
    status.MergeIfWorse(writer.WriteLine("     <!-- apply copypatches -->"));
    std::string lastExtension = kNoExtension;
    for (auto it = map.begin(); it != map.end();) {
        const PatchEntry& entry = it->second;
        // The order of the tests matters: entries of other languages and loose files are dismissed
        // before TakeSplitTurn is called, so they do not use up turns.
        if (!IsLanguageOf(entry, language) || entry.onDisk || (split && !TakeSplitTurn())) {
            ++it;
            continue;
        }
        WriteProgress(writer, "     ", false, it->first, lastExtension, archiveName, status);
        status.MergeIfWorse(writer.WriteLine("     <repack type=\"copypatch\" input0_channel1=\"" +
                                             Escaped(entry.patchFile) + "\" to=\"" + Escaped(it->first) +
                                             "\" size=\"" + FlaggedSize(entry.size) + "\" />"));
        it = map.erase(it);
    }
}

// Writes the patches container by container, going through the whole map once for each. An archive
// element is opened only when the first entry to be written from it turns up, so a container whose
// entries all wait for the next archive leaves no empty element.
void PatcherSpecific::WriteArchivePatches(LineWriter& writer, PatchMap& map, const char* language,
                                          const char* archiveName, bool split, const PatchOptions& options,
                                          const std::set<std::string>& containers, InstallerStatus& status) {
    std::string lastExtension = kNoExtension;
    for (const std::string& container : containers) {
        bool opened = false;
        bool nested = false;
        // When splitting, an entry is written only if its turn comes up during its own container's
        // pass. With 60 entries in three containers and the counter at 0, the first pass uses
        // turns 0 to 59 and writes nothing; in the second, turns 100 to 119 are open, but only to
        // entries of the second container.
        for (auto it = map.begin(); it != map.end();) {
            const PatchEntry& entry = it->second;
            // Carried entries belong to WriteMigratedFiles, which copies them unchanged, so they
            // are neither patched nor counted here.
            if (!IsLanguageOf(entry, language) || entry.onDisk || entry.carryOver) {
                ++it;
                continue;
            }
            // Every entry of the language takes its turn in every container's pass.
            if ((split && !TakeSplitTurn()) || entry.container == nullptr || container != entry.container) {
                ++it;
                continue;
            }
            if (!opened) {
                status.MergeIfWorse(
                    writer.WriteLine("     <!-- apply patches to data from " + Escaped(container) + " -->"));
                status.MergeIfWorse(writer.WriteLine(ArchiveOpen("     ", "target", container)));
                // Decided once per container, by the first entry written from it. The view of that
                // entry goes on all the nested archives, and later entries of the container do not
                // change it.
                if (!entry.view.empty() && options.patchIndex > 0) {
                    nested = true;
                    const std::string view = " view=\"" + Escaped(entry.view) + "\"";
                    // The first archive has no number in its name: n = 1 gives Patch, and 2 to 4
                    // give Patch-2 to Patch-4. Each is opened inside the one before and marked
                    // optional.
                    for (int n = 1; n <= kNestedPatchArchives; ++n) {
                        const std::string pattern =
                            n == 1 ? std::string("Versions\\Base$\\Patch.TX2Archive")
                                   : InstallerUtil::FormatString("Versions\\Base$\\Patch-%d.TX2Archive", n);
                        std::string path;
                        ExpandLanguagePattern(path, pattern.c_str(), language,
                                              options.destBaseBuildNumber.c_str());
                        InstallerUtil::RemoveTrailingSeparators(path);
                        status.MergeIfWorse(
                            writer.WriteLine("     <archive origin=\"target\" channel=\"0\" path=\"" +
                                             Escaped(path) + "\"" + view + " optional=\"1\">"));
                    }
                }
                opened = true;
            }
            WriteProgress(writer, "      ", false, it->first, lastExtension, archiveName, status);
            // The flag useSource chooses which of the entry's two names is read as the old data.
            // The result is stored under the map key.
            status.MergeIfWorse(
                writer.WriteLine("      " + RepackPatch(entry.useSource ? entry.source : entry.altSource,
                                                        entry.patchFile, it->first, entry.size)));
            it = map.erase(it);
        }
        if (Failed(status)) return;
        // Nothing was opened for this container, so there is no tag to close.
        if (!opened) continue;
        status.MergeIfWorse(writer.WriteLine("     </archive>"));
        // The nested archives were left open while the patches were written. One closing tag
        // belongs to the container and four more to them, five in all.
        if (nested)
            for (int n = 0; n < kNestedPatchArchives; ++n)
                status.MergeIfWorse(writer.WriteLine("     </archive>"));
    }
}
