// Shortcuts as desktop entries (the freedesktop.org Desktop Entry format): a
// small text file that the desktop opens as the program, folder or file it
// names. A program or application bundle gives an entry of type Application
// that runs it; anything else an entry of type Link to its file URL.
#pragma once

#include <cstddef>
#include <string>

namespace Vexmoor::Platform::Foundation {

// The entry's text for an existing source (an absolute path in slash form); empty when the source
// does not exist, is not absolute, or its path holds a control character (which no entry can carry).
std::string MakeDesktopEntry(const std::string& sourcePath);

// One argument of an Exec line, as the format quotes it inside a string value: in double quotes,
// with '"', '`', '$' and '\' escaped by a backslash, then every backslash of that escaped again
// and every '%' doubled, so that the path can add no argument and no field code.
std::string QuoteExecArgument(const std::string& argument);

// The source path an entry written by MakeDesktopEntry names; empty when the text is no such entry.
std::string ReadDesktopEntryTarget(const void* data, size_t length);

}  // namespace Vexmoor::Platform::Foundation
