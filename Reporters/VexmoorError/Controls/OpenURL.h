// The one way the reporter opens a file or a link in the user's own application for it.
#pragma once

#include <functional>
#include <string>

// Answers true when the address was handed over.
using UrlOpener = std::function<bool(const std::string& url)>;
// Tests record the addresses instead; none goes back to the desktop's handler.
void SetUrlOpener(UrlOpener opener);
bool OpenUrlWithWorkspace(const std::string& url);
