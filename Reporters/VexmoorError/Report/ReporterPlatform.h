// The three platform helpers the issue reporter carries in its own form.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// True when the path names an existing file that is not a folder.
bool FileExists(const char* path);

// The folder holding the running application bundle, with a trailing "/", always terminated; false
// when it had to be cut to fit (or no buffer).
bool GetExeDirectory(char* buffer, size_t size);

// The words of a command line: blanks and tabs separate words outside quotes; a quote is dropped
// and opens a stretch of its kind, the same kind closes it, the other kind inside turns it into a
// stretch of that kind; a backslash takes the next character literally (inside a stretch it stays
// too, unless it comes before that stretch's quote). Trailing blanks and an empty quoted stretch
// give an empty word.
std::vector<std::string> SplitCommandLine(const char* commandLine);

// Starts the first word (an application bundle's executable, or a program) with the other words as
// its arguments. False for no or an empty text, or when the start failed.
bool LaunchApplication(const char* commandLine);
