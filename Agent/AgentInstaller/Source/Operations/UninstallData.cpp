/*
 * Writes and updates the XML file that tells the uninstaller what to remove. A new installation
 * writes the whole file from the journal's changes; an update streams the old file through an XML
 * parser into a new one, leaving out entries for removed paths and adding the new ones before the
 * root closes. Both do this in Execute, at the journal's working path, so ConflictCheck must have
 * entered the file first and the commit puts it in place. For one product, the old file is first
 * repaired line by line. Both use the same entry writer.
 */
#include "Agent/AgentInstaller/Source/Operations/UninstallData.h"

#include <cstdio>
#include <cstring>

#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/KeywordTable.h"
#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"
#include "Agent/AgentInstaller/Source/Base/LocalizedFormat.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Base/TextLines.h"
#include "Agent/Util/Regex.h"
#include "System/File/File.h"

using InstallerUtil::FormatLocalized;
using InstallerUtil::FormatString;

namespace {

constexpr uint32_t kOpenCreateReplacing = 0x402;
constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
// Compared with the expanded {ProductName}; only an installation under this name has its old
// uninstall file repaired.
constexpr const char* kMainGameName = "Tharvex II";

std::string Expanded(const char* value) {
    return GetSymbols().Expand(value ? value : "");
}

std::string Escaped(std::string text) {
    InstallerUtil::XMLEscape(text);
    return text;
}

// The record the uninstall file is journalled with: the uninstaller deletes it last.
const UninstallInfo& DeferredRecord() {
    static const UninstallInfo record = [] {
        UninstallInfo info;
        info.type = UninstallInfo::kDefer;
        return info;
    }();
    return record;
}

// Every failure of an update ends as a warning carrying the failing step's message.
InstallerStatus AsWarning(InstallerStatus status) {
    if (status.Severity() >= kSeverityError) status = InstallerStatus(kSeverityWarning, status.Message());
    return status;
}

InstallerStatus PathNotSpecified(const char* step) {
    return InstallerStatus::Error(
        FormatLocalized((std::string("Path not specified. {ContactTechSupport} (") + step + ")").c_str()));
}

// Replaces the destination's bytes with the source's; the outcome is not reported (the update
// already fails).
void CopyFileContent(const std::string& source, const std::string& destination) {
    // The source is read in full before the destination is created, so a source that cannot be
    // read leaves the destination as it was.
    std::vector<uint8_t> bytes;
    if (InstallerFile::ReadWholeFile(source, bytes).Severity() >= kSeverityError) return;
    InstallerFile file;
    if (file.Create(destination).Severity() >= kSeverityError) return;
    if (!bytes.empty()) file.Overwrite(uint32_t(bytes.size()), bytes.data());
    file.Close();
}

enum ElementKind : int32_t { kUninstallFile = 1, kUninstallFolder = 2, kUninstallRoot = 3 };

const KeywordTable& ElementKinds() {
    static const KeywordTable table("uninstall_file", kUninstallFile, "uninstall_folder", kUninstallFolder,
                                    "uninstall", kUninstallRoot, nullptr);
    return table;
}

}  // namespace

// Writes files first, then folders. A failed line does not end the loop: the worst status is kept
// and the remaining entries are still tried.
InstallerStatus WriteUninstallEntries(LineWriter& writer, const ConflictManager::ChangeMap& files,
                                      const ConflictManager::ChangeMap& folders) {
    InstallerStatus result;
    for (const auto& [key, record] : files) {
        if (!record.IsRecorded()) continue;
        // The journal's keys are in installer form, while the file lists its paths with slashes.
        // The update turns them back before it looks them up.
        const std::string path = Escaped(InstallerUtil::ToPosixPath(key));
        const std::string attributes = record.ToAttributeText();
        // A shortcut is marked optional unless its record already says something about that,
        // because the same attribute twice in one element is not well-formed XML. The test finds
        // ".lnk" anywhere in the path, not only at its end.
        const bool shortcut =
            key.find(".lnk") != std::string::npos && attributes.find("optional=") == std::string::npos;
        result.MergeIfWorse(
            writer.WriteLine(FormatString(shortcut ? "<uninstall_file path=\"%s\" %s optional=\"1\" />"
                                                   : "<uninstall_file path=\"%s\" %s />",
                                          path.c_str(), attributes.c_str())));
    }
    for (const auto& [key, record] : folders) {
        if (!record.IsRecorded()) continue;
        const std::string path = Escaped(InstallerUtil::ToPosixPath(key));
        result.MergeIfWorse(writer.WriteLine(FormatString("<uninstall_folder path=\"%s\" %s />", path.c_str(),
                                                          record.ToAttributeText().c_str())));
    }
    return result;
}

// ---- create_uninstall_data ----

const AttributeParser<CreateUninstallData>& CreateUninstallData::Attributes() {
    static const AttributeParser<CreateUninstallData> table{{"path", &CreateUninstallData::SetPath}};
    return table;
}

InstallerStatus CreateUninstallData::Create(FileOperation** out, const char** attributes) {
    return CreateOperation<CreateUninstallData>(out, attributes);
}

InstallerStatus CreateUninstallData::SetPath(const char* value) {
    path = Expanded(value);
    return {};
}

InstallerStatus CreateUninstallData::Validate() {
    return path.empty() ? PathNotSpecified("CreateUninstallData::Validate") : InstallerStatus();
}

InstallerStatus CreateUninstallData::CalculateDiskSpaceAndInstallDuration() {
    // Fixed figures, since the list of entries is only collected from the journal in Execute.
    diskSpace = 65536;
    duration = 262144.0f;
    return {};
}

InstallerStatus CreateUninstallData::ConflictCheck() {
    InstallerState& state = GetInstallerState();
    ConflictResolution replace;
    replace.strategy = ConflictResolution::kReplace;
    return GetConflictManager().AddFile(state.currentPass, state.targetPath + path, DeferredRecord(), replace,
                                        false);
}

InstallerStatus CreateUninstallData::Execute() {
    InstallerState& state = GetInstallerState();
    ConflictManager& journal = GetConflictManager();
    const std::string working = journal.GetCurrentPath(state.currentPass, state.targetPath + path);
    LineWriter writer;
    InstallerStatus result = writer.Open(working);
    // The only early return: without an open file there is nothing to write to. From here on each
    // outcome is merged, so the closing tag and Close are reached even after a failed line.
    if (result.Severity() >= kSeverityError) return result;

    // The product key is data: escaped like every other value, so that readers decode it again.
    const std::string product = Escaped(GetInstallerProductData().Expand("{AddRemoveProgramsKey}"));
    result.MergeIfWorse(writer.WriteLine(kXmlDeclaration));
    result.MergeIfWorse(writer.WriteLine(FormatString("<uninstall product=\"%s\">", product.c_str())));
    result.MergeIfWorse(writer.WriteLine("<localization>"));
    result.MergeIfWorse(GetInstallerLocalization().WriteTable(writer));
    result.MergeIfWorse(writer.WriteLine("</localization>"));

    ConflictManager::ChangeMap files, folders;
    ConflictManager::ChangeSet removedFiles, removedFolders;
    // Passing the same map for added and replaced paths gathers both in one list, since a new file
    // has to name each of them. The removed sets are filled because the call asks for them, and
    // are not used.
    journal.CollectChanges(files, files, removedFiles, folders, folders, removedFolders);
    result.MergeIfWorse(WriteUninstallEntries(writer, files, folders));
    // These entries are written as they stand, so whoever adds one must supply a complete, escaped
    // line.
    for (const std::string& line : state.uninstallEntries) result.MergeIfWorse(writer.WriteLine(line));
    result.MergeIfWorse(writer.WriteLine("</uninstall>"));
    result.MergeIfWorse(writer.Close());
    return result;
}

InstallerStatus CreateUninstallData::Postflight() {
    GetInstallerMessages().SetUninstallPath(GetInstallerState().targetPath);
    return {};
}

// ---- update_uninstall_data ----

const AttributeParser<UpdateUninstallData>& UpdateUninstallData::Attributes() {
    static const AttributeParser<UpdateUninstallData> table{{"path", &UpdateUninstallData::SetPath}};
    return table;
}

InstallerStatus UpdateUninstallData::Create(FileOperation** out, const char** attributes) {
    return CreateOperation<UpdateUninstallData>(out, attributes);
}

InstallerStatus UpdateUninstallData::SetPath(const char* value) {
    path = Expanded(value);
    return {};
}

InstallerStatus UpdateUninstallData::Validate() {
    return path.empty() ? PathNotSpecified("UpdateUninstallData::Validate") : InstallerStatus();
}

InstallerStatus UpdateUninstallData::CalculateDiskSpaceAndInstallDuration() {
    diskSpace = 65536;
    duration = 262144.0f;
    return {};
}

InstallerStatus UpdateUninstallData::ConflictCheck() {
    InstallerState& state = GetInstallerState();
    // Without a target folder, or without a file at that path from before this pass, there is
    // nothing to update. `skip` then makes Execute and Postflight do nothing, and no file is
    // journalled.
    if (state.targetPath.empty()) {
        skip = true;
        return {};
    }
    const std::string full = state.targetPath + path;
    if (GetConflictManager().GetKindBeforePass(state.currentPass, full) != ConflictManager::kFile) {
        skip = true;
        return {};
    }
    ConflictResolution replace;
    replace.strategy = ConflictResolution::kReplace;
    return GetConflictManager().AddFile(state.currentPass, full, DeferredRecord(), replace, false);
}

InstallerStatus UpdateUninstallData::Execute() {
    if (skip) return {};
    InstallerState& state = GetInstallerState();
    ConflictManager& journal = GetConflictManager();
    const std::string full = state.targetPath + path;
    // The old file is the one in force before this pass, and the new one is this pass's working
    // file. Reading and writing must stay apart, as the old content is also the fallback after a
    // failure.
    const std::string oldPath = journal.GetPreviousPath(state.currentPass, full);
    const std::string newPath = journal.GetCurrentPath(state.currentPass, full);

    UninstallXMLUpdater updater;
    // The repair changes the old file in place, so it has to come before LoadFile reads it. Its
    // result is not needed: when it changes nothing, the update goes on with the file as it was.
    if (GetInstallerProductData().Expand("{ProductName}") == kMainGameName)
        RepairMainGameUninstallFile(InstallerUtil::ToPosixPath(oldPath), GetInstallPathParameter());

    InstallerStatus result = updater.LoadFile(oldPath);
    if (result.Severity() < kSeverityError) {
        // The qualified name picks the Create of the updater's file base. It is reached only once
        // the old file has loaded, and Close is called only if it succeeded.
        const InstallerStatus created = updater.InstallerFile::Create(newPath);
        result.MergeIfWorse(created);
        if (created.Severity() < kSeverityError) result.MergeIfWorse(updater.Close());
    }
    // The commit puts the working file in the old one's place: after a failure it must carry the
    // old content, or the uninstall data would be lost.
    if (result.Severity() >= kSeverityError) CopyFileContent(oldPath, newPath);
    return AsWarning(result);
}

InstallerStatus UpdateUninstallData::Postflight() {
    if (!skip) GetInstallerMessages().SetUninstallPath(GetInstallerState().targetPath);
    return {};
}

// ---- UninstallXMLUpdater ----

UninstallXMLUpdater::UninstallXMLUpdater() {
    // The changes are taken from the journal once, at construction; later ones are not seen.
    // Unlike in a new file, added and replaced paths stay apart here, and only the added ones are
    // appended at the end.
    GetConflictManager().CollectChanges(addedFiles_, replacedFiles_, removedFiles_, addedFolders_,
                                        replacedFolders_, removedFolders_);
}

InstallerStatus UninstallXMLUpdater::StartDocument() {
    return WriteLine(kXmlDeclaration);
}

InstallerStatus UninstallXMLUpdater::StartElement(const char* name, const char** attributes) {
    InstallerStatus result;
    // A start tag is first written without its ">", so that an element with no content can end in
    // " />". A child element, as here, or text shows that there is content and completes the tag.
    if (startTagOpen_) {
        result.MergeIfWorse(Write(">"));
        startTagOpen_ = false;
    }
    int32_t kind = 0;
    if (ElementKinds().Lookup(name, &kind)) {
        std::string value;
        // Takes the first path or product attribute as the element's value. A path is converted to
        // installer form, since the journal's sets are looked up by such keys.
        for (const char** a = attributes; a && a[0]; a += 2) {
            if (std::strcmp(a[0], "path") == 0) {
                value = InstallerUtil::ToInstallerPath(a[1] ? a[1] : "");
                break;
            }
            if (std::strcmp(a[0], "product") == 0) {
                value = a[1] ? a[1] : "";
                break;
            }
        }
        if (!value.empty() && (kind == kUninstallFile || kind == kUninstallFolder)) {
            const ConflictManager::ChangeSet& removed =
                kind == kUninstallFile ? removedFiles_ : removedFolders_;
            ConflictManager::ChangeMap& added = kind == kUninstallFile ? addedFiles_ : addedFolders_;
            // Inside an element already left out the limit stays where it is, so that the copy
            // resumes only where that outer element ends.
            if (removed.count(value) != 0 && depth_ < copyLimit_) copyLimit_ = depth_;
            // The old file already lists this path, so it is struck from the added ones; otherwise
            // EndElement would append it a second time.
            added.erase(value);
        }
    }
    // An element is copied while its depth is below the limit. For a removed file directly under
    // the root, depth and limit are both 1, so it is not written, and its children at depth 2 are
    // not either. When it ends, the depth is 1 again and equals the limit, which EndElement then
    // lifts for the next sibling.
    if (depth_ < copyLimit_) {
        const bool root = kind == kUninstallRoot;
        const std::string productName =
            root ? GetInstallerProductData().Expand("{ProductName}") : std::string();
        result.MergeIfWorse(Write(FormatString("<%s", name)));
        for (const char** a = attributes; a && a[0]; a += 2) {
            // The parser hands values over decoded, so they are escaped again on the way out. The
            // root's values are not copied: each is replaced by the installed product's name.
            const std::string value = Escaped(root ? productName : std::string(a[1] ? a[1] : ""));
            result.MergeIfWorse(Write(" " + std::string(a[0]) + "=\"" + value + "\""));
        }
        startTagOpen_ = true;
    }
    ++depth_;
    return result;
}

InstallerStatus UninstallXMLUpdater::CharacterData(const char* text, int length) {
    // Text inside an element that is left out goes with it. The text is taken by its length, not
    // up to a terminator.
    if (depth_ >= copyLimit_ || length <= 0) return {};
    InstallerStatus result;
    if (startTagOpen_) {
        result.MergeIfWorse(Write(">"));
        startTagOpen_ = false;
    }
    result.MergeIfWorse(Write(Escaped(std::string(text, size_t(length)))));
    return result;
}

InstallerStatus UninstallXMLUpdater::EndElement(const char* name) {
    InstallerStatus result;
    if (depth_ > 0) --depth_;
    if (depth_ < copyLimit_) {
        // The root is ending, so this is the last place where entries can go inside it. By now the
        // added maps hold only paths the old file did not list. A root without content still has
        // its start tag open, which must be completed before the entries.
        if (depth_ == 0) {
            if (startTagOpen_) {
                result.MergeIfWorse(Write(">\r\n"));
                startTagOpen_ = false;
            }
            result.MergeIfWorse(WriteUninstallEntries(*this, addedFiles_, addedFolders_));
            result.MergeIfWorse(Write(FormatString("</%s>", name)));
        } else if (startTagOpen_) {
            result.MergeIfWorse(Write(" />"));
            startTagOpen_ = false;
        } else {
            result.MergeIfWorse(Write(FormatString("</%s>", name)));
        }
    } else if (depth_ == copyLimit_) {
        copyLimit_ = kNoLimit;
    }
    return result;
}

// ---- Main-game repair ----

namespace {

// What RepairLine carries from one line to the next. The patterns are borrowed from the caller,
// and the whole new text is gathered in `output` before anything is written.
struct RepairState {
    const Agent::Util::Regex* typed;
    const Agent::Util::Regex* plain;
    std::string installPrefix;  // slash form, as the file's paths are
    std::string campaignsPrefix;
    std::string output;
    // Set when a recursive entry is rewritten; the old file is replaced only if this is true.
    bool changed = false;
    bool campaignsListed = false;
};

int RepairLine(const char* line, void* context) {
    auto& state = *static_cast<RepairState*>(context);
    const std::string text = line;
    std::vector<std::optional<std::string>> groups;
    if (state.typed->Search(text, &groups) && groups.size() > 2 && groups[1] && groups[2] &&
        groups[1]->find(state.installPrefix) != std::string::npos) {
        // The pattern is anchored and literal around its groups: the type stands right after this.
        const std::string before = "<uninstall_folder path=\"" + *groups[1] + "\" type=\"";
        // For a line ending in type="recursive" />, `before` reaches up to the opening quote of
        // the type. The nine letters of the old type are skipped, "force_recursive" is put in, and
        // the rest of the line follows unchanged. A rewritten line no longer fits the pattern, so
        // a later repair leaves it alone.
        state.output += before + "force_recursive" + text.substr(before.size() + groups[2]->size());
        state.changed = true;
        return 1;
    }
    if (state.plain->Search(text, &groups) && groups.size() > 1 && groups[1]) {
        if (groups[1]->find(state.campaignsPrefix) != std::string::npos) state.campaignsListed = true;
        state.output += text;
        return 1;
    }
    // The closing tag's 12 characters are compared, so a line end after them does not matter.
    // Since this line comes last, every folder entry has been seen by now, and the missing folders
    // can go into the output just ahead of the tag.
    if (text.compare(0, 12, "</uninstall>") == 0 && !state.campaignsListed) {
        for (const char* folder : {"Orvalis", "Campaigns", "Campaigns/Ostrane.TX2Campaign",
                                   "Campaigns/OstraneStory.TX2Campaign"}) {
            const std::string path = Escaped(state.installPrefix + folder);
            state.output += FormatString("<uninstall_folder path=\"%s\"  />\n", path.c_str());
        }
    }
    state.output += text;
    return 1;
}

}  // namespace

bool RepairMainGameUninstallFile(const std::string& oldPath, const std::string& installFolder) {
    // Without an install folder the prefix would be the root alone, and every recursive folder of
    // the file, wherever it lies, would have its contents removed by force.
    if (installFolder.empty()) return false;
    std::unique_ptr<Agent::Util::Regex> typed, plain;
    try {
        using Agent::Util::Regex;
        typed = std::make_unique<Regex>("^<uninstall_folder path=\"(.+)\" type=\"(recursive)\"\\s*/>",
                                        Regex::Case::Match);
        // The group stops at the first quote, so an entry with a type attribute does not count as
        // plain. With ".+" it would match too, and the type would be taken as part of the path.
        plain = std::make_unique<Regex>("^<uninstall_folder path=\"([^\"]+)\"\\s*/>", Regex::Case::Match);
    } catch (const Agent::Util::Exception&) {
        return false;
    }
    // The file lists its paths in slash form: the prefixes are compared in that form.
    std::string prefix = InstallerUtil::ToInstallerPath(installFolder);
    // The final separator keeps neighbours apart: a prefix ending in "/One/" is not found in a
    // path under "/One2/".
    InstallerUtil::AddTrailingCharacter(prefix, '\\');
    // The values follow the order of the struct's fields, so a field added there needs its place
    // here too. The campaigns prefix starts empty and is filled next, as it is built from the
    // install prefix.
    RepairState state{typed.get(), plain.get(), InstallerUtil::ToPosixPath(prefix), {}, {}, false, false};
    state.campaignsPrefix = state.installPrefix + "Campaigns";

    // The new file lies beside the old one, so the rename stays within one folder.
    const std::string newPath = oldPath + ".new";
    Vexmoor::File::Handle* out = nullptr;
    if (!Vexmoor::File::Open(newPath.c_str(), kOpenCreateReplacing, &out)) return false;
    ReadTextLines(oldPath.c_str(), &RepairLine, &state, false);
    // An old file that could not be read gives no output. That counts as written, but `changed` is
    // then false and the old file is left alone.
    bool written = state.output.empty() ||
                   Vexmoor::File::WriteBytes(out, state.output.data(), uint32_t(state.output.size()));
    // Close stands first so that it runs even after a failed write; the other way round, && would
    // skip it and leave the file open.
    written = Vexmoor::File::Close(out) && written;
    // One rename replaces the old file, so a crash leaves either the old or the repaired file.
    if (state.changed && written && std::rename(newPath.c_str(), oldPath.c_str()) == 0) return true;
    // Reached when nothing was changed, or when the write or the rename failed. The old file is
    // still in place, and the unused new one is removed.
    Vexmoor::File::Delete(newPath.c_str());
    return false;
}
