// The Agent's identity, learnt from where its bundle lies: <root>/<build folder>/<bundle>. The
// root folder holds agent.db, "Agent.dat", the Switcher and the crash-report application; the
// build folder's name ("Agent.1234", "Agent.beta.1234") gives the Agent type.
#pragma once

#include <cstdint>
#include <string>

#include "Packages/Version/FileVersion.h"

namespace Agent {

// The running bundle's path (for example <root>/Agent.1234/Agent.app).
const std::string& GetAgentBundlePath();
// The folder holding the bundle, with a trailing separator.
const std::string& GetAgentBundleDirectory();
// The folder above that one, with a trailing separator.
const std::string& GetAgentRootFolder();
// The bundle's file name ("Agent.app").
const std::string& GetAgentBundleName();
// The bundle's file version; invalid when it cannot be read.
Version::FileVersion GetAgentVersion();
std::string GetAgentVersionText();
// "retail", the channel word of the build folder, or "debug".
std::string GetAgentTypeFromFolder();

// The version text and the type this process registered its /agent with; empty until the process
// level has set them at start, once.
const std::string& GetAgentVersionString();
const std::string& GetAgentType();
void SetAgentIdentity(const std::string& versionText, const std::string& type);

// The port of the Agent's local interface: 0 until the process has bound it, set once then.
int32_t GetAgentPort();
void SetAgentPort(int32_t port);

// True when this process was started as administrator Agent and named a bundle
// ("--adminbundle=") that its running program was not started from: it must not run.
bool IsAgentBundleArgumentRefused();

// The pure forms of the above, for any path.
std::string RootFolderOf(const std::string& bundleDirectory);
std::string AgentTypeOfBundle(const std::string& bundlePath);
// True when the bundle is an absolute, plainly named "….app" folder whose "Contents/MacOS/" holds
// the image's program (as /proc shows it, also when marked " (deleted)").
bool IsBundleOfImage(const std::string& bundle, const std::string& image);

}  // namespace Agent
