/*
 * Converts between QString and UTF-8 std::string, and replaces a character throughout a string in
 * place.
 */
#include "Launcher/Core/Text.h"

#include <QString>

namespace Kestrin {

std::string ToStdString(const QString& text) {
    return text.toUtf8().toStdString();
}

QString ToQString(const std::string& text) {
    // The size is passed along, so a zero byte inside the text does not end it.
    return QString::fromUtf8(text.data(), int(text.size()));
}

void ReplaceAll(std::string& text, char character, const std::string& replacement) {
    for (size_t at = text.find(character); at != std::string::npos;
         at = text.find(character, at + replacement.size()))
        text.replace(at, 1, replacement);
}

}  // namespace Kestrin
