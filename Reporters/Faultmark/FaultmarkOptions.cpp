/*
 * Parses the argument list into an Options record, composes the text to send from those options
 * and three given texts, and swaps a fully braced text for what a lookup returns. The functions
 * share no state: the parser hands its result back by value, and the composer takes it together
 * with the description, log and profile. The composer first joins all parts with plain line feeds
 * and only then rewrites the breaks in one pass, so its own breaks and those inside the given
 * texts come out alike.
 */
#include "Reporters/Faultmark/FaultmarkOptions.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>

namespace Faultmark {

namespace {

std::string Limited(const std::string& text, size_t limit) {
    return text.size() > limit ? text.substr(0, limit) : text;
}

}  // namespace

Options ParseCommandLine(const std::vector<std::string>& arguments) {
    Options options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a.empty()) break;
        const bool hasValue = i + 1 < arguments.size();
        auto is = [&](const char* name) { return ::strcasecmp(a.c_str(), name) == 0; };
        if (is("-project")) {
            // Stepping i takes the value out of the loop, or the next round would read it as an
            // option or a log path. Whatever follows is the value: "-build -dialog" stores
            // "-dialog" as the build.
            if (hasValue) options.project = std::atoi(arguments[++i].c_str());
        } else if (is("-build")) {
            if (hasValue) options.build = Limited(arguments[++i], 255);
        } else if (is("-dialog")) {
            if (hasValue) options.dialog = Limited(arguments[++i], 1023);
        } else if (is("-dialogexe")) {
            if (hasValue) options.dialogExe = Limited(arguments[++i], 1023);
        } else if (is("-dialogonly")) {
            options.dialogOnly = true;
        } else if (a.compare(0, 5, "-psn_") != 0) {
            // Unrecognised options land here as well. compare looks at five bytes at most, so the
            // shorter "-psn" differs from "-psn_" and counts as a log path.
            options.logPath = Limited(a, 1023);
        }
    }
    return options;
}

std::string GetDataToSend(const Options& options, const std::string& description, const std::string& log,
                          const std::string& profile) {
    std::string text;
    if (options.project != 0) text += "Project: " + std::to_string(options.project) + "\n";
    if (!options.build.empty()) text += "Build: " + options.build + "\n";
    text += description + "\n\n" + log + "\n\n" + profile;
    // Every line, the last one too, goes out with CR LF, whatever break it had (LF, CR, CR LF, and
    // the Unicode line and paragraph separators).
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 2);
    size_t start = 0;
    // Copies the line from start up to end, without its break. It doesn't move start, so the loop
    // must set it past the break afterwards.
    auto endLine = [&](size_t end) {
        out.append(text, start, end - start);
        out += "\r\n";
    };
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t width = 0;
        if (c == '\n' || c == '\v' || c == '\f') {
            width = 1;
        } else if (c == '\r') {
            // CR LF has to count as one break; taken as two, "a\r\nb" would gain an empty line
            // between a and b.
            width = i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            width = 2;  // NEL
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            width = 3;  // line and paragraph separators
        }
        if (width == 0) {
            ++i;
            continue;
        }
        endLine(i);
        i += width;
        start = i;
    }
    // A text that ends in a break leaves start at its size, so no extra empty line follows: "p\n"
    // and "p" both end as "p\r\n".
    if (start < text.size()) endLine(text.size());
    // A zero byte in a log would end the text there: the bytes after it are sent without it.
    out.erase(std::remove(out.begin(), out.end(), '\0'), out.end());
    return out;
}

std::string LocalizeBraced(const std::string& text,
                           const std::function<std::string(const std::string&)>& lookup) {
    // The size test comes first because front and back need a non-empty string. "{}" still reaches
    // the lookup, with an empty key.
    if (text.size() < 2 || text.front() != '{' || text.back() != '}') return text;
    return lookup(text.substr(1, text.size() - 2));
}

}  // namespace Faultmark
