// Waiting for an install disc: until a mounted ejectable volume of the name
// holds the file, the installer publishes impediment 802 with the disc's name
// for the hosting task, looking again every 100 ms until the disc comes or a
// halt is requested. A web install never waits.
#pragma once

#include <string>

// The volume's root (install-script form) once a volume named `discName` holding `relativePath`
// is mounted, after reloading the product data from its installer archive and clearing the
// impediment; empty at once when the product data define "Web_Install", and after a halt request.
std::string WaitForInstallerDisc(const std::string& discName, const std::string& relativePath,
                                 const std::string& impedimentText);
// The same with the script's words: the volume title, the check file and the disc's shown name.
inline std::string WaitForInstallDisc(const std::string& volumeTitle, const std::string& checkFile,
                                      const std::string& discName) {
    return WaitForInstallerDisc(volumeTitle, checkFile, discName);
}

namespace InstallerUtil {
// The mounted ejectable volume named `discName` that holds `relativePath`, its root in install-script
// form; empty when none.
std::string FindDiscVolume(const std::string& discName, const std::string& relativePath);
}  // namespace InstallerUtil

// Reloads the product data table from "ProductData.xml" of the first of "Installer UI.PKV",
// "Installer Tome.PKV", "Installer Tome 1.PKV" in the folder that opens; always true.
bool OpenDiscInstallerData(const std::string& discPath);

// The impediment code of a missing disc.
inline constexpr int kImpedimentInsertDisc = 802;
