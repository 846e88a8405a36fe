// The Agent's command line as a launcher or a user may give it: the input, cut at NUL bytes, is
// the argument vector (program path first), read through the command-line filter and the option
// parser; cut at line feeds, as a launcher's argument text is.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Agent/Log/AgentLog.h"
#include "Agent/Options/AgentOptions.h"
#include "FuzzScratch.h"
#include "System/Process/Process.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool once = [] {
        Agent::SetLogFolder(Fuzz::Scratch("vexmoor-options-fuzz").c_str());
        return true;
    }();
    (void)once;
    if (size > (1u << 14)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> pieces;
    for (size_t at = 0;;) {
        const size_t end = text.find('\0', at);
        pieces.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    std::vector<const char*> argv;
    for (const std::string& piece : pieces) argv.push_back(piece.c_str());
    Vexmoor::CommandLine line(int(argv.size()), argv.data());
    Agent::AgentOptions options;
    Agent::ParseAgentArguments(&options, line.Count(), line.Arguments());
    // The text fields stay terminated inside their arrays.
    if (!std::memchr(options.locale, 0, sizeof options.locale) ||
        !std::memchr(options.databasePath, 0, sizeof options.databasePath))
        __builtin_trap();
    for (const std::string& argument : Vexmoor::Process::SplitArguments(pieces))
        if (argument.empty() || argument.find('\n') != std::string::npos) __builtin_trap();
    return 0;
}
