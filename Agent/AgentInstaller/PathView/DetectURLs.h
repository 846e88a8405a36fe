// Links in a styled text: every word (between white space) that holds "://",
// or begins with "www.", "ftp." or "mailto:", becomes a link, underlined and
// blue; "www." and "ftp." words get their scheme in front.
#pragma once

#include <QTextDocument>

// Returns the document.
QTextDocument& DetectURLs(QTextDocument& document);
