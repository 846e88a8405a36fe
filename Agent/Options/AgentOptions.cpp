#include "Agent/Options/AgentOptions.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Agent/Log/AgentLog.h"
#include "System/Process/Process.h"
#include "System/String/String.h"

namespace Agent {

namespace {

// Option names are compared without regard to case.
bool StartsWithOption(const char* argument, const char* option) {
    return Vexmoor::String::EqualNoCaseN(argument, option, std::strlen(option));
}

// atoi of the characters after the option text, without atoi's overflow behaviour.
int32_t ToInteger(const char* value) {
    const long long number = std::strtoll(value, nullptr, 10);
    if (number > INT_MAX) return INT_MAX;
    if (number < INT_MIN) return INT_MIN;
    return static_cast<int32_t>(number);
}

// The first argument that begins with the option gives the value; else the default.
int32_t IntegerOption(int count, const char* const* arguments, const char* option, int32_t fallback) {
    for (int i = 1; i < count; ++i)
        if (StartsWithOption(arguments[i], option)) return ToInteger(arguments[i] + std::strlen(option));
    return fallback;
}

void FlagOption(int count, const char* const* arguments, const char* option, bool* field) {
    for (int i = 1; i < count; ++i)
        if (Vexmoor::String::EqualsNoCase(arguments[i], option)) *field = true;
}

// Every fitting value is copied, so the last one that fits wins.
void TextOption(int count, const char* const* arguments, const char* option, char* field, size_t size) {
    for (int i = 1; i < count; ++i) {
        if (!StartsWithOption(arguments[i], option)) continue;
        const char* value = arguments[i] + std::strlen(option);
        if (std::strlen(value) < size) Vexmoor::String::Copy(field, value, size);
    }
}

}  // namespace

AgentOptions& GetAgentOptions() {
    static AgentOptions options;
    return options;
}

void ParseAgentArguments(AgentOptions* options, int count, const char* const* arguments) {
    options->port = IntegerOption(count, arguments, "--port=", 0);
    options->parentPort = IntegerOption(count, arguments, "--adminport=", 0);
    if (options->parentPort > 0)
        options->adminMode = true;
    else
        options->parentPort = IntegerOption(count, arguments, "--betaport=", 0);
    FlagOption(count, arguments, "--allowgamepost", &options->allowGamePost);
    FlagOption(count, arguments, "--allowexternip", &options->allowExternalAccess);
    FlagOption(count, arguments, "--nohttpauth", &options->noHttpAuth);
    FlagOption(count, arguments, "--testagentadmin", &options->testAgentAdmin);
    TextOption(count, arguments, "--db_path=", options->databasePath, sizeof options->databasePath);
    TextOption(count, arguments, "--locale=", options->locale, sizeof options->locale);
    options->autoCloseDelay = IntegerOption(count, arguments, "--autoclosedelay=", options->autoCloseDelay);
    // An argument may hold line breaks (a launcher passes several in one); each shows on its line.
    for (int i = 0; i < count; ++i) {
        std::string shown;
        for (const char* c = arguments[i]; *c != '\0'; ++c) {
            if (*c == '\n')
                shown += "\\n";
            else if (*c == '\r')
                shown += "\\r";
            else
                shown += *c;
        }
        LogOut(kAgentLog, "Argument[%d]: '%s'\n", i, shown.c_str());
    }
}

void ParseAgentCommandLine(AgentOptions* options) {
    Vexmoor::CommandLine commandLine;
    ParseAgentArguments(options, commandLine.Count(), commandLine.Arguments());
}

}  // namespace Agent
