// Writes a setup archive "SetupOSX.pkv" from built programs, as the publisher ships one beside the
// Bootstrapper: the Switcher as "Agent/Agent.app", the Agent as "Agent/Agent.<build>/Agent.app",
// a launcher as "Client/Vexmoor Launcher.app" with its copy in "Client/Vexmoor Launcher.<build>/",
// and the client folder's ".agent.db" template that the Bootstrapper fills with the locale.
//
// Usage: make-setup-archive --agent=BUNDLE --switcher=BUNDLE --launcher=BUNDLE --patch-url=URL
//                           --out=FILE [--scratch=FOLDER] [--switcher-recorder=PROGRAM]
//                           [--signing-key=FILE]
// With --switcher-recorder the program takes the Switcher's place and the Switcher follows it as
// "Agent.real", so that a test learns what the Switcher was started with. With --signing-key the
// archive is signed as the publisher signs it: the file holds three lines of hexadecimal digits,
// least significant byte first, the key's modulus, its public and its private exponent.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "Packages/Pakvane/SFileAuthenticate.h"
#include "Product.h"
#include "System/Hash/SHA1.h"

namespace {

namespace fs = std::filesystem;
using Vexmoor::Publisher::ArchiveEntry;

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The build part of the bundle's "VexmoorFileVersion"; -1 when it has none.
int BundleBuild(const fs::path& bundle) {
    const std::string plist = Read(bundle / "Contents/Info.plist");
    std::smatch match;
    if (!std::regex_search(
            plist, match,
            std::regex("<key>VexmoorFileVersion</key>\\s*<string>\\d+\\.\\d+\\.\\d+\\.(\\d+)</string>")))
        return -1;
    return std::stoi(match[1]);
}

// Every file of the bundle below `prefix` (the archive's names use back slashes).
bool AddBundle(const fs::path& bundle, const std::string& prefix, std::vector<ArchiveEntry>& entries) {
    std::error_code error;
    if (!fs::is_directory(bundle, error)) return false;
    for (auto it = fs::recursive_directory_iterator(bundle, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (error) return false;
        if (!it->is_regular_file()) continue;
        std::string name = prefix + "\\" + fs::relative(it->path(), bundle).string();
        for (char& c : name)
            if (c == '/') c = '\\';
        entries.push_back({name, Read(it->path())});
    }
    return true;
}

// A JSON string of the text.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Two digits a byte, in text order; false for anything else.
bool ReadHex(const std::string& text, std::vector<uint8_t>* bytes) {
    if (text.empty() || text.size() % 2 != 0) return false;
    bytes->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        if (std::sscanf(text.substr(i, 2).c_str(), "%2x", &value) != 1) return false;
        bytes->push_back(uint8_t(value));
    }
    return true;
}

// The archive followed by its signature block over the bytes and "ARCHIVE"; empty on failure.
std::string Signed(const std::string& bytes, const fs::path& keyFile) {
    std::ifstream in(keyFile);
    std::string modulusText, exponentText, privateText;
    std::vector<uint8_t> modulus, exponent, privateExponent;
    if (!std::getline(in, modulusText) || !std::getline(in, exponentText) || !std::getline(in, privateText) ||
        !ReadHex(modulusText, &modulus) || !ReadHex(exponentText, &exponent) ||
        !ReadHex(privateText, &privateExponent))
        return {};
    SHA1Context context;
    SHA1Init(&context);
    SHA1Update(&context, bytes.data(), bytes.size());
    SHA1Update(&context, "ARCHIVE", 7);
    uint8_t digest[20];
    SHA1Final(digest, &context);
    std::vector<uint8_t> block;
    if (!Vexmoor::Pakvane::CreateSignature(digest, modulus.data(), uint32_t(modulus.size()),
                                           privateExponent.data(), uint32_t(privateExponent.size()), &block))
        return {};
    return bytes + std::string(block.begin(), block.end());
}

int Usage(const char* why) {
    std::cerr << "make-setup-archive: " << why << "\n"
              << "usage: make-setup-archive --agent=BUNDLE --switcher=BUNDLE --launcher=BUNDLE "
                 "--patch-url=URL --out=FILE [--scratch=FOLDER] [--switcher-recorder=PROGRAM] "
                 "[--signing-key=FILE]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const size_t equals = argument.find('=');
        if (argument.rfind("--", 0) != 0 || equals == std::string::npos) return Usage(argv[i]);
        options[argument.substr(2, equals - 2)] = argument.substr(equals + 1);
    }
    for (const char* required : {"agent", "switcher", "launcher", "patch-url", "out"})
        if (options[required].empty()) return Usage((std::string("--") + required + "= is missing").c_str());
    const fs::path agent = options["agent"], switcher = options["switcher"], launcher = options["launcher"];
    const int agentBuild = BundleBuild(agent), launcherBuild = BundleBuild(launcher);
    if (agentBuild < 0) return Usage("the Agent's bundle has no file version");
    if (launcherBuild < 0) return Usage("the launcher's bundle has no file version");

    std::vector<ArchiveEntry> entries;
    bool switcherAdded = false;
    const std::string agentFolder = "Agent\\Agent." + std::to_string(agentBuild);
    const std::string launcherFolder = "Client\\Vexmoor Launcher." + std::to_string(launcherBuild);
    if (!options["switcher-recorder"].empty()) {
        const std::string recorder = Read(options["switcher-recorder"]);
        if (recorder.empty()) return Usage("the Switcher's recorder could not be read");
        const size_t before = entries.size();
        if (!AddBundle(switcher, "Agent\\Agent.app", entries)) return Usage("the Switcher could not be read");
        for (size_t i = before; i < entries.size(); ++i)
            if (entries[i].name == "Agent\\Agent.app\\Contents\\MacOS\\Agent") entries[i].name += ".real";
        entries.push_back({"Agent\\Agent.app\\Contents\\MacOS\\Agent", recorder});
        switcherAdded = true;
    }
    if ((!switcherAdded && !AddBundle(switcher, "Agent\\Agent.app", entries)) ||
        !AddBundle(agent, agentFolder + "\\Agent.app", entries) ||
        !AddBundle(launcher, "Client\\Vexmoor Launcher.app", entries) ||
        !AddBundle(launcher, launcherFolder + "\\Vexmoor Launcher.app", entries))
        return Usage("a bundle could not be read");
    // The Agent's marker of the launcher's folder; the Bootstrapper fills in "<locale>".
    entries.push_back({"Client\\.agent.db",
                       "{\"uid\" : \"client\", \"config\" : {\"product\" : \"clnt\", \"update_method\" : "
                       "\"simple update\", \"patch_url\" : " +
                           Quoted(options["patch-url"]) +
                           ", \"binary_launch_path\" : \"Vexmoor Launcher.app\", \"locale\" : \"<locale>\", "
                           "\"language\" : [\"<locale>\"]}}"});

    fs::path scratch = options["scratch"];
    if (scratch.empty()) scratch = fs::path(options["out"]).parent_path() / ".make-setup-archive";
    std::error_code error;
    fs::create_directories(scratch, error);
    std::string bytes = Vexmoor::Publisher::WriteArchive(entries, scratch.string());
    if (options["scratch"].empty()) fs::remove_all(scratch, error);
    if (bytes.empty()) return Usage("the archive writer failed");
    if (!options["signing-key"].empty()) {
        bytes = Signed(bytes, options["signing-key"]);
        if (bytes.empty()) return Usage("the archive could not be signed with the key");
    }
    const std::string temporary = options["out"] + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary);
        out << bytes;
        if (!out) return Usage("the archive could not be written");
    }
    if (std::rename(temporary.c_str(), options["out"].c_str()) != 0)
        return Usage("the archive could not be renamed");
    return 0;
}
