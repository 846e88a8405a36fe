/*
 * Waits for a named disc by polling the ejectable volumes, and on finding it loads the disc's
 * product data into the shared table before the caller gets the root. The wait ends with an empty
 * text when a halt is requested, and doesn't begin when the product data contains "Web_Install".
 */
#include "Agent/AgentInstaller/Source/InstallerDisc.h"

#include <chrono>
#include <thread>

#include "Agent/AgentInstaller/Source/InstallerMessages.h"
#include "Agent/AgentInstaller/Source/InstallerUtil.h"
#include "Agent/AgentInstaller/Source/InstallerVolumes.h"
#include "Agent/AgentInstaller/Source/PKVArchive.h"
#include "Agent/AgentInstaller/Source/ProductRules.h"
#include "Agent/AgentInstaller/Source/SymbolTable.h"
#include "Agent/AgentInstaller/Source/SymbolTableParser.h"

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
        // An archive that opens with a warning or worse is passed over for the next name. The
        // first one that opens ends the search, even if its product data doesn't load, and the
        // answer is true either way.
        if (archive.Open(path.c_str(), 1000, 0).Severity() >= kSeverityWarning) continue;
        SymbolTableParser parser(&GetInstallerProductData(), "product_data", true);
        (void)parser.LoadInstallerFile(archive.GetArchive(), "ProductData.xml", false);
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
        // The impediment is published once, after the first failed search, so a disc already
        // inserted never raises it.
        if (!published) {
            GetInstallerMessages().SetImpediment(kImpedimentInsertDisc, impedimentText);
            published = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // On a halt, only an impediment this wait published is withdrawn.
    if (published) GetInstallerMessages().ClearImpediment();
    return {};
}
