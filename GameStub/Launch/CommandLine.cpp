/*
 * Builds the text of the game's arguments and searches it for one option. JoinArguments does not
 * look for links, so sorting them out with IsLinkArgument is left to its caller. HandleLink
 * overwrites whatever text was joined before it, and on a refusal leaves that text alone. Nothing
 * is kept between calls.
 */
#include "GameStub/Launch/CommandLine.h"

#include <strings.h>

#include <cstring>

#include "Platform/Foundation/SystemLog.h"

namespace GameStub {

namespace {

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

}  // namespace

std::string JoinArguments(int argc, const char* const* argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument == nullptr) continue;
        if (strncasecmp(argument, "-psn", 4) == 0) continue;
        // Tests the text, not the index, so skipped or empty leading arguments leave no line feed
        // in front.
        if (!text.empty()) text += '\n';
        text += argument;
    }
    return text;
}

bool IsLinkArgument(const char* argument) {
    // Only the game's own links: "-connect http://host/x" is an argument the game reads, and the
    // link handler would not take any other scheme anyway.
    return argument != nullptr && std::strncmp(argument, "tharvex:", 8) == 0;
}

bool HandleLink(std::string* commandLine, const std::string& link) {
    Vexmoor::Platform::Foundation::SystemLog("URL Handler called\n");
    for (const char c : link) {
        // Where plain char is signed, UTF-8 bytes from 0x80 up would be negative and be refused as
        // control characters.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '"') {
            Vexmoor::Platform::Foundation::SystemLog(
                "url refused: it holds a control character or a quote\n");
            return false;
        }
    }
    Vexmoor::Platform::Foundation::SystemLog("url = %s\n", link.c_str());
    if (link.compare(0, 8, "tharvex:") != 0) return false;
    *commandLine = "-launch \"" + link + "\"";
    return true;
}

bool HasAutoTestOption(const std::string& commandLine) {
    static constexpr char kOption[] = "autotest";
    const size_t size = commandLine.size();
    for (size_t i = 0; i < size; ++i) {
        if (commandLine[i] != '-') continue;
        size_t at = i + 1;
        // For "---autotest" the first dash skips one more and meets a third, so nothing matches;
        // the second dash then succeeds.
        if (at < size && commandLine[at] == '-') ++at;
        size_t matched = 0;
        while (matched < 8 && at + matched < size && Lower(commandLine[at + matched]) == kOption[matched])
            ++matched;
        if (matched < 8) continue;
        const size_t after = at + 8;
        if (after == size || commandLine[after] == ' ') return true;
    }
    return false;
}

}  // namespace GameStub
