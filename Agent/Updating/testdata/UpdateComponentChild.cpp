// One run of an update component in a process of its own, with the real installer engine, which
// the reliability tests kill (-9) while it installs and then start again: the local patch component
// ("updater") or the rebase component ("rebase") for a product made from a record, given the go
// signal as soon as it announces itself. "recover" only puts right what a killed run left, as the
// Agent does when it starts. Every listener call is printed as a line "CALL <call>", and the run
// ends with "DONE".
//
// UpdateComponentChild <updater|rebase|recover> <product record JSON> <journal folder> <key text>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Agent/AgentInstaller/Source/Base/InstallerDataFiles.h"
#include "Agent/AgentInstaller/Source/Base/InstallerElevation.h"
#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"
#include "Agent/AgentInstaller/Source/Base/ShutdownQueue.h"
#include "Agent/AgentInstaller/Source/Conflicts/InstallJournals.h"
#include "Agent/AgentInstaller/Source/Engine/InstallerRun.h"
#include "Agent/AgentInstaller/Source/Engine/RunInstaller.h"
#include "Agent/Log/AgentLog.h"
#include "Agent/ProductSpecific/PatchArchiveKey.h"
#include "Agent/ProductSpecific/ProductSpecificsFactory.h"
#include "Agent/Updating/LocalPatchUpdater.h"
#include "Agent/Updating/Rebase.h"
#include "Shared/Json/Json.h"
#include "System/Prefs/Registry.h"

namespace {

class AcceptingElevation : public InstallerElevation {
public:
    ElevationResult Run(const std::string&, const std::string&) override { return ElevationResult::Done; }
    ElevationResult CreateLink(const ShortcutRequest&) override { return ElevationResult::Done; }
};

class PrintingListener : public Agent::UpdateListener {
public:
    std::function<void()> onInitialized;
    void OnError(int32_t source, int32_t code) override { Print("error %d %d", source, code); }
    void OnImpediment(int32_t, int32_t) override {}
    void OnProgress(int32_t, int32_t, int64_t) override {}
    void OnInitialized(int32_t source, const std::vector<int64_t>&, double) override {
        Print("init %d", source, 0);
        if (onInitialized) onInitialized();
    }
    void OnSectionComplete(int32_t, int32_t) override {}
    void OnComplete(int32_t source) override { Print("complete %d", source, 0); }

private:
    static void Print(const char* format, int32_t a, int32_t b) {
        std::printf("CALL ");
        std::printf(format, int(a), int(b));
        std::printf("\n");
        std::fflush(stdout);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s updater|rebase|recover record journals key\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1], record = argv[2], journals = argv[3], key = argv[4];
    SetInstallerLogSink([](const std::string&) {});
    SetInstallJournalFolder(journals);
    if (mode == "recover") {
        std::vector<InstallerStatus> statuses;
        const bool recovered = RecoverInstallJournals(statuses);
        std::printf("RECOVERED %d\nDONE\n", recovered ? 1 : 0);
        return recovered ? 0 : 1;
    }
    const std::string scratch = journals + "/child";
    std::filesystem::create_directories(scratch + "/prefs");
    std::filesystem::create_directories(scratch + "/shared");
    std::filesystem::create_directories(scratch + "/app");
    std::filesystem::create_directories(scratch + "/logs");
    Agent::SetLogFolder((scratch + "/logs").c_str());
    Vexmoor::Registry::SetFolders(scratch + "/prefs", scratch + "/shared");
    SetInstallerDataFolders({scratch + "/app/", "English", ""});
    RegisterProductSpecifics();
    AcceptingElevation elevation;
    SetInstallerElevation(&elevation);
    RegisterProductInstaller();
    if (!SetPatchArchiveKey(key)) {
        std::printf("the key text was refused\nDONE\n");
        return 1;
    }
    ::Json::Element parsed;
    if (!::Json::Parse(record, parsed) || !parsed.IsObject()) {
        std::printf("the record is no JSON object\nDONE\n");
        return 1;
    }
    const ::Json::Object& object = parsed.AsObject();
    Vexmoor::Jobs::RefPtr<Agent::Product> product(new Agent::Product("child"));
    for (const ::Json::Member& member : object)
        if (member.name == "install_dir" && member.value.IsString())
            product->SetInstallDir(member.value.AsString());
    product->Read(object, true);

    PrintingListener listener;
    if (mode == "updater") {
        Vexmoor::Jobs::RefPtr<Agent::Updater> updater(new Agent::Updater(product.get()));
        listener.onInitialized = [&] { updater->Proceed(); };
        updater->SetSource(2);
        updater->AddUpdateListener(&listener);
        if (updater->Start()) updater->Wait();
        updater->RemoveUpdateListener(&listener);
    } else {
        Vexmoor::Jobs::RefPtr<Agent::Rebase> rebase(new Agent::Rebase(product.get(), false));
        rebase->SetSource(1);
        rebase->AddUpdateListener(&listener);
        if (rebase->Start()) rebase->Wait();
        rebase->RemoveUpdateListener(&listener);
    }
    DeleteQueuedPaths();
    std::printf("DONE\n");
    std::fflush(stdout);
    return 0;
}
