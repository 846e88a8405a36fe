// The application kit's open panel: a file dialog of our own (never the desktop's), where a filter
// decides which items are listed. Tests answer it through a hook once it is on screen.
#pragma once

#include <functional>
#include <string>
#include <vector>

class QFileDialog;

namespace Vexmoor::Platform::AppKit {

struct OpenPanelOptions {
    std::string title;
    bool multiple = false;  // several files at once
    // Asked for every item of a listed folder (its full path); null lists everything.
    std::function<bool(const std::string& path)> shouldShow;
};

// Called once the panel is on screen; tests choose files and accept or reject it.
using OpenPanelShownHook = std::function<void(QFileDialog& panel)>;
void SetOpenPanelShownHook(OpenPanelShownHook hook);

// The files chosen (files only, never folders); empty when the panel was cancelled.
std::vector<std::string> RunOpenPanel(const OpenPanelOptions& options);

}  // namespace Vexmoor::Platform::AppKit
