// One install in a process of its own, which the reliability tests kill: it puts right what a killed
// run left (the journal's record file), then runs the installer folder's script into the product
// folder. Asked to, it stops at the n-th progress report or the n-th rename, says "STOP" on its
// output and waits there to be killed.
//
// InstallerRunChild <installer folder> <product folder> <record file> <recover|run> [progress|rename <n>]
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Agent/AgentInstaller/Source/Base/InstallerDataFiles.h"
#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerState.h"
#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Conflicts/ConflictManager.h"
#include "Agent/AgentInstaller/Source/Data/SymbolTableParser.h"
#include "Agent/AgentInstaller/Source/Engine/InstallerEngine.h"

namespace {

std::atomic<long> renames{0};
std::atomic<long> stopAtRename{0};
long progressReports = 0;
long stopAtProgress = 0;
int reportTo = STDOUT_FILENO;

void Say(const std::string& line) {
    const std::string text = line + "\n";
    ssize_t ignored = ::write(reportTo, text.data(), text.size());
    (void)ignored;
}

[[noreturn]] void StopHere() {
    // The renames so far tell the test whether the commit had begun: progress reports are paced by
    // the clock as well, so the n-th one can come before or after it on a loaded machine.
    Say("STOP renames=" + std::to_string(renames.load()));
    for (;;) ::pause();
}

}  // namespace

// Every rename of the process passes here, so that a test can stop the commit between two of them.
extern "C" int rename(const char* from, const char* to) {
    const long n = ++renames;
    if (n == stopAtRename.load()) StopHere();
    return int(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s installer folder record recover|run [progress|rename n]\n", argv[0]);
        return 2;
    }
    const std::string installer = argv[1], folder = argv[2], record = argv[3], mode = argv[4];
    if (argc >= 7) {
        const long n = std::atol(argv[6]);
        if (std::strcmp(argv[5], "progress") == 0) stopAtProgress = n;
        if (std::strcmp(argv[5], "rename") == 0) stopAtRename = n;
    }
    for (const char* key :
         {"Warning", "Error", "InstallCanceled", "InstallationHalted", "ContactTechSupport"})
        GetInstallerLocalization().Set(key, key);

    // Only these lines reach the output, which tells the test where the run is; anything else printed
    // goes to the error stream.
    reportTo = ::dup(STDOUT_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    SetInstallerLogSink([](const std::string&) {});
    ConflictManager& journal = GetConflictManager();
    journal.Clear();
    journal.SetJournalFile(record);
    InstallerEngine::StatusList results;
    const bool recovered = journal.RecoverUnfinishedRun(results);
    for (const InstallerStatus& s : results) Say("STATUS " + s.Message());
    Say(recovered ? "RECOVERED" : "NOT RECOVERED");
    if (mode != "run") return recovered ? 0 : 1;
    results.clear();

    SetInstallerDataFolders({installer + "/", "English", installer + "/"});
    GetInstallerMessages().SetProgressSink([](double) {
        if (++progressReports == stopAtProgress) StopHere();
    });
    GetInstallerProductData().Set("DisplayProductName", "Game");
    GetInstallerProductData().Set("LogFileName", "InstallLog");
    SymbolTableParser localization(&GetInstallerLocalization(), "localization", false);
    if (localization.LoadFile(installer + "/Localization.xml").IsFailure()) Say("STATUS no localization");
    journal.AddRoot(folder + "/", false);
    GetInstallerState().installerSourcePath = installer + "/";
    GetInstallerState().installFolder = folder + "/";

    const bool ok = RunInstallationOnCallerThread("", results);
    for (const InstallerStatus& s : results)
        if (s.IsFailure()) Say("STATUS code=" + std::to_string(s.Code()) + " " + s.Message());
    // A run that failed before its stages (its script did not load) has its reason only here.
    if (!ok)
        Say("ERROR code=" + std::to_string(GetInstallerMessages().GetErrorCode()) + " " +
            GetInstallerMessages().GetMessage(InstallerMessages::kError));
    Say("DONE ok=" + std::to_string(ok && GetInstallerEngine().succeeded) +
        " renames=" + std::to_string(renames.load()) + " progress=" + std::to_string(progressReports));
    return ok ? 0 : 1;
}
