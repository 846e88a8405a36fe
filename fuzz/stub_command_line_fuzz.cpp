// Fuzzes the stub's argument joiner with its link handler: arguments separated by zero bytes in the
// input. A launch request made of a link is one quoted part holding no quote and no control
// character, whatever the arguments.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "GameStub/Launch/CommandLine.h"
#include "GameStub/Launch/StubApplication.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    std::vector<std::string> arguments{"Tharvex II"};
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current += char(data[i]);
        }
    }
    arguments.push_back(current);
    std::vector<const char*> argv;
    bool hasLink = false;
    for (const std::string& a : arguments) {
        argv.push_back(a.c_str());
        hasLink = hasLink || (argv.size() > 1 && GameStub::IsLinkArgument(a.c_str()));
    }
    const std::string commandLine = GameStub::CollectCommandLine(int(argv.size()), argv.data());
    if (hasLink && commandLine.rfind("-launch \"tharvex:", 0) == 0) {
        const std::string link = commandLine.substr(9, commandLine.size() - 10);
        if (commandLine.back() != '"') __builtin_trap();
        for (const char c : link)
            if (c == '"' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) __builtin_trap();
    }
    (void)GameStub::HasAutoTestOption(commandLine);
    return 0;
}
