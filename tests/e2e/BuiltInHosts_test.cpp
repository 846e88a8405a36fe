// The servers a build names in its bundles' Info.plist files when nobody configured them: none may
// be a real host, or a build made without the settings would send crash logs and reports to
// whoever holds that name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct PlistEntry {
    std::string key;
    std::string value;
};

// The key and string pairs of a flat property list, as the bundles' own files write them.
std::vector<PlistEntry> ReadStringEntries(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string body = text.str();
    static const std::regex pair(R"(<key>([^<]*)</key>\s*<string>([^<]*)</string>)");
    std::vector<PlistEntry> entries;
    for (std::sregex_iterator it(body.begin(), body.end(), pair), end; it != end; ++it) {
        entries.push_back({(*it)[1].str(), (*it)[2].str()});
    }
    return entries;
}

// The host a setting names: the host of a web address, or the value itself for a host setting.
std::string HostOf(const std::string& value) {
    std::string rest = value;
    if (auto scheme = rest.find("://"); scheme != std::string::npos) rest = rest.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/:?#"));
    if (auto at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
    return rest;
}

bool NamesServer(const PlistEntry& entry) {
    static const std::regex serverKey("(Host|Server|URL|Url|Service)", std::regex::icase);
    static const std::regex hostName(R"([A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+)");
    return entry.value.find("://") != std::string::npos ||
           (std::regex_search(entry.key, serverKey) && std::regex_match(entry.value, hostName));
}

bool IsHarmlessHost(const std::string& host) {
    auto endsWith = [&](const std::string& tail) {
        return host.size() >= tail.size() && host.compare(host.size() - tail.size(), tail.size(), tail) == 0;
    };
    return host.empty() || host == "localhost" || host == "127.0.0.1" || host == "invalid" ||
           endsWith(".invalid");
}

TEST(BuiltInHosts, EveryBundleNamesOnlyHostsThatCannotExist) {
    const fs::path build = VEXMOOR_BINARY_DIR;
    std::vector<fs::path> plists;
    for (auto it = fs::recursive_directory_iterator(build, fs::directory_options::skip_permission_denied);
         it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        // Test fixtures and the installs tests make are not what a build ships.
        const std::string text = p.string();
        if (text.find("/testdata/") != std::string::npos || text.find("/Testing/") != std::string::npos ||
            text.find("test-artifacts") != std::string::npos) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (p.filename() == "Info.plist" && p.parent_path().filename() == "Contents") plists.push_back(p);
    }
    // The shipped programs are all configured by now; a build that lost one would check nothing of it.
    for (const char* bundle : {"Faultmark.app", "Vexmoor Error.app", "Vexmoor Launcher.app", "Agent.app"}) {
        bool found = false;
        for (const fs::path& p : plists) found = found || p.parent_path().parent_path().filename() == bundle;
        EXPECT_TRUE(found) << bundle << " has no Info.plist in the build";
    }
    for (const fs::path& p : plists) {
        for (const PlistEntry& entry : ReadStringEntries(p)) {
            if (!NamesServer(entry)) continue;
            EXPECT_TRUE(IsHarmlessHost(HostOf(entry.value)))
                << p << ": " << entry.key << " names the real-looking host \"" << HostOf(entry.value) << "\"";
        }
    }
}

TEST(BuiltInHosts, TheHostReaderFindsTheHostOfEverySpelling) {
    struct Case {
        const char* value;
        const char* host;
    } cases[] = {
        {"errors.orvalis.invalid", "errors.orvalis.invalid"},
        {"https://casebook.orvalis.invalid/", "casebook.orvalis.invalid"},
        {"http://user@evil.example:80/x", "evil.example"},
        {"http://127.0.0.1:8080/patch", "127.0.0.1"},
    };
    for (const Case& c : cases) EXPECT_EQ(HostOf(c.value), c.host) << c.value;
    EXPECT_FALSE(IsHarmlessHost("errors.vexmoor.com"));
    EXPECT_FALSE(IsHarmlessHost("notinvalid"));
    EXPECT_TRUE(IsHarmlessHost("issues.orvalis.invalid"));
}

}  // namespace
