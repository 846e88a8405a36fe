// The "disc" element: at its start RequestCD finds the install disc among the
// ejectable volumes (or its files already in the installer source folder, or
// asks for the disc and waits) and makes its root the source folder; at its
// end CloseCD forgets it.
#pragma once

#include <string>

#include "Agent/AgentInstaller/Source/Script/AttributeParser.h"
#include "Agent/AgentInstaller/Source/Script/FileOperation.h"

class RequestCD : public FileOperation {
public:
    static InstallerStatus Create(FileOperation** out, const char** attributes);
    static const AttributeParser<RequestCD>& Attributes();

    // A disc name and at least a volume title or a check file.
    InstallerStatus Validate() override;
    // The source folder is the installer source folder until the disc is looked for.
    InstallerStatus Preload() override;
    // Finds or waits for the disc; a halt while waiting is "{InstallCanceled}", a web install
    // without the disc's files "{InstallNetworkDownloadFailed}" and a halt request.
    InstallerStatus Execute() override;

    InstallerStatus SetCheckFile(const char* value);
    InstallerStatus SetVolumeTitle(const char* value);
    InstallerStatus SetDiscName(const char* value);

    std::string checkFile;
    std::string volumeTitle;
    std::string discName;

private:
    InstallerStatus UseVolume(const std::string& root);
};

class CloseCD : public FileOperation {
public:
    static InstallerStatus Create(FileOperation** out, const char** attributes);
    InstallerStatus Validate() override { return {}; }
    InstallerStatus Preload() override { return Forget(); }
    InstallerStatus Execute() override { return Forget(); }

private:
    static InstallerStatus Forget();
};
