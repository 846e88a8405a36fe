// Faultmark's command line, read before its window opens, and the plain text it sends.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Faultmark {

struct Options {
    int project = 0;        // "-project", as atoi reads it
    std::string build;      // "-build", at most 255 bytes
    std::string dialog;     // "-dialog": a text file shown in an alert, at most 1023 bytes
    std::string dialogExe;  // "-dialogexe": a program the alert offers to start, at most 1023 bytes
    bool dialogOnly = false;
    std::string logPath;  // any other argument (the last wins), at most 1023 bytes
};

// Reads the arguments after the program's name. A valued option as the last argument stores
// nothing; the first empty argument ends the reading; "-psn_..." (a process serial number) is no
// log path. Option names are compared ignoring letter case.
Options ParseCommandLine(const std::vector<std::string>& arguments);

// The bytes sent to the error server: the project and build lines (each only when given), the
// user's description, the log and the system profile, every line ended by CR LF, without zero
// bytes.
std::string GetDataToSend(const Options& options, const std::string& description, const std::string& log,
                          const std::string& profile);

// A text written "{KEY}" becomes the key's text; any other stays.
std::string LocalizeBraced(const std::string& text,
                           const std::function<std::string(const std::string&)>& lookup);

}  // namespace Faultmark
