// The element table of install scripts: every element name with what its
// start and end tags do. Elements of operation classes not built yet are
// absent, so a script using them is refused with the unknown-element error.
#include "Agent/AgentInstaller/Source/Jobs/Repack.h"
#include "Agent/AgentInstaller/Source/Operations/AddRemovePrograms.h"
#include "Agent/AgentInstaller/Source/Operations/ArchiveOperations.h"
#include "Agent/AgentInstaller/Source/Operations/DiscOperations.h"
#include "Agent/AgentInstaller/Source/Operations/FileListParser.h"
#include "Agent/AgentInstaller/Source/Operations/FolderOperations.h"
#include "Agent/AgentInstaller/Source/Operations/MessageOperations.h"
#include "Agent/AgentInstaller/Source/Operations/OpenRepackTarget.h"
#include "Agent/AgentInstaller/Source/Operations/PathOperations.h"
#include "Agent/AgentInstaller/Source/Operations/RegistryOperations.h"
#include "Agent/AgentInstaller/Source/Operations/ShellOperations.h"
#include "Agent/AgentInstaller/Source/Operations/ShortcutOperation.h"
#include "Agent/AgentInstaller/Source/Operations/StreamingManifest.h"
#include "Agent/AgentInstaller/Source/Operations/StructureOperations.h"
#include "Agent/AgentInstaller/Source/Operations/UninstallData.h"

namespace {

// Fills the table from two kinds of entry. Parser elements run a FileListParser method on their
// tags and steer how the script is read; operation elements name a Create function for the start
// tag and, where the element encloses a scope, a second one for the end tag. An element needs an
// entry here even if it does nothing, because a name not in the table is refused.
ElementTable BuildInstallElementTable() {
    using P = FileListParser;
    ElementTable t;
    // Adds a parser element: each tag gets a parser method, and the second half of its action,
    // where an operation's creator would go, stays null. The table is captured by reference, so
    // the helper is usable only inside this function.
    auto reader = [&t](const char* name, ElementAction::ParserAction start, ElementAction::ParserAction end) {
        t.Add(name, {start, nullptr}, {end, nullptr});
    };
    reader("install", &P::StartInstall, &P::EndInstall);
    // The two tags create different operations: BeginInstall opens the install and FinishInstall,
    // created at the end tag, closes it.
    t.AddOperation("multipass_install", &BeginInstall::Create, &FinishInstall::Create);
    // No end creator is given, so the end tag of a pass creates no operation.
    t.AddOperation("pass", &OpenPass::Create);
    t.AddOperation("nonfatal", &BeginNonfatal::Create, &EndNonfatal::Create);
    // The condition is pushed at the start tag and popped at the end tag, so nested "if" elements
    // each see their own.
    reader("if", &P::PushCondition, &P::PopCondition);
    reader("then", &P::Nothing, &P::Nothing);
    // The same inversion runs on both tags. If the condition is true, it turns false for the
    // contents of "else" and is true again after it, so the pop at the end of "if" finds what was
    // pushed.
    reader("else", &P::InvertCondition, &P::InvertCondition);
    reader("dataset", &P::PushDataset, &P::PopDataset);
    reader("replace", &P::CreateSymbol, &P::Nothing);
    reader("patch_archive", &P::PatchArchive, &P::Nothing);
    reader("reuse_archive", &P::ReuseArchive, &P::Nothing);
    // "copy" and "extract" share one start action, so a change to SynthesizeCopyOp affects both.
    reader("copy", &P::SynthesizeCopyOp, &P::Nothing);
    reader("extract", &P::SynthesizeCopyOp, &P::Nothing);
    reader("move", &P::SynthesizeMoveOp, &P::Nothing);
    // Accepted without effect: the entry keeps scripts that use it from being refused.
    reader("preallocate", &P::Nothing, &P::Nothing);
    // Scope elements come in pairs: the open operation sets something for the elements inside, and
    // the close operation at the end tag ends it. An open creator registered without its close
    // would leave the scope in force after the element.
    t.AddOperation("target", &OpenTargetPath::Create, &CloseTargetPath::Create);
    t.AddOperation("source", &OpenSourcePath::Create, &CloseSourcePath::Create);
    t.AddOperation("base", &OpenBasePath::Create, &CloseBasePath::Create);
    // The open operation puts a repack target into the installer state, where the "repack"
    // elements inside the scope find it.
    t.AddOperation("repack_into", &OpenRepackTarget::Create, &CloseRepackTarget::Create);
    t.AddOperation("repack", &Repack::Create);
    t.AddOperation("archive", &OpenArchive::Create, &CloseArchive::Create);
    t.AddOperation("must_exist", &MustExist::Create);
    // "flunk", "warn" and "log" are the same kind of operation and differ only in the severity
    // given to their text: error, warning and note.
    t.AddOperation("flunk", &Flunk::Create);
    t.AddOperation("warn", &Warn::Create);
    // Needs its namespace, as the class is declared inside Installer, unlike its two siblings.
    t.AddOperation("log", &Installer::Log::Create);
    t.AddOperation("progress", &ProgressMessage::Create);
    t.AddOperation("launch_on_shutdown", &LaunchOnShutdown::Create);
    t.AddOperation("pad_install_size", &PadInstallSize::Create);
    t.AddOperation("create_folder", &CreateFolder::Create);
    t.AddOperation("delete", &DeleteFile::Create);
    t.AddOperation("disc", &RequestCD::Create, &CloseCD::Create);
    t.AddOperation("create_shortcut", &CreateShortcut::Create);
    t.AddOperation("register_file_association", &RegisterFileAssociation::Create);
    t.AddOperation("register_games_explorer", &RegisterInGamesExplorer::Create);
    t.AddOperation("play_task", &GamesExplorerPlayTask::Create);
    t.AddOperation("support_task", &GamesExplorerSupportTask::Create);
    t.AddOperation("windows_firewall_add_app", &WindowsFirewallAddApp::Create);
    // What an install leaves for later: registry values, the uninstall file, the removable-programs
    // entry and the streaming manifest.
    t.AddOperation("registry_key", &CreateRegistryKey::Create);
    t.AddOperation("remove_registry_key", &RemoveRegistryKey::Create);
    t.AddOperation("create_uninstall_data", &CreateUninstallData::Create);
    t.AddOperation("update_uninstall_data", &UpdateUninstallData::Create);
    t.AddOperation("add_remove_programs", &CreateAddRemoveProgramsEntry::Create);
    t.AddOperation("update_add_remove_programs_version", &UpdateAddRemoveProgramsVersion::Create);
    t.AddOperation("rename_add_remove_programs_entry", &RenameAddRemoveProgramsEntry::Create);
    t.AddOperation("create_streaming_manifest", &CreateStreamingManifest::Create);
    return t;
}

}  // namespace

// The table is built on the first call and shared afterwards. Initialization of a local static is
// thread-safe, and the reference stays valid until the program ends.
const ElementTable& GetInstallElementTable() {
    static const ElementTable table = BuildInstallElementTable();
    return table;
}
