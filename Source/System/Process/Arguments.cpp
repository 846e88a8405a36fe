// The arguments property list (arguments for applications that cannot be handed them at start) and
// the command line of the current process.
#include <strings.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/PropertyList.h"
#include "System/File/File.h"
#include "System/Process/LaunchServices.h"
#include "System/Process/Process.h"
#include "System/Process/ProcessInternal.h"

namespace Vexmoor::Process {
namespace {

using Platform::Foundation::PlistValue;

// Application path -> argument text, for the life of the process.
std::map<std::string, std::string>& Table() {
    static std::map<std::string, std::string> table;
    return table;
}

void WriteArguments() {
    const std::string path = GetArgumentsFilePath(getpid());
    if (path.empty()) return;
    PlistValue dict = PlistValue::Dictionary();
    for (const auto& [application, text] : Table()) dict.Set(application, PlistValue::String(text));
    Platform::Foundation::WritePropertyListFile(path, dict, 0600);
}

}  // namespace

namespace Detail {

void StoreArguments(const std::string& applicationPath, const std::string& argumentText) {
    Table()[applicationPath] = argumentText;
    WriteArguments();
}

void RemoveArguments(const std::string& applicationPath) {
    if (Table().erase(applicationPath) > 0) WriteArguments();
}

}  // namespace Detail

std::string GetArgumentsFilePath(pid_t writer) {
    const std::string folder = Detail::PrivateUserFolder();
    if (folder.empty()) return {};
    // The writer's process serial number: high word 0, low word its process id.
    char name[64];
    snprintf(name, sizeof name, "/com.vexmoor.core.arguments-%08X%08X.plist", 0u,
             static_cast<unsigned>(writer));
    return folder + name;
}

std::string ReadLauncherArguments() {
    const auto plist = Platform::Foundation::ReadPropertyListFile(GetArgumentsFilePath(getppid()));
    if (!plist || !plist->Is(PlistValue::Kind::Dictionary)) return {};
    const std::string bundle = Platform::Foundation::GetMainBundlePath();
    if (bundle.empty()) return {};
    if (const std::string* text = plist->FindString(bundle)) return *text;
    const std::string resolved = File::ResolvePathObject(bundle);
    if (!resolved.empty()) {
        if (const std::string* text = plist->FindString(resolved)) return *text;
    }
    return {};
}

}  // namespace Vexmoor::Process

namespace Vexmoor {

CommandLine::CommandLine() {
    offsets_.reserve(32);
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string argument;
    while (std::getline(in, argument, '\0')) {
        if (argument.rfind("-psn_", 0) != 0) Append(argument);
    }
    if (!Process::LaunchServices::CanPassArguments()) {
        std::istringstream text(Process::ReadLauncherArguments());
        while (std::getline(text, argument, '\n')) {
            if (!argument.empty()) Append(argument);
        }
    }
    Finish();
}

CommandLine::CommandLine(int argc, const char* const* argv) {
    offsets_.reserve(32);
    for (int i = 0; i < argc; ++i) {
        if (argv[i] && strncmp(argv[i], "-psn_", 5) != 0) Append(argv[i]);
    }
    Finish();
}

void CommandLine::Append(const std::string& argument) {
    offsets_.push_back(storage_.size());
    storage_.insert(storage_.end(), argument.begin(), argument.end());
    storage_.push_back(0);
}

void CommandLine::Finish() {
    pointers_.clear();
    for (size_t offset : offsets_) pointers_.push_back(storage_.data() + offset);
    pointers_.push_back(nullptr);
}

}  // namespace Vexmoor
