// Application bundles: "<bundle>/Contents/Info.plist" names the executable in
// "<bundle>/Contents/MacOS/" by its "CFBundleExecutable" key.
#pragma once

#include <string>

namespace Vexmoor::Platform::Foundation {

// The bundle's executable when the folder is a bundle whose executable exists; empty otherwise.
std::string GetBundleExecutablePath(const std::string& bundleFolder);
// The bundle holding an executable at "<bundle>/Contents/MacOS/<name>"; otherwise the path itself.
std::string GetBundlePathForExecutable(const std::string& executablePath);
// The running program's bundle path (or its executable's path when it is not in a bundle).
std::string GetMainBundlePath();
// The path of the running program's executable, links resolved; empty when unknown.
std::string GetMainExecutablePath();
// "<bundle>/Contents/Resources" of the running program's bundle; empty when it runs outside one.
std::string GetMainBundleResourcesPath();

}  // namespace Vexmoor::Platform::Foundation
