// Our stand-in for the system's authorization service: runs programs with administrator rights
// through pkexec (or a helper program that answers the same way), or directly when already root.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace Vexmoor::Process::Elevation {

enum class AuthResult { Granted, Cancelled, Denied, Failed };

// A helper run in place of pkexec: "<helper> <program> <arguments...>" runs the program elevated;
// exit status 126 means the user cancelled, 127 that the right was denied. Empty: back to pkexec.
void SetHelper(const std::string& path);

// The helper that elevation uses; empty when the process is root (no helper needed) or none exists.
std::string FindHelper();
// False, with the reason, when this process cannot obtain administrator rights at all.
bool IsAvailable(std::string* reason);

// Asks for the administrator right, letting the helper interact with the user.
AuthResult Authorize(std::string* reason);

// Starts the program with administrator rights. With outStream, the child's standard output is
// handed back as a stream to read; the child's id goes to outPid (not a public result).
bool ExecuteWithPrivileges(const std::string& program, const std::vector<std::string>& arguments,
                           FILE** outStream, pid_t* outPid, std::string* reason);

}  // namespace Vexmoor::Process::Elevation
