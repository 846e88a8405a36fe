// The launcher's command-line options, of the form --name or --name=value, as every component asks
// for them: whether one is there, its value, and what goes on to the game.
#pragma once

#include <QStringList>
#include <string>

namespace Kestrin {

// True when an argument starts with "--" and the name, letters in any case: a prefix test, so
// "--gamePath=x" counts as "game". The name is the launcher's own word, put into the pattern as it
// stands.
bool HasCommandLineOption(const std::string& name);
// The text after the "=" of the first "--name=" argument, else the default; either cut at its
// first double quote.
std::string GetCommandLineOption(const std::string& name, const std::string& defaultValue);
// Every argument after the program path except the launcher's own options, in order.
QStringList GetPassThroughArguments();
// The game launch's name for the same list.
inline QStringList GetGameArguments() {
    return GetPassThroughArguments();
}

// Tests: the arguments to read instead of the application's (the program path first); an empty
// list reads the application's again.
void SetCommandLineArgumentsSeam(const QStringList& arguments);

}  // namespace Kestrin
