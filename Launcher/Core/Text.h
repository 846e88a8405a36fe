// Text conversions the launcher's rooms share.
#pragma once

#include <string>

class QString;

namespace Kestrin {

// UTF-8 both ways.
std::string ToStdString(const QString& text);
QString ToQString(const std::string& text);
// Replaces every occurrence of the character, left to right; an inserted text is never scanned
// again, so "a/b" with "/" by "//" gives "a//b".
void ReplaceAll(std::string& text, char character, const std::string& replacement);

}  // namespace Kestrin
