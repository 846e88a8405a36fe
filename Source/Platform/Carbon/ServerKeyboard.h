// The X server's keyboard as the input sources: its keymap read through XKB, the layout and model
// names from the rules names the server keeps on its root window, and the notice of a change.
#pragma once

#include <memory>
#include <string>

#include "Platform/Carbon/KeyLayout.h"

namespace Vexmoor::Platform::Carbon {

class ServerKeyboard {
public:
    // Null without a server on the display (null: $DISPLAY) or without its keyboard extension.
    static std::unique_ptr<ServerKeyboard> Open(const char* display);
    ~ServerKeyboard();
    ServerKeyboard(const ServerKeyboard&) = delete;
    ServerKeyboard& operator=(const ServerKeyboard&) = delete;

    // The server's sources as they are now; null when they cannot be read.
    std::unique_ptr<KeyboardSources> Sources();
    // "model/layouts/variants" as the server names its keymap now.
    std::string Names();
    // Waits up to the time for a change of the server's keymap names; true when they changed
    // since the last call (or since Open).
    bool WaitForChange(int milliseconds);

private:
    ServerKeyboard() = default;
    bool ReadNames(std::string* model, std::string* layouts, std::string* variants);

    struct Connection;
    Connection* x_ = nullptr;
    std::string names_;
};

}  // namespace Vexmoor::Platform::Carbon
