/*
 * Keeps one table of each kind for the whole process, built at the first call and handed out by
 * reference.
 */
#include "Agent/AgentInstaller/Source/Base/LocalizationTable.h"

std::string LocalizationTable::UnknownSymbol(const std::string& name) const {
    return "<" + name + ">";
}

InstallerLocalization& GetInstallerLocalization() {
    static InstallerLocalization table;
    return table;
}

PageLocalization& GetPageLocalization() {
    static PageLocalization table;
    return table;
}

PageVisuals& GetPageVisuals() {
    static PageVisuals table;
    return table;
}
