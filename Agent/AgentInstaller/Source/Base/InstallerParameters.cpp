/*
 * Holds the task's settings in one static table of text slots. Every access by index passes the
 * same range check, which logs the refused index with the operation's name; setting the archives
 * parameter also feeds a list that keeps the earlier values.
 */
#include "Agent/AgentInstaller/Source/Base/InstallerParameters.h"

#include "Agent/AgentInstaller/Source/Base/InstallerLog.h"

namespace {

struct Parameters {
    std::string slots[kInstallerParameterCount];
    std::vector<std::string> archives;
};

Parameters& Table() {
    static Parameters table;
    return table;
}

bool Valid(int index, const char* operation) {
    if (index >= 0 && index < kInstallerParameterCount) return true;
    InstallerDebugLog("Installer parameter %d is out of range and was refused. (%s)", index, operation);
    return false;
}

}  // namespace

void SetInstallerParameter(const char* value, int index) {
    if (!Valid(index, "SetInstallerParameter")) return;
    Parameters& t = Table();
    t.slots[index] = value ? value : "";
    // The slot keeps just the last value while the list grows, and a null value is appended as an
    // empty text.
    if (index == kInstallerParameterArchives) t.archives.push_back(t.slots[index]);
}

const char* GetInstallerParameter(int index) {
    if (!Valid(index, "GetInstallerParameter")) return "";
    return Table().slots[index].c_str();
}

const char* GetInstallPathParameter() {
    return GetInstallerParameter(30);
}

void ClearInstallerParameters() {
    Parameters& t = Table();
    for (auto& s : t.slots) s.clear();
    t.archives.clear();
}

const std::vector<std::string>& GetInstallerParameterList() {
    return Table().archives;
}
