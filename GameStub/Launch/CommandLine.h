// The stub's command line: its arguments joined into one text with a line feed between them, and
// "tharvex:" links, which replace the whole text with a launch request for the link.
#pragma once

#include <string>

namespace GameStub {

// argv[1] to argv[argc - 1] joined by line feeds, leaving out every argument whose first four
// characters are "-psn" in any case (the system's process serial number). None gives "".
std::string JoinArguments(int argc, const char* const* argv);

// True when the argument is a link of the game's own scheme ("tharvex:", with or without "//"), which
// goes to HandleLink instead of joining the command line; every other argument is the game's.
bool IsLinkArgument(const char* argument);

// The link handler: a link beginning "tharvex:" (case counts) replaces the whole command line with
// `-launch "<link>"` and answers true; any other link leaves it as it is. A link holding a control
// character or a double quote is refused with one log line, since it could split into further
// arguments or end the quoted part.
bool HandleLink(std::string* commandLine, const std::string& link);

// True when the command line holds the autotest option: a "-" (or "--") followed by "autotest" in
// any case and then a blank or the end of the text; before a line feed it does not count.
bool HasAutoTestOption(const std::string& commandLine);

}  // namespace GameStub
