// Links that leave the launcher for the desktop's browser.
#pragma once

class QUrl;

namespace Kestrin {

// Hands the URL's encoded form to the desktop's default handler. Only http and https links go:
// any other scheme (a file, a program's own scheme) is refused and logged. True when the handler
// took it.
bool OpenUrlInSystemBrowser(const QUrl& url);
inline bool OpenUrlInBrowser(const QUrl& url) {
    return OpenUrlInSystemBrowser(url);
}

}  // namespace Kestrin
