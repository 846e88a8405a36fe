// The Bootstrapper's option readers and the split of the patch service's reply over any text. The
// first byte picks the reader: 0 the one-string command line, 1 the ".DEBUG" file beside the
// setup application, 2 the reply values. Every option key keeps its "--", and what a relaunch
// passes reads back as the same options; every reply value is one piece between ';'.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Bootstrapper/Setup/Locator.h"
#include "Bootstrapper/Setup/UtilManager.h"
#include "Bootstrapper/SetupWork/LaunchManager.h"
#include "Bootstrapper/SetupWork/Versioner.h"
#include "FuzzScratch.h"
#include "System/Process/Process.h"

namespace {

using namespace Bootstrapper;

struct Manager {
    LaunchManager* m;
    explicit Manager(const std::string& bundle)
        : m(new LaunchManager(std::make_unique<Locator>(bundle), std::make_unique<UtilManager>())) {}
    ~Manager() { m->Release(); }
};

void CheckOptions(LaunchManager* m) {
    std::map<std::string, std::string> carried;
    for (const auto& [key, value] : m->options) {
        if (key.rfind("--", 0) != 0) __builtin_trap();
        if (TrimOption(key) != key || TrimOption(value) != value) __builtin_trap();
        if (key.find('=') != std::string::npos) __builtin_trap();
        if (key.find_first_of("\r\n") == std::string::npos &&
            value.find_first_of("\r\n") == std::string::npos)
            carried[key] = value;
    }
    carried["--elevated"];
    const std::vector<std::string> arguments = Vexmoor::Process::SplitArguments(m->BuildRelaunchArguments());
    Manager copy("/nonexistent/Setup.app");
    copy.m->ParseCommandLine(arguments);
    if (copy.m->options != carried) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 16)) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const int reader = data[0] % 3;
    if (reader == 0) {
        Manager manager("/nonexistent/Setup.app");
        manager.m->ParseArgumentString(text);
        CheckOptions(manager.m);
        return 0;
    }
    if (reader == 1) {
        const std::string& scratch = Fuzz::Scratch("vexmoor-bootstrapper-options-fuzz");
        if (scratch.empty()) return 0;
        const std::string debugFile = scratch + "/Setup.DEBUG";
        std::ofstream(debugFile, std::ios::binary | std::ios::trunc) << text;
        ::chmod(debugFile.c_str(), 0644);
        Manager manager(scratch + "/Setup.app");
        manager.m->ReadDebugOptions(scratch + "/Setup.app");
        CheckOptions(manager.m);
        return 0;
    }
    const std::vector<std::string> values = SplitReplyValues(text);
    size_t pieces = 1, length = 0;
    for (char c : text) pieces += c == ';';
    if (values.size() != pieces) __builtin_trap();
    for (const std::string& v : values) {
        if (!v.empty() && v[0] == ' ') __builtin_trap();
        if (v.find(';') != std::string::npos) __builtin_trap();
        length += v.size();
    }
    if (length > text.size()) __builtin_trap();
    return 0;
}
