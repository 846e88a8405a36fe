// The ".mfil" manifest text of a streamed installation: the content servers
// and the partial manifest that the patch service names for the product,
// locale and variant being installed. "create_streaming_manifest" writes it
// into the installation; the engine's start-up writes its own copy. The first
// text built is kept for the whole installer run.
#pragma once

#include <string>

#include "Agent/AgentInstaller/Source/Base/ConflictResolution.h"
#include "Agent/AgentInstaller/Source/Base/UninstallInfo.h"
#include "Agent/AgentInstaller/Source/Script/AttributeParser.h"
#include "Agent/AgentInstaller/Source/Script/FileOperation.h"

class CreateStreamingManifest : public FileOperation {
public:
    static InstallerStatus Create(FileOperation** out, const char** attributes);
    static const AttributeParser<CreateStreamingManifest>& Attributes();

    // A path, and a patch service to ask ("LdapPatchUrl").
    InstallerStatus Validate() override;
    InstallerStatus CalculateDiskSpaceAndInstallDuration() override;
    // Journals the file; an optional manifest never holds the install back here.
    InstallerStatus ConflictCheck() override;
    // Builds the text and writes it at the working path.
    InstallerStatus Execute() override;

    InstallerStatus SetPath(const char* value);
    InstallerStatus SetOptional(const char* value);
    InstallerStatus SetConflict(const char* value);

    // The manifest text, from the run's cache or asked of the patch service; on failure the text
    // stays as it was and the status is an error.
    static InstallerStatus GetStreamingManifestContents(std::string& text);

    std::string path;
    bool optional = false;
    UninstallInfo uninstall;
    ConflictResolution conflict;
};

// Writes the text (no terminator) into the file; with `create` the file is made (or emptied) first.
InstallerStatus WriteManifestFile(const std::string& path, const std::string& text, bool create);

// Empties the manifest text kept for the run (the installer's shutdown).
void ClearStreamingManifestCache();
