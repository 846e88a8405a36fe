#include "Reporters/VexmoorError/Report/Localisation.h"

#include <strings.h>

#include <cstring>

namespace {

// A key's text refers to other keys; a table whose texts refer to each other must still end.
constexpr int kMaxDepth = 16;

std::string Expand(const std::string& text, const TextLookup& lookup, int depth) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '@') {
            out += text[i];
            continue;
        }
        if (i + 1 >= text.size()) {
            out += '@';
            break;
        }
        if (text[i + 1] != '{') {
            out += text.substr(i, 2);
            ++i;
            continue;
        }
        const size_t close = text.find('}', i + 2);
        if (close == std::string::npos) {
            out += "@{";
            break;
        }
        const std::string key = text.substr(i + 2, close - i - 2);
        const std::string value = lookup ? lookup(key) : std::string();
        out += depth < kMaxDepth ? Expand(value, lookup, depth + 1) : value;
        i = close;
    }
    return out;
}

}  // namespace

std::string ChooseLocalization(const char* code, const std::vector<std::string>& localizations) {
    if (code == nullptr) return {};
    const std::string text = code;
    const std::string language = text.substr(0, std::min<size_t>(2, text.size()));
    const std::string region = text.size() > 2 ? text.substr(2, 2) : std::string();
    std::string languageOnly;
    for (const std::string& localization : localizations) {
        const size_t dash = localization.find('-');
        const std::string first = localization.substr(0, dash);
        const std::string second = dash == std::string::npos ? std::string() : localization.substr(dash + 1);
        if (::strcasecmp(first.c_str(), language.c_str()) != 0) continue;
        if (::strcasecmp(second.c_str(), region.c_str()) == 0) return localization;
        if (languageOnly.empty()) languageOnly = localization;
    }
    return languageOnly;
}

std::string ExpandLocalizedString(const std::string& text, const TextLookup& lookup) {
    return Expand(text, lookup, 0);
}
