// The issue reporter's command line over arbitrary argument lists: each line of the input is one
// argument, read into a report as the program does. Every flag set is one of the four, and the
// report's texts stay terminated.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "Reporters/VexmoorError/App/CommandLine.h"
#include "Reporters/VexmoorError/Report/Report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    Fuzz::Input input(data, size);
    std::vector<std::string> arguments{"Vexmoor Error"};
    while (input.Left() > 0 && arguments.size() < 256) arguments.push_back(input.TakeLine());
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    CReport report;
    ParseCommandLine(int(argv.size()), argv.data(), report);
    if (report.flags & ~0xFu) __builtin_trap();
    for (const CStr* text : {&report.Message(), &report.HttpUrl(), &report.Product(), &report.ReopenCmd(),
                             &report.RepairCmd(), &report.IconPath()})
        if (std::strlen(text->c_str()) != text->Length()) __builtin_trap();
    // One argument at a time from every pending meaning, as a stray value after any switch.
    for (int pending = 0; pending <= kNextCasebookFields; ++pending)
        for (size_t i = 1; i < arguments.size() && i < 8; ++i)
            ParseCommandLineParam(arguments[i].c_str(), ENextParam(pending), report);
    return 0;
}
