/*
 * Polls the mounted ejectable volumes for a wanted disc and refreshes the global product data from
 * it. The wait loop gets a root from the volume search, passes it to the archive loader, and then
 * clears the impediment it may have published. The caller's thread sleeps between polls, so it
 * stays blocked until a disc or a halt request arrives.
 */
#include "Agent/AgentInstaller/Source/Data/InstallerDisc.h"

#include <chrono>
#include <thread>

#include "Agent/AgentInstaller/Source/Base/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/Base/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/Base/PKVArchive.h"
#include "Agent/AgentInstaller/Source/Base/ProductRules.h"
#include "Agent/AgentInstaller/Source/Base/SymbolTable.h"
#include "Agent/AgentInstaller/Source/Data/InstallerVolumes.h"
#include "Agent/AgentInstaller/Source/Data/SymbolTableParser.h"

std::string InstallerUtil::FindDiscVolume(const std::string& discName, const std::string& relativePath) {
    return FindEjectableVolume(discName, relativePath);
}

bool OpenDiscInstallerData(const std::string& discPath) {
    for (const char* name : {"Installer UI.PKV", "Installer Tome.PKV", "Installer Tome 1.PKV"}) {
        std::string folder = InstallerUtil::ToPosixPath(discPath);
        InstallerUtil::AddTrailingCharacter(folder, '/');
        const std::string path = folder + name;
        if (path.size() > 1024) continue;
        PKVArchive archive;
        // An archive that opens with a mere warning is passed over too, and the next name is
        // tried.
        if (archive.Open(path.c_str(), 1000, 0).Severity() >= kSeverityWarning) continue;
        SymbolTableParser parser(&GetInstallerProductData(), "product_data", true);
        (void)parser.LoadInstallerFile(archive.GetArchive(), "ProductData.xml", false);
        // The first archive that opens ends the search, whatever the parser returned.
        break;
    }
    return true;
}

std::string WaitForInstallerDisc(const std::string& discName, const std::string& relativePath,
                                 const std::string& impedimentText) {
    if (GetInstallerProductData().Contains("Web_Install")) return {};
    bool published = false;
    while (!BaseProductSpecific::IsHaltRequested()) {
        const std::string root = FindEjectableVolume(discName, relativePath);
        if (!root.empty()) {
            OpenDiscInstallerData(root);
            GetInstallerMessages().ClearImpediment();
            return root;
        }
        // Published once per wait, not on every 100 ms pass; the flag also tells the halt path
        // whether there is anything to clear.
        if (!published) {
            GetInstallerMessages().SetImpediment(kImpedimentInsertDisc, impedimentText);
            published = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (published) GetInstallerMessages().ClearImpediment();
    return {};
}
