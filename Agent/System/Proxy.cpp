// Proxy discovery from the standard proxy environment variables, the system proxy configuration of
// this platform.

#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Agent/System/SystemHelpers.h"

namespace Agent {

namespace {

// An automatic configuration may answer with another one; a few levels are plenty.
constexpr int kMaxScriptDepth = 8;

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

struct Authority {
    std::string scheme;  // lower case, empty when the text has none
    std::string host;    // lower case, without brackets
    int port = 0;        // 0 when the text names none
};

// "[scheme://][user[:password]@]host[:port][/rest]"; the user part is dropped.
Authority ParseAuthority(std::string_view text) {
    Authority out;
    text = Trim(text);
    const size_t schemeEnd = text.find("://");
    if (schemeEnd != std::string_view::npos) {
        out.scheme = Lower(text.substr(0, schemeEnd));
        text.remove_prefix(schemeEnd + 3);
    }
    text = text.substr(0, text.find_first_of("/?#"));
    const size_t at = text.rfind('@');
    if (at != std::string_view::npos) text.remove_prefix(at + 1);
    std::string_view portText;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos) return out;
        out.host = Lower(text.substr(1, close - 1));
        if (close + 1 < text.size() && text[close + 1] == ':') portText = text.substr(close + 2);
    } else {
        const size_t colon = text.rfind(':');
        out.host = Lower(text.substr(0, colon));
        if (colon != std::string_view::npos) portText = text.substr(colon + 1);
    }
    if (!portText.empty()) out.port = std::atoi(std::string(portText).c_str());
    return out;
}

const char* Variable(const char* lowerName, const char* upperName) {
    const char* value = std::getenv(lowerName);
    if (!value || !*value) value = std::getenv(upperName);
    return value && *value ? value : nullptr;
}

// "no_proxy": names separated by commas or blanks; "*" matches every host, a name matches itself
// and every host below it (a leading '.' is allowed); a port after a name is not compared.
bool IsExcluded(const std::string& host) {
    const char* list = Variable("no_proxy", "NO_PROXY");
    if (!list || host.empty()) return false;
    std::string_view rest(list);
    while (!rest.empty()) {
        const size_t end = rest.find_first_of(", \t");
        std::string_view token = Trim(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (token.empty()) continue;
        if (token == "*") return true;
        if (token.front() == '.') token.remove_prefix(1);
        std::string name = ParseAuthority(token).host;
        if (name.empty()) continue;
        if (host == name) return true;
        if (host.size() > name.size() && host.compare(host.size() - name.size(), name.size(), name) == 0 &&
            host[host.size() - name.size() - 1] == '.') {
            return true;
        }
    }
    return false;
}

bool Select(const char* url, const std::vector<ProxyEntry>& list, std::string* out,
            const ProxyScriptRunner& runner, int depth) {
    for (const ProxyEntry& entry : list) {
        switch (entry.type) {
            case ProxyEntry::AutoConfiguration: {
                if (!runner || depth >= kMaxScriptDepth) break;
                std::vector<ProxyEntry> result;
                bool arrived = false;
                if (!runner(entry.configurationUrl, url ? url : "", &result, &arrived)) break;
                // The script's answer replaces the rest of this list.
                return arrived && Select(url, result, out, runner, depth + 1);
            }
            case ProxyEntry::Http:
            case ProxyEntry::Https:
                if (out) {
                    const bool v6 = entry.host.find(':') != std::string::npos;
                    *out = (v6 ? "[" + entry.host + "]" : entry.host) + ":" + std::to_string(entry.port);
                }
                return true;
            default:
                break;
        }
    }
    return false;
}

}  // namespace

std::vector<ProxyEntry> ProxiesForUrl(const char* url) {
    ProxyEntry entry;
    const Authority target = ParseAuthority(url ? url : "");
    if (IsExcluded(target.host)) return {entry};
    const char* value = nullptr;
    if (target.scheme == "https") {
        value = Variable("https_proxy", "HTTPS_PROXY");
    } else if (target.scheme == "http") {
        value = Variable("http_proxy", "HTTP_PROXY");
    }
    if (!value) value = Variable("all_proxy", "ALL_PROXY");
    if (!value) return {entry};
    const Authority proxy = ParseAuthority(value);
    if (proxy.host.empty()) return {entry};
    entry.host = proxy.host;
    if (proxy.scheme.empty() || proxy.scheme == "http") {
        entry.type = ProxyEntry::Http;
        entry.port = proxy.port ? proxy.port : 1080;
    } else if (proxy.scheme == "https") {
        entry.type = ProxyEntry::Https;
        entry.port = proxy.port ? proxy.port : 443;
    } else {
        entry.type = ProxyEntry::Other;  // SOCKS and the like: not usable as an HTTP proxy
        entry.port = proxy.port;
    }
    return {entry};
}

bool SelectProxy(const char* url, const std::vector<ProxyEntry>& list, std::string* out,
                 const ProxyScriptRunner& runner) {
    return Select(url, list, out, runner, 0);
}

bool CopyProxyForUrl(const char* url, std::string* out) {
    std::string text;
    if (!SelectProxy(url, ProxiesForUrl(url), &text)) return false;
    if (out) *out = text;
    return true;
}

ProxySettings FindSystemProxy(const char* url) {
    ProxySettings settings;
    std::string text;
    if (!CopyProxyForUrl(url, &text)) return settings;
    settings.type = ProxySettings::Http;
    // A bracketed IPv6 host keeps its colons; the port follows the closing bracket.
    size_t colon = std::string::npos;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close != std::string::npos) colon = text.find(':', close);
        settings.hostname = text.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    } else {
        colon = text.find(':');
        settings.hostname = text.substr(0, colon);
    }
    settings.port = colon == std::string::npos ? 0 : std::atoi(text.c_str() + colon + 1);
    return settings;
}

}  // namespace Agent
