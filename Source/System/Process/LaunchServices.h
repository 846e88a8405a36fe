// Our stand-in for the system's application-launch service: starts an application's executable and
// signals an event when it ends. Whether applications can be handed arguments at start (the modern
// call) decides whether arguments travel through the arguments property list instead.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace Vexmoor::Thread {
class Event;
}

namespace Vexmoor::Process::Detail {
struct ChildIdentity;
}

namespace Vexmoor::Process::LaunchServices {

// True unless switched off; a process whose launcher switched it off should do the same.
bool CanPassArguments();
void SetCanPassArguments(bool available);

// Starts the executable with the arguments (each one argument) and sets `ended` (when given) once it
// ends. A root caller may name the user it runs as (null: the caller's own).
bool OpenApplication(const std::string& executable, const std::vector<std::string>& arguments,
                     std::shared_ptr<Thread::Event> ended, pid_t* outPid,
                     const Detail::ChildIdentity* identity = nullptr);

}  // namespace Vexmoor::Process::LaunchServices
