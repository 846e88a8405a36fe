/*
 * Builds a plain text report on the machine's hardware, system software and graphics cards. The
 * arguments become a bit set of sections, and each chosen section appends its heading and lines to
 * one string. Facts come through a Sources value: a command runner, the uname fields, an uptime
 * and a root folder under which the proc, etc and sys files are read, so another root yields
 * another machine's report. A fact that can't be found travels as an empty string, and its line is
 * left out instead of failing the report.
 */
#include "Reporters/SystemProfile/SystemProfile.h"

#include <dirent.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace SystemProfile {

namespace {

// Gives an empty text when the file can't be opened. It streams to the end instead of asking for
// the size, because files under /proc report a size of 0.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Trim(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// "Key: value" lines (lscpu, /proc/meminfo, /proc/cpuinfo); the first of each key.
std::map<std::string, std::string> Fields(const std::string& text, char separator) {
    std::map<std::string, std::string> fields;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Splits at the first separator only, so later ones stay in the value. Lines without one
        // are skipped.
        const size_t at = line.find(separator);
        if (at == std::string::npos) continue;
        fields.emplace(Trim(line.substr(0, at)), Trim(line.substr(at + 1)));
    }
    return fields;
}

// KEY=value and KEY="value" lines of os-release.
std::map<std::string, std::string> OsRelease(const std::string& text) {
    std::map<std::string, std::string> fields;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find('=');
        // The test for '=' comes first: a line that contains one isn't empty, so line[0] exists.
        if (at == std::string::npos || line[0] == '#') continue;
        std::string value = Trim(line.substr(at + 1));
        // Quotes go only as a matching pair. The size test keeps a lone quote, which is both first
        // and last character, from being taken for a pair.
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
            value = value.substr(1, value.size() - 2);
        fields.emplace(Trim(line.substr(0, at)), value);
    }
    return fields;
}

std::string Get(const std::map<std::string, std::string>& fields, const std::string& key) {
    const auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
}

// Drops the whole line for an empty value, which lets the sections pass on whatever they found
// without testing it.
void Line(std::string& out, const std::string& label, const std::string& value) {
    if (!value.empty()) out += "      " + label + ": " + value + "\n";
}

std::string Memory(const std::string& meminfo) {
    const std::string total = Get(Fields(meminfo, ':'), "MemTotal");
    // atof stops at the unit: "16316412 kB" reads as 16316412, which is 15.56 GiB and prints as
    // "16 GB". 524288 kB is below 1 GiB and prints as "512 MB". A missing field reads as 0 and
    // gives no text.
    const double kib = std::atof(total.c_str());
    if (kib <= 0) return {};
    const double gib = kib / (1024.0 * 1024.0);
    char text[32];
    if (gib >= 1)
        std::snprintf(text, sizeof text, "%.0f GB", std::round(gib));
    else
        std::snprintf(text, sizeof text, "%.0f MB", std::round(kib / 1024.0));
    return text;
}

std::string Uptime(double seconds) {
    if (seconds < 0) return {};
    const long total = long(seconds);
    char text[64];
    // Days, then hours within the day and minutes within the hour; leftover seconds are dropped.
    // For 93784 seconds that is 1, 26 % 24 = 2 and 1563 % 60 = 3, so "1 days 2:03".
    std::snprintf(text, sizeof text, "%ld days %ld:%02ld", total / 86400, total / 3600 % 24, total / 60 % 60);
    return text;
}

void Hardware(std::string& out, const Sources& sources) {
    out += "Hardware:\n\n    Hardware Overview:\n\n";
    // Calling an empty std::function would throw, so without a runner the fields are simply empty.
    // The model name then comes from proc/cpuinfo, whose key is spelled in lower case.
    const auto cpu = Fields(sources.run ? sources.run("lscpu") : std::string(), ':');
    std::string model = Get(cpu, "Model name");
    if (model.empty()) model = Get(Fields(ReadText(sources.root + "proc/cpuinfo"), ':'), "model name");
    Line(out, "Processor Name", model);
    Line(out, "Architecture", sources.machine);
    // Missing or non-numeric fields read as 0, which suppresses the lines that depend on them.
    // Cores are listed per socket, so 2 sockets of 8 make a total of 16.
    const int sockets = std::atoi(Get(cpu, "Socket(s)").c_str());
    const int cores = std::atoi(Get(cpu, "Core(s) per socket").c_str());
    if (sockets > 0) Line(out, "Number of Processors", std::to_string(sockets));
    if (sockets > 0 && cores > 0) Line(out, "Total Number of Cores", std::to_string(sockets * cores));
    Line(out, "Logical Processors", Get(cpu, "CPU(s)"));
    Line(out, "Memory", Memory(ReadText(sources.root + "proc/meminfo")));
    out += "\n";
}

void Software(std::string& out, const Sources& sources) {
    out += "Software:\n\n    System Software Overview:\n\n";
    const auto os = OsRelease(ReadText(sources.root + "etc/os-release"));
    std::string version = Get(os, "PRETTY_NAME");
    // Trim removes the joining space when either part is missing; with both missing the value is
    // empty and the line disappears.
    if (version.empty()) version = Trim(Get(os, "NAME") + " " + Get(os, "VERSION"));
    Line(out, "System Version", version);
    Line(out, "Kernel Version", Trim(sources.kernelName + " " + sources.kernelRelease));
    Line(out, "Kernel Build", sources.kernelVersion);
    // A negative uptime means none was given, so proc/uptime is read and atof takes its first
    // number. If that file gives nothing, the value stays negative and Uptime turns it into an
    // empty text.
    double uptime = sources.uptime;
    if (uptime < 0) {
        const std::string text = ReadText(sources.root + "proc/uptime");
        if (!text.empty()) uptime = std::atof(text.c_str());
    }
    Line(out, "Time since boot", Uptime(uptime));
    out += "\n";
}

// The DRM cards ("card0", "card1", ...), not their connectors ("card0-HDMI-A-1").
std::vector<std::string> Cards(const std::string& folder) {
    std::vector<std::string> cards;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            // The length test rejects a bare "card", which has no other character for the digit
            // search to object to.
            if (name.size() > 4 && name.compare(0, 4, "card") == 0 &&
                name.find_first_not_of("0123456789", 4) == std::string::npos)
                cards.push_back(name);
        }
        ::closedir(dir);
    }
    // Sorts by number, since readdir promises no order and a text comparison would put card10
    // before card2. Skipping 4 characters relies on the filter above.
    std::sort(cards.begin(), cards.end(), [](const std::string& a, const std::string& b) {
        return std::atoi(a.c_str() + 4) < std::atoi(b.c_str() + 4);
    });
    return cards;
}

std::string Driver(const std::string& device) {
    char target[4096];
    // readlink adds no terminating zero, so the string is built from the returned length. A
    // missing link gives -1 and so an empty name.
    const ssize_t n = ::readlink((device + "/driver").c_str(), target, sizeof target - 1);
    if (n <= 0) return {};
    const std::string link(target, size_t(n));
    const size_t slash = link.rfind('/');
    // The driver's name is the last part of the link's target: "../../drivers/abc" gives "abc".
    return slash == std::string::npos ? link : link.substr(slash + 1);
}

void Displays(std::string& out, const Sources& sources) {
    out += "Graphics/Displays:\n\n";
    const std::string folder = sources.root + "sys/class/drm";
    const std::vector<std::string> cards = Cards(folder);
    // The section's heading is already written at this point, so a machine without cards gets this
    // sentence instead of an empty section.
    if (cards.empty()) out += "    No graphics card was found.\n\n";
    for (const std::string& card : cards) {
        const std::string device = folder + "/" + card + "/device";
        out += "    " + card + ":\n\n";
        Line(out, "Vendor", Trim(ReadText(device + "/vendor")));
        Line(out, "Device ID", Trim(ReadText(device + "/device")));
        Line(out, "Driver", Driver(device));
        out += "\n";
    }
}

std::string RunCommand(const std::string& command) {
    std::string text;
    // Error output is discarded and the exit status ignored, so a failing command contributes just
    // what it printed, often nothing. pclose also waits for the child, which would otherwise
    // remain as a zombie.
    if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}

}  // namespace

Sources LiveSources() {
    Sources sources;
    // The profile reads the system as it is, not as the user's locale words it.
    sources.run = [](const std::string& command) { return RunCommand("LC_ALL=C " + command); };
    utsname names{};
    // If uname fails the four names stay empty, and the lines built from them are left out.
    if (::uname(&names) == 0) {
        sources.kernelName = names.sysname;
        sources.kernelRelease = names.release;
        sources.kernelVersion = names.version;
        sources.machine = names.machine;
    }
    return sources;
}

// Returns the chosen sections as bits, or 0 after a bad argument with the reason in error, which
// may be null. Repeating a section changes nothing, as its bit is already set.
int SectionsFromArguments(const std::vector<std::string>& arguments, std::string* error) {
    int sections = 0;
    bool level = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "-detailLevel") {
            if (i + 1 >= arguments.size()) {
                if (error) *error = "-detailLevel needs a level";
                return 0;
            }
            const std::string& value = arguments[++i];
            if (value != "mini" && value != "basic" && value != "full") {
                if (error) *error = "unknown detail level \"" + value + "\"";
                return 0;
            }
            // Only the fact that a level was given is kept, not which one.
            level = true;
        } else if (a == "SPHardwareDataType") {
            sections |= kHardware;
        } else if (a == "SPSoftwareDataType") {
            sections |= kSoftware;
        } else if (a == "SPDisplaysDataType") {
            sections |= kDisplays;
        } else {
            if (error) *error = "unknown argument \"" + a + "\"";
            return 0;
        }
    }
    // Named sections win over a level: "-detailLevel mini SPSoftwareDataType" gives software
    // alone, while "-detailLevel mini" by itself, like no arguments, gives all sections.
    return sections != 0 ? sections : (level || arguments.empty() ? int(kAll) : 0);
}

std::string BuildProfile(int sections, const Sources& given) {
    // Works on a copy because the root is adjusted: the sections append paths such as
    // "proc/meminfo" directly, so it must end in a slash. An empty root becomes "/", the live
    // system.
    Sources sources = given;
    if (sources.root.empty() || sources.root.back() != '/') sources.root += '/';
    std::string out;
    // The order of sections is fixed here, whatever order the arguments named them in.
    if (sections & kHardware) Hardware(out, sources);
    if (sections & kSoftware) Software(out, sources);
    if (sections & kDisplays) Displays(out, sources);
    return out;
}

}  // namespace SystemProfile
