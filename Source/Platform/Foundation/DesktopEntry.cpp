/*
 * Writes a shortcut's text and reads its target back. MakeDesktopEntry inspects the source on disk
 * to choose between an Application and a Link, and passes values through EscapeValue,
 * QuoteExecArgument or FileURL. ReadDesktopEntryTarget undoes those encodings without touching the
 * disk, so a change to an encoder needs the matching change in its decoder.
 */
#include "Platform/Foundation/DesktopEntry.h"

#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Foundation/Bundle.h"

namespace Vexmoor::Platform::Foundation {

namespace {

// Bytes are taken as unsigned, so UTF-8 bytes from 0x80 up do not count as below 0x20. A newline
// let through would start a new key line in the entry.
bool HasControlCharacter(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// A string value: backslash escapes for the characters the format reserves.
std::string EscapeValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

// Also understands \s, \n, \t and \r, which EscapeValue does not write. Before other characters
// the backslash is dropped, and a lone one at the end is kept.
std::string UnescapeValue(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            switch (next) {
                case 's':
                    out += ' ';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                default:
                    out += next;
                    break;
            }
        } else {
            out += text[i];
        }
    }
    return out;
}

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

// Works byte by byte, so a UTF-8 character becomes several escapes: "é" (C3 A9) gives "%C3%A9".
// Slashes stay, as separators.
std::string FileURL(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        if (IsUnreserved(c)) {
            url += char(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Taken by value because it is trimmed here. "/g/Tool.app/" gives "Tool", a file named just ".app"
// keeps its name, and "/" has no last component and comes back whole.
std::string DisplayName(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::string name = path.substr(path.find_last_of('/') + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0) name.resize(name.size() - 4);
    return name.empty() ? path : name;
}

// The one argument of an Exec line written by QuoteExecArgument.
std::string UnquoteExecArgument(const std::string& value) {
    // The string level first (backslashes), then the field codes, then the quoting.
    std::string text = UnescapeValue(value);
    std::string unpercent;
    for (size_t i = 0; i < text.size(); ++i) {
        unpercent += text[i];
        // Skips the second of a doubled percent, so "100%% %%f" becomes "100% %f"; a single one
        // stays as it is.
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
    }
    if (unpercent.size() < 2 || unpercent.front() != '"' || unpercent.back() != '"') return {};
    std::string out;
    for (size_t i = 1; i + 1 < unpercent.size(); ++i) {
        // The bound keeps a backslash just before the closing quote from taking that quote as its
        // escaped character.
        if (unpercent[i] == '\\' && i + 2 < unpercent.size()) ++i;
        out += unpercent[i];
    }
    return out;
}

}  // namespace

// Three layers in a fixed order: quoting, string escapes, percent doubling. "$" becomes "\$" and
// then "\\$", while one backslash becomes two and then four. Escaping has to follow quoting
// because it must also cover the backslashes that quoting added.
std::string QuoteExecArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (char c : EscapeValue(quoted)) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

std::string MakeDesktopEntry(const std::string& sourcePath) {
    if (sourcePath.empty() || sourcePath[0] != '/' || HasControlCharacter(sourcePath)) return {};
    struct stat st;
    if (::stat(sourcePath.c_str(), &st) != 0) return {};
    std::string path = sourcePath;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::string entry = "[Desktop Entry]\nVersion=1.0\n";
    entry += "Name=" + EscapeValue(DisplayName(path)) + "\n";
    // Asked of folders only; one without a usable bundle executable leaves this empty and becomes
    // a Link.
    const std::string bundleExecutable = S_ISDIR(st.st_mode) ? GetBundleExecutablePath(path) : std::string();
    // The regular-file test is needed because X_OK on a folder means permission to search it,
    // which most folders grant.
    const bool program = S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
    if (!bundleExecutable.empty() || program) {
        entry += "Type=Application\n";
        entry += "Exec=" + QuoteExecArgument(bundleExecutable.empty() ? path : bundleExecutable) + "\n";
        // Where the source lies, for readers of the entry and for ReadDesktopEntryTarget.
        entry += "X-Vexmoor-Source=" + EscapeValue(path) + "\n";
    } else {
        entry += "Type=Link\n";
        entry += "URL=" + FileURL(path) + "\n";
    }
    return entry;
}

std::string ReadDesktopEntryTarget(const void* data, size_t length) {
    const std::string text(static_cast<const char*>(data), length);
    if (text.rfind("[Desktop Entry]\n", 0) != 0) return {};
    std::string exec, source, url;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // Splits at the first "=", so a value may contain more of them. Lines without one, such as
        // the group header, are passed over.
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        // Kept raw, since UnquoteExecArgument removes the string escapes itself and a second pass
        // would eat backslashes of the path.
        if (key == "Exec")
            exec = value;
        else if (key == "X-Vexmoor-Source")
            source = UnescapeValue(value);
        else if (key == "URL")
            url = value;
    }
    // Preferred because, for a bundle, Exec names the executable inside it and not the bundle
    // folder.
    if (!source.empty()) return source;
    if (!exec.empty()) return UnquoteExecArgument(exec);
    if (url.rfind("file://", 0) != 0) return {};
    std::string path;
    for (size_t i = 7; i < url.size(); ++i) {
        if (url[i] == '%' && i + 2 < url.size() && HexValue(url[i + 1]) >= 0 && HexValue(url[i + 2]) >= 0) {
            path += char(HexValue(url[i + 1]) * 16 + HexValue(url[i + 2]));
            i += 2;
        } else {
            path += url[i];
        }
    }
    return path;
}

}  // namespace Vexmoor::Platform::Foundation
